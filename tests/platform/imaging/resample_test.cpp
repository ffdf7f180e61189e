// The separable scaling filter: its vector passes against its plain ones,
// and whole scalings against a double-precision filter of the same kernel.
#include "platform/imaging/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/imaging/resample_filter.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {
namespace {

TEST(ResampleFilter, VectorPassesGiveThePlainPassesBytes) {
  std::vector<Lanes> vectors;
  for (const Lanes lanes : {Lanes::Vector, Lanes::Wide, Lanes::Widest})
    if (HasLanes(lanes)) vectors.push_back(lanes);
  if (vectors.empty()) GTEST_SKIP() << "no vector lanes in this build";
  std::mt19937 random(7);
  struct Axis {
    int in, out;
    double start, span;
  };
  // Odd and even tap counts, one-pixel axes, enlargements and reductions;
  // four-tap enlargements with blocks of 8 and 4 outputs and tails.
  for (const Axis a :
       {Axis{1, 5, 0, 1}, Axis{2, 1, 0, 2}, Axis{7, 3, 0, 7}, Axis{13, 40, 0, 13}, Axis{101, 9, 3, 90},
        Axis{64, 64, 0.5, 63}, Axis{5, 2, 0, 5}, Axis{4, 7, 0, 4}, Axis{29, 47, 1.25, 26.5}, Axis{50, 83, 0, 50}}) {
    SCOPED_TRACE(testing::Message() << a.in << " -> " << a.out);
    for (const ResampleFilter f : {ResampleFilter::CatmullRom, ResampleFilter::Triangle}) {
      const AxisTaps taps = MakeAxisTaps(f, a.in, a.start, a.span, a.out);
      std::vector<uint8_t> bytes(static_cast<size_t>(a.in) * 4);
      std::vector<int16_t> wide(bytes.size());
      for (auto& b : bytes) b = static_cast<uint8_t>(random());
      for (auto& w : wide) w = static_cast<int16_t>(random() % 32641);
      std::vector<int16_t> plain(static_cast<size_t>(a.out) * 4), vector(plain.size());
      for (const Lanes lanes : vectors) {
        FilterRow(bytes.data(), taps, plain.data(), Lanes::Plain);
        FilterRow(bytes.data(), taps, vector.data(), lanes);
        EXPECT_EQ(plain, vector);
        FilterRow(wide.data(), taps, plain.data(), Lanes::Plain);
        FilterRow(wide.data(), taps, vector.data(), lanes);
        EXPECT_EQ(plain, vector);
      }

      // Vertical: the same taps over rows of samples as the horizontal pass
      // leaves them (overshoot included), blocks of 64, 32, 16 and 8 lanes
      // and a tail.
      const int count = 4 * 30 + 3;
      std::vector<std::vector<int16_t>> rows(a.in, std::vector<int16_t>(count));
      for (auto& r : rows)
        for (auto& s : r) s = static_cast<int16_t>(int(random() % 20000) - 2000);
      for (int n = 0; n < a.out; ++n) {
        std::vector<const int16_t*> in;
        for (int t = 0; t < taps.taps; ++t) in.push_back(rows[taps.first[n] + t].data());
        std::vector<uint8_t> p(count), v(count);
        const int16_t* w = taps.weights.data() + static_cast<size_t>(n) * taps.taps;
        FilterColumns(in.data(), w, taps.taps, count, p.data(), Lanes::Plain);
        std::vector<int32_t> plainSums(count), sums(count);
        SumColumns(in.data(), w, taps.taps, count, plainSums.data(), Lanes::Plain);
        for (const Lanes lanes : vectors) {
          FilterColumns(in.data(), w, taps.taps, count, v.data(), lanes);
          ASSERT_EQ(p, v) << "output row " << n;
          SumColumns(in.data(), w, taps.taps, count, sums.data(), lanes);
          ASSERT_EQ(plainSums, sums) << "output row " << n;
        }
      }
    }
  }
}

// Colour over alpha is what clamping std::lround of the same quotient
// gives: exact halves (which round away from zero), quotients just beside
// them, the clamps at both ends and negative sums from filter overshoot.
TEST(ResampleFilter, ColourOverAlphaRoundsAsLround) {
  auto reference = [](int32_t colour, int32_t alpha) {
    return static_cast<uint8_t>(std::clamp<long>(std::lround(double(colour) * 255 / alpha), 0, 255));
  };
  std::vector<std::pair<int32_t, int32_t>> cases;
  for (int32_t k = 0; k < 256; ++k)
    for (const int32_t d : {-1, 0, 1}) cases.push_back({2 * k + 1 + d, 510});  // k + 0.5 and beside it
  for (const int32_t alpha : {1, 7, 255, 1 << 20, 16711680, 267386880, -5, -(1 << 20)})
    for (const int32_t colour : {0, 1, -1, alpha / 2, alpha, alpha + 1, 2 * (alpha / 3), -alpha, 300 * (alpha / 256)})
      cases.push_back({colour, alpha});
  std::mt19937 random(9);
  for (int i = 0; i < 100000; ++i) {
    const int32_t alpha = static_cast<int32_t>(random() % 267386880) + 1;
    cases.push_back({static_cast<int32_t>(random() % (2 * uint32_t(alpha))) - alpha / 4, alpha});
  }
  for (const auto& [colour, alpha] : cases)
    ASSERT_EQ(ColourOverAlpha(colour, alpha), reference(colour, alpha)) << colour << " / " << alpha;

  // Whole rows of sums on every lane form, alpha sums of 0 among them (their
  // colour is the caller's): a tail of 3 pixels after blocks of 4.
  std::vector<int32_t> sums;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto [colour, alpha] = cases[i];
    const int32_t a = i % 17 == 0 ? 0 : alpha;
    sums.insert(sums.end(), {colour, colour / 2 + 1, -colour / 3, a});
  }
  const int pixels = static_cast<int>(sums.size() / 4) - (static_cast<int>(sums.size() / 4) % 4) + 3;
  std::vector<uint8_t> plain(4 * size_t(pixels)), lanesOut(plain.size());
  StraightColours(sums.data(), pixels, plain.data(), Lanes::Plain);
  for (int x = 0; x < pixels; ++x) {
    const int32_t* p = &sums[4 * size_t(x)];
    if (p[3] == 0) continue;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(plain[4 * x + c], reference(p[c], p[3])) << "pixel " << x;
  }
  for (const Lanes lanes : {Lanes::Vector, Lanes::Wide, Lanes::Widest}) {
    if (!HasLanes(lanes)) continue;
    std::fill(lanesOut.begin(), lanesOut.end(), 0);
    StraightColours(sums.data(), pixels, lanesOut.data(), lanes);
    for (int x = 0; x < pixels; ++x) {
      const int checked = sums[4 * size_t(x) + 3] == 0 ? 1 : 4;  // alpha only, where it is 0
      for (int c = 4 - checked; c < 4; ++c)
        ASSERT_EQ(lanesOut[4 * x + c], plain[4 * x + c]) << "pixel " << x << ", lanes " << int(lanes);
    }
  }
}

TEST(ResampleFilter, ExpandBgrKeepsEveryPixelAndAddsOpaqueAlpha) {
  std::mt19937 random(5);
  for (int width = 1; width <= 21; ++width) {
    std::vector<uint8_t> bgr(3 * width);
    for (auto& b : bgr) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> bgrx(4 * width + 4, 7), want(bgrx);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) want[4 * x + c] = bgr[3 * x + c];
      want[4 * x + 3] = 255;
    }
    ExpandBgr(bgr.data(), width, bgrx.data());
    EXPECT_EQ(bgrx, want) << width << " pixels";  // nothing written past the row
  }
}

// The filter in doubles: edge pixels repeated, colour weighted by alpha.
struct Reference {
  std::vector<double> pixels;  // premultiplied, 0..1, 4 per pixel
  std::vector<double> plain;   // colour unweighted (for wholly transparent reach)
};

std::vector<std::vector<double>> ExactWeights(int in, double start, double span, int out) {
  std::vector<std::vector<double>> all(out, std::vector<double>(in, 0.0));
  const double step = span / out, stretch = std::max(1.0, step);
  for (int n = 0; n < out; ++n) {
    const double centre = start + (n + 0.5) * step;
    double total = 0;
    for (int i = static_cast<int>(centre - 3 * stretch) - 2; i <= centre + 3 * stretch + 2; ++i) {
      const double k = KernelWeight(ResampleFilter::CatmullRom, (i + 0.5 - centre) / stretch);
      all[n][std::clamp(i, 0, in - 1)] += k;
      total += k;
    }
    for (double& w : all[n]) w /= total;
  }
  return all;
}

Reference Filtered(const Bitmap& image, const RectF& part, int w, int h) {
  const int W = image.GetWidth(), H = image.GetHeight(), bpp = image.GetPixelFormat() == PixelFormat24bppRGB ? 3 : 4;
  const bool straight = image.GetPixelFormat() == PixelFormat32bppARGB;
  const auto wx = ExactWeights(W, part.X, part.Width, w), wy = ExactWeights(H, part.Y, part.Height, h);
  Reference r{std::vector<double>(size_t(w) * h * 4), std::vector<double>(size_t(w) * h * 4)};
  auto reach = [](const std::vector<double>& weights) {
    std::vector<int> at;
    for (int i = 0; i < int(weights.size()); ++i)
      if (weights[i] != 0) at.push_back(i);
    return at;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (const int j : reach(wy[y]))
        for (const int i : reach(wx[x])) {
          const double k = wx[x][i] * wy[y][j];
          const uint8_t* p = image.Row(j) + i * bpp;
          const bool alpha = straight || image.GetPixelFormat() == PixelFormat32bppPARGB;
          const double a = alpha ? p[3] / 255.0 : 1.0;
          for (int c = 0; c < 3; ++c) {
            r.pixels[(size_t(y) * w + x) * 4 + c] += k * p[c] / 255.0 * (straight ? a : 1.0);
            r.plain[(size_t(y) * w + x) * 4 + c] += k * p[c] / 255.0;
          }
          r.pixels[(size_t(y) * w + x) * 4 + 3] += k * a;
        }
  return r;
}

// Random pixels; premultiplied ones keep colour under alpha, and `alpha`
// below 0 leaves alpha random, else sets it everywhere.
std::unique_ptr<Bitmap> RandomImage(int w, int h, PixelFormat f, int alpha, std::mt19937& random) {
  auto b = Bitmap::Create(w, h, f);
  const int bpp = f == PixelFormat24bppRGB ? 3 : 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b->Row(y) + x * bpp;
      for (int c = 0; c < bpp; ++c) p[c] = static_cast<uint8_t>(random());
      if (bpp == 4 && alpha >= 0) p[3] = static_cast<uint8_t>(alpha);
      if (f == PixelFormat32bppPARGB)
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * p[3] / 255);
    }
  return b;
}

struct Case {
  const char* name;
  PixelFormat in, out;
  int W, H;
  RectF part;
  int w, h;
  int alpha;           // -1: random alpha
  double mean = 0.05;  // bound of the mean difference
};

class ResampleAgainstDoubles : public testing::TestWithParam<Case> {};

TEST_P(ResampleAgainstDoubles, StaysWithinOneLevelOfTheExactFilter) {
  const Case& c = GetParam();
  std::mt19937 random(11);
  const auto image = RandomImage(c.W, c.H, c.in, c.alpha, random);
  const RectF all{0, 0, float(c.W), float(c.H)};
  const RectF part = c.part.Width > 0 ? c.part : all;
  std::vector<uint8_t> out(size_t(c.w) * c.h * 4);
  ASSERT_EQ(ResampleArea(*image, all, part, c.w, c.h, c.out, out.data(), c.w * 4, nullptr, ResampleFilter::CatmullRom),
            Ok);
  const Reference r = Filtered(*image, part, c.w, c.h);
  double total = 0;
  int worst = 0;
  for (size_t p = 0; p < out.size(); p += 4) {
    const double a = std::clamp(r.pixels[p + 3], 0.0, 1.0);
    for (int k = 0; k < 4; ++k) {
      // Premultiplied levels compare where colour is weighted by alpha;
      // straight colour of a wholly transparent reach keeps the plain colour.
      double want = std::clamp(r.pixels[p + k], 0.0, k == 3 ? 1.0 : a) * 255;
      double got = out[p + k];
      if (k < 3 && c.out == PixelFormat32bppARGB) {
        if (r.pixels[p + 3] == 0) {
          want = std::clamp(r.plain[p + k], 0.0, 1.0) * 255;
        } else {  // colour over alpha (as straight pixels are kept), weighted by alpha
          want = std::clamp(r.pixels[p + k] / r.pixels[p + 3], 0.0, 1.0) * a * 255;
          got *= out[p + 3] / 255.0;
        }
      }
      if (c.in != PixelFormat32bppARGB && c.in != PixelFormat32bppPARGB && k == 3) want = 255;
      const int d = static_cast<int>(std::lround(std::abs(got - want)));
      total += d, worst = std::max(worst, d);
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_LT(total / out.size(), c.mean);
}

const RectF kAll{0, 0, 0, 0};
INSTANTIATE_TEST_SUITE_P(
    Cases, ResampleAgainstDoubles,
    testing::Values(
        Case{"one_pixel_up", PixelFormat24bppRGB, PixelFormat32bppARGB, 1, 1, kAll, 5, 3, -1},
        Case{"one_pixel_row_down", PixelFormat24bppRGB, PixelFormat32bppPARGB, 9, 1, kAll, 2, 1, -1},
        Case{"odd_down", PixelFormat24bppRGB, PixelFormat32bppARGB, 13, 11, kAll, 5, 3, -1},
        Case{"odd_up", PixelFormat24bppRGB, PixelFormat32bppARGB, 7, 5, kAll, 23, 17, -1},
        Case{"up_and_down", PixelFormat32bppRGB, PixelFormat32bppPARGB, 31, 6, kAll, 9, 19, -1},
        Case{"large_reduction", PixelFormat24bppRGB, PixelFormat32bppARGB, 97, 61, kAll, 4, 3, -1},
        Case{"fractional_part", PixelFormat24bppRGB, PixelFormat32bppARGB, 40, 30, RectF{3.5f, 2.25f, 20.5f, 10.75f},
             31, 17, -1},
        Case{"alpha_up", PixelFormat32bppARGB, PixelFormat32bppARGB, 9, 7, kAll, 20, 15, -1},
        Case{"alpha_down", PixelFormat32bppARGB, PixelFormat32bppARGB, 29, 23, kAll, 7, 5, -1},
        Case{"alpha_to_premultiplied", PixelFormat32bppARGB, PixelFormat32bppPARGB, 17, 13, kAll, 11, 29, -1},
        Case{"transparent_keeps_colour", PixelFormat32bppARGB, PixelFormat32bppARGB, 8, 6, kAll, 5, 9, 0},
        Case{"premultiplied", PixelFormat32bppPARGB, PixelFormat32bppPARGB, 21, 8, kAll, 10, 13, -1},
        // Thousands of rows to two: rows summed one by one, not kept.
        // Each output is the mean of ~1500 random levels, so it sits
        // near 127.5, a rounding tie: only the largest difference bites.
        Case{"tall_reduction", PixelFormat24bppRGB, PixelFormat32bppARGB, 256, 3000, kAll, 256, 2, -1, 0.5},
        Case{"tall_reduction_alpha", PixelFormat32bppARGB, PixelFormat32bppARGB, 256, 3000, kAll, 256, 3, -1, 0.5}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Whole scalings on every lane form give the plain form's bytes: the four
// input formats the filter reads directly and one it reads through a copy,
// one-pixel images, odd sizes, four-tap enlargements (whose vector blocks
// of 8 and 4 outputs and 64 and 32 samples leave tails), reductions and a
// fractional part, into straight and premultiplied output.
TEST(ResampleFilter, EveryLaneFormScalesToThePlainBytes) {
  struct LanesBack {
    ~LanesBack() { SetScalingLanes(DefaultLanes()); }
  } back;
  struct Size {
    int W, H, w, h;
    RectF part;
  };
  std::mt19937 random(11);
  for (const PixelFormat f : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB,
                              PixelFormat8bppIndexed}) {
    for (const Size s : {Size{1, 1, 5, 3, kAll}, Size{3, 1, 17, 2, kAll}, Size{13, 11, 41, 29, kAll},
                         Size{37, 5, 73, 11, kAll}, Size{6, 40, 9, 83, kAll}, Size{61, 45, 13, 9, kAll},
                         Size{40, 30, 67, 45, RectF{3.5f, 2.25f, 20.5f, 10.75f}}}) {
      auto image = Bitmap::Create(s.W, s.H, f);
      for (int y = 0; y < s.H; ++y)
        for (int i = 0; i < image->Stride(); ++i) image->Row(y)[i] = static_cast<uint8_t>(random());
      if (f == PixelFormat32bppPARGB) image = RandomImage(s.W, s.H, f, -1, random);
      if (f == PixelFormat8bppIndexed) {
        ColorPalette palette;
        for (int i = 0; i < 256; ++i) palette.Entries.push_back(static_cast<ARGB>(random()));
        image->SetPalette(palette);
      }
      const RectF all{0, 0, float(s.W), float(s.H)};
      const RectF part = s.part.Width > 0 ? s.part : all;
      for (const PixelFormat out : {PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
        auto scaled = [&](Lanes lanes) {
          SetScalingLanes(lanes);
          std::vector<uint8_t> bytes(size_t(s.w) * s.h * 4);
          EXPECT_EQ(ResampleArea(*image, all, part, s.w, s.h, out, bytes.data(), s.w * 4, nullptr,
                                 ResampleFilter::CatmullRom),
                    Ok);
          return bytes;
        };
        const std::vector<uint8_t> plain = scaled(Lanes::Plain);
        for (const Lanes lanes : {Lanes::Vector, Lanes::Wide, Lanes::Widest}) {
          if (!HasLanes(lanes)) continue;
          EXPECT_TRUE(scaled(lanes) == plain) << "format " << f << ", " << s.W << "x" << s.H << " -> " << s.w << "x"
                                              << s.h << ", lanes " << int(lanes) << ", out " << out;
        }
      }
    }
  }
}

// Opaque rows of straight alpha scaled as bytes give the bytes of the
// premultiplied way: images with bands of opaque rows among translucent
// ones, one translucent pixel in an opaque row (at either end), wholly
// opaque and wholly transparent images; enlarged, reduced, one-pixel, into
// straight and premultiplied output, on the ring and on the streamed path.
TEST(ResampleFilter, OpaqueRowsOfStraightAlphaGiveTheSameBytes) {
  struct ShortcutBack {
    ~ShortcutBack() { SetOpaqueRowsShortcut(true); }
  } back;
  enum Alpha { Bands, OneAtStart, OneAtEnd, Opaque, Transparent };
  struct Size {
    int W, H, w, h;
  };
  std::mt19937 random(13);
  for (const Alpha kind : {Bands, OneAtStart, OneAtEnd, Opaque, Transparent}) {
    for (const Size s :
         {Size{1, 1, 3, 5}, Size{9, 40, 31, 97}, Size{33, 30, 7, 11}, Size{256, 3000, 256, 2}, Size{5, 17, 5, 40}}) {
      auto image = RandomImage(s.W, s.H, PixelFormat32bppARGB, 255, random);
      for (int y = 0; y < s.H; ++y) {
        uint8_t* row = image->Row(y);
        if (kind == Transparent || (kind == Bands && (y / 4) % 3 == 1))
          for (int x = 0; x < s.W; ++x) row[4 * x + 3] = static_cast<uint8_t>(kind == Transparent ? 0 : random());
        if ((kind == OneAtStart || kind == OneAtEnd) && y % 5 == 2) row[kind == OneAtStart ? 3 : 4 * s.W - 1] = 100;
      }
      const RectF all{0, 0, float(s.W), float(s.H)};
      for (const PixelFormat out : {PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
        auto scaled = [&](bool shortcut) {
          SetOpaqueRowsShortcut(shortcut);
          std::vector<uint8_t> bytes(size_t(s.w) * s.h * 4);
          EXPECT_EQ(
              ResampleArea(*image, all, all, s.w, s.h, out, bytes.data(), s.w * 4, nullptr, ResampleFilter::CatmullRom),
              Ok);
          return bytes;
        };
        EXPECT_TRUE(scaled(true) == scaled(false))
            << "alpha " << kind << ", " << s.W << "x" << s.H << " -> " << s.w << "x" << s.h << ", out " << out;
      }
    }
  }
}

TEST(ResampleFilter, EveryThreadCountGivesTheSameBytes) {
  std::mt19937 random(3);
  struct Size {
    int W, H, w, h;
  };
  for (const PixelFormat f : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    for (const Size s : {Size{300, 200, 1001, 703}, Size{1500, 1100, 301, 203}}) {
      const auto image = RandomImage(s.W, s.H, f, -1, random);
      const RectF all{0, 0, float(s.W), float(s.H)};
      std::vector<uint8_t> one(size_t(s.w) * s.h * 4);
      {
        const ThreadBudgetScope threads(1);
        ASSERT_EQ(ResampleArea(*image, all, all, s.w, s.h, PixelFormat32bppARGB, one.data(), s.w * 4, nullptr,
                               ResampleFilter::CatmullRom),
                  Ok);
      }
      for (const int n : {3, 8}) {
        const ThreadBudgetScope threads(n);
        std::vector<uint8_t> many(one.size());
        ASSERT_EQ(ResampleArea(*image, all, all, s.w, s.h, PixelFormat32bppARGB, many.data(), s.w * 4, nullptr,
                               ResampleFilter::CatmullRom),
                  Ok);
        EXPECT_TRUE(many == one) << n << " threads, " << s.W << "x" << s.H << " -> " << s.w << "x" << s.h;
      }
    }
  }
}

}  // namespace
}  // namespace vellumark
