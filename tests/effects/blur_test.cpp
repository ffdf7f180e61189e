// Blur family: box, Gaussian, motion, radial and zoom blurs and soft glow.
#include "effects/blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "effects/hsl.h"
#include "platform/threads/parallel_rows.h"
#include "support/effect_fixtures.h"

namespace vellumark {
namespace {

// With the edge copied outward, a window of 5 holds one colour even at the corners. The
// alpha-weighted sum divided by the alpha sum then gives that colour back exactly, so a difference
// here means a wrong window weight or a bad edge.
TEST(BlurBox, UniformImageWithCopyEdgeIsUnchanged) {
  for (int bpp : {24, 32}) {
    auto r = UniformRaster(9, 7, bpp, {40, 90, 200, 255});
    CBlurBoxEffect effect(5, true);
    r->RunEffect(effect, nullptr);
    ExpectAllPixels(*r, {40, 90, 200, 255});
  }
}

// Value 3 without copy-edge: the margins are black, so edges keep 6/9 and
// corners 4/9 of the window; on 32 bits the colours stay and alpha fades.
TEST(BlurBox, BlackMarginsDarkenEdgesOrFadeAlpha) {
  const uint8_t c = 200;
  const int w = 5, h = 4;
  // Counts how many of the nine window cells lie inside the image: two columns or rows at a
  // border, three elsewhere. This needs w and h of at least 2, since a single column would lose
  // two cells and not one. A corner keeps 4 cells, so 200 * 4 / 9 gives 88 and alpha 255 * 4 / 9
  // gives 113; an edge keeps 6, giving 133 and 170.
  auto expected = [&](int x, int y, int full) {
    const int inside = (x == 0 || x == w - 1 ? 2 : 3) * (y == 0 || y == h - 1 ? 2 : 3);
    return uint8_t(full * inside / 9);
  };
  auto r24 = Applied(*UniformRaster(w, h, 24, {c, c, c, 255}), CBlurBoxEffect(3, false));
  auto r32 = Applied(*UniformRaster(w, h, 32, {c, c, c, 255}), CBlurBoxEffect(3, false));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = expected(x, y, c);
      EXPECT_EQ(RasterPixel(*r24, x, y), (Px{v, v, v, 255})) << x << "," << y;
      EXPECT_EQ(RasterPixel(*r32, x, y), (Px{c, c, c, expected(x, y, 255)})) << x << "," << y;
    }
  EXPECT_EQ(RasterPixel(*r24, 0, 0).b, 4 * c / 9);
  EXPECT_EQ(RasterPixel(*r32, 0, 0).a, 113);
  EXPECT_EQ(RasterPixel(*r32, 2, 0).a, 170);
}

// Brute-force window mean over clamped (or zero) neighbours, straight from
// the definition, with 64-bit sums.
Px ReferenceBox(const CRasterImage& src, int x, int y, int n, bool copyEdge) {
  // An even window is lopsided. With n = 4, m is 2 and the cells run from x - 2 to x + 1, one
  // further to the left and top than to the right and bottom.
  const int m = n / 2, w = src.GetWidth(), h = src.GetHeight();
  const bool deep = src.GetBitCount() == 32;
  int64_t s = 0, sb = 0, sg = 0, sr = 0;
  for (int dy = 0; dy < n; ++dy)
    for (int dx = 0; dx < n; ++dx) {
      int sx = x - m + dx, sy = y - m + dy;
      // A cell outside the image without copy-edge stays all zero. On 24 bits it still weighs 255
      // and so counts as black; on 32 bits its alpha of 0 gives it no weight in the colour.
      Px p{0, 0, 0, 0};
      if (sx >= 0 && sy >= 0 && sx < w && sy < h)
        p = RasterPixel(src, sx, sy);
      else if (copyEdge)
        p = RasterPixel(src, std::clamp(sx, 0, w - 1), std::clamp(sy, 0, h - 1));
      const int a = deep ? p.a : 255;
      s += a, sb += p.b * a, sg += p.g * a, sr += p.r * a;
    }
  Px out{0, 0, 0, 255};
  // A window with no alpha at all has no colour to average, so it yields black and avoids the
  // division by zero.
  if (s != 0) out = Px{uint8_t(sb / s), uint8_t(sg / s), uint8_t(sr / s), 255};
  // Alpha is divided by the full window area, not by the cells inside the image. That is why
  // missing margins lower it while the colours stay.
  if (deep) out.a = uint8_t(s / (int64_t(n) * n));
  return out;
}

// Sizes from one pixel to rows wide enough for the vector loops of the
// interior, windows narrower and wider than the image.
TEST(BlurBox, MatchesWindowMeanDefinition) {
  struct Case {
    int n;
    bool copyEdge;
    int bpp, w = 13, h = 11;
  };
  for (Case c : {Case{2, true, 24}, Case{3, false, 24}, Case{4, true, 32}, Case{5, false, 32}, Case{8, true, 32},
                 Case{1, true, 24}, Case{31, true, 24}, Case{30, false, 24}, Case{40, true, 32}, Case{27, false, 32},
                 Case{5, true, 24, 71, 9}, Case{31, false, 24, 97, 40}, Case{9, true, 32, 67, 12},
                 Case{6, false, 32, 45, 7}, Case{3, true, 24, 1, 1}, Case{4, false, 32, 1, 9}, Case{7, true, 24, 9, 1},
                 Case{301, true, 32, 17, 5}, Case{2, false, 24, 2, 2}}) {
    auto src = RandomRaster(c.w, c.h, c.bpp, 7 + c.n + c.w);
    // Row 3 exists only in images taller than three rows, hence the height test. The transparent
    // half must add nothing to the colours near it, while it still pulls the alpha mean down.
    if (c.bpp == 32 && c.h > 3)  // some fully transparent and some opaque pixels
      for (int x = 0; x < c.w; ++x) SetPixel(*src, x, 3, Px{1, 2, 3, uint8_t(x < c.w / 2 ? 0 : 255)});
    auto out = Applied(*src, CBlurBoxEffect(c.n, c.copyEdge));
    // A size below 2 acts as 2, so the case with n = 1 is compared with a window of two.
    const int n = std::max(c.n, 2);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(RasterPixel(*out, x, y), ReferenceBox(*src, x, y, n, c.copyEdge))
            << "n " << c.n << " bpp " << c.bpp << " " << c.w << "x" << c.h << " at " << x << "," << y;
  }
}

// On several threads a tall image is blurred band by band, in place, each
// band starting from its own window over rows its neighbours overwrite.
TEST(BlurBox, BandsOfATallImageMatchTheDefinition) {
  // The budget object has to live through both loops, so it is a named local and not a temporary.
  const ThreadBudgetScope threads(4);
  // Size 7 reaches three rows up and down. Size 40 reaches 20 up and 19 down, so a band needs many
  // original rows that belong to its neighbours.
  for (int n : {7, 40})
    for (bool copyEdge : {true, false}) {
      auto src = RandomRaster(5, 150, 32, 3);
      auto out = Applied(*src, CBlurBoxEffect(n, copyEdge));
      for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 5; ++x)
          ASSERT_EQ(RasterPixel(*out, x, y), ReferenceBox(*src, x, y, n, copyEdge)) << n << " at " << x << "," << y;
    }
}

// Windows above 181 pixels overflow 32-bit sums of alpha-weighted channels.
TEST(BlurBox, LargeWindowsDoNotOverflow) {
  // The window holds 301 * 301 = 90601 cells. At alpha 255 the red sum is 90601 * 255 * 252, about
  // 5.8 billion and past 2^32. At alpha 128 it is about 2.9 billion, which fits unsigned 32 bits
  // but not signed ones, so the two values catch different sum types.
  for (uint8_t alpha : {255, 128}) {
    auto out = Applied(*UniformRaster(3, 3, 32, {250, 251, 252, alpha}), CBlurBoxEffect(301, true));
    ExpectAllPixels(*out, {250, 251, 252, alpha});
  }
  // 255 N^2 above 2^32 (N > 4104) on 24 bits.
  auto wide = Applied(*UniformRaster(2, 2, 24, {250, 251, 252, 255}), CBlurBoxEffect(4200, true));
  // Here the weight sum alone is too large: 4200 * 4200 * 255 is about 4.5 billion, against 4.29
  // billion for 2^32.
  ExpectAllPixels(*wide, {250, 251, 252, 255});
  // The largest window on a photo-sized image reads replicated edges
  // without building them (a 3 GB snapshot otherwise).
  auto photo = Applied(*UniformRaster(100, 68, 32, {250, 251, 252, 128}), CBlurBoxEffect(32767, true));
  ExpectAllPixels(*photo, {250, 251, 252, 128});
}

// ---- Gaussian blur ----

// The recursive Gaussian written out one line and one channel at a time, in
// the order the definition gives, for comparison with the blocked filter.
struct ReferenceGauss {
  // p holds the input weights of the forward pass and m those of the backward pass; d holds the
  // feedback weights that both share. gPlus and gMinus are what each pass settles at for a
  // constant input of 1.
  double p[5], m[5], d[5], gPlus, gMinus;

  explicit ReferenceGauss(int r) {
    // Sigma is chosen so that the bell falls to kOneOver255 at distance r + 1. The logarithm of a
    // value below 1 is negative, and the leading minus makes the root real. Radius 2 gives a sigma
    // of about 0.90.
    const double sigma = std::sqrt(-double(r + 1) * double(r + 1) / (2 * std::log(kOneOver255)));
    const double k = sigma * std::sqrt(6.283185307179586);
    const double A0 = 1.6803 / k, A1 = 3.735 / k, C0 = -0.6803 / k, C1 = -0.2598 / k;
    const double B0 = -1.783 / sigma, B1 = -1.723 / sigma, W0 = 0.6318 / sigma, W1 = 1.997 / sigma;
    using std::cos, std::exp, std::sin;
    p[0] = A0 + C0;
    p[1] = exp(B0) * (A1 * sin(W0) - (2 * C0 + A0) * cos(W0)) + exp(B1) * (C1 * sin(W1) - (2 * A0 + C0) * cos(W1));
    p[2] = 2 * exp(B0 + B1) * ((A0 + C0) * cos(W1) * cos(W0) - A1 * cos(W1) * sin(W0) - C1 * cos(W0) * sin(W1)) +
           A0 * exp(2 * B1) + C0 * exp(2 * B0);
    p[3] = exp(B0 + 2 * B1) * (A1 * sin(W0) - A0 * cos(W0)) + exp(B1 + 2 * B0) * (C1 * sin(W1) - C0 * cos(W1));
    p[4] = 0;
    d[0] = 0;
    d[1] = -2 * exp(B1) * cos(W1) - 2 * exp(B0) * cos(W0);
    d[2] = 4 * cos(W1) * cos(W0) * exp(B0 + B1) + exp(2 * B1) + exp(2 * B0);
    d[3] = -2 * cos(W0) * exp(B0 + 2 * B1) - 2 * cos(W1) * exp(B1 + 2 * B0);
    d[4] = exp(2 * B0 + 2 * B1);
    // The forward pass already counts the centre sample through p[0], so the backward pass must
    // give it weight 0. Subtracting d[i] * p[0] from the other weights makes the backward response
    // the mirror of the forward one without its centre.
    m[0] = 0;
    for (int i = 1; i <= 4; ++i) m[i] = p[i] - d[i] * p[0];
    // For a constant input x the recursion settles where y * (1 + sum of d) = x * (sum of p), so
    // each gain is a sum of weights over this denominator. The 1 stands for the current output, as
    // d[0] is 0.
    const double den = 1 + d[0] + d[1] + d[2] + d[3] + d[4];
    gPlus = (p[0] + p[1] + p[2] + p[3] + p[4]) / den;
    gMinus = (m[0] + m[1] + m[2] + m[3] + m[4]) / den;
  }

  std::vector<uint8_t> Line(const std::vector<uint8_t>& x) const {
    const int L = int(x.size());
    std::vector<double> yp(L, 0.0), ym(L, 0.0);
    // The line is treated as if its first sample went on forever to the left. Taps before the
    // start read x[0] as input and x[0] * gPlus as earlier output; at i = 1 that covers k = 2 to
    // 4. Without this border term the ends would fade towards black. The term with k = 0 reads
    // yp[i] before it is set, which is harmless because d[0] is 0 and the vector starts at zero.
    for (int i = 0; i < L; ++i) {
      const int K = std::min(i, 4);
      double sum = 0, border = 0;
      for (int k = 0; k <= K; ++k) sum += p[k] * x[i - k] - d[k] * yp[i - k];
      for (int k = K + 1; k <= 4; ++k) border += p[k] - gPlus * d[k];
      yp[i] = sum + x[0] * border;
    }
    // The same recursion runs from right to left, with the last sample repeated beyond the end. It
    // reads the input and its own earlier results, not yp, so the two passes are independent of
    // each other.
    for (int i = 0; i < L; ++i) {
      const int j = L - 1 - i, K = std::min(i, 4);
      double sum = 0, border = 0;
      for (int k = 0; k <= K; ++k) sum += m[k] * x[j + k] - d[k] * ym[j + k];
      for (int k = K + 1; k <= 4; ++k) border += m[k] - gMinus * d[k];
      ym[j] = sum + x[L - 1] * border;
    }
    std::vector<uint8_t> out(L);
    // The passes are added as doubles and turned into a byte once. Converting each of them
    // separately would shift levels.
    for (int i = 0; i < L; ++i) out[i] = ToByte(yp[i] + ym[i]);
    return out;
  }

  // Filters img in place, columns first and then rows. The row pass reads the bytes that the
  // column pass stored, so swapping the passes or keeping doubles between them would change the
  // rounding and break exact comparison.
  static void Apply(CRasterImage& img, int horizontal, int vertical) {
    const int w = img.GetWidth(), h = img.GetHeight(), bpp = img.GetBitCount() / 8;
    const ReferenceGauss v(std::max(vertical, 2)), hz(std::max(horizontal, 2));
    for (int x = 0; x < w; ++x) {
      for (int ch = 0; ch < bpp; ++ch) {
        std::vector<uint8_t> line(h);
        for (int y = 0; y < h; ++y) {
          const uint8_t* px = img.PixelAddress(x, y);
          // Colours of 32-bit pixels are multiplied by alpha as they are gathered. This relies on
          // channel 3 being filtered last: while the three colours are read, px[3] still holds the
          // original alpha.
          line[y] = bpp == 4 && ch < 3 ? uint8_t(Truncate(px[ch] * (px[3] * kOneOver255))) : px[ch];
        }
        const auto out = v.Line(line);
        for (int y = 0; y < h; ++y) img.PixelAddress(x, y)[ch] = out[y];
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int ch = 0; ch < bpp; ++ch) {
        std::vector<uint8_t> line(w);
        // The colours are already premultiplied here, so the row pass must not weight them again.
        for (int x = 0; x < w; ++x) line[x] = img.PixelAddress(x, y)[ch];
        const auto out = hz.Line(line);
        for (int x = 0; x < w; ++x) img.PixelAddress(x, y)[ch] = out[x];
      }
      if (bpp == 4)
        for (int x = 0; x < w; ++x) {
          uint8_t* px = img.PixelAddress(x, y);
          // Alpha 0 cannot be divided by, and at 255 the factor is 1. This has to wait until all
          // channels of the row are filtered, because it uses the blurred alpha.
          if (px[3] == 0 || px[3] == 255) continue;
          // Both conversions truncate: 100 at alpha 128 is stored as 50, and 50 * 255 / 128 = 99.6
          // comes back as 99. The cap is needed because a colour and its alpha are rounded
          // separately, so the colour can end up above the alpha.
          for (int ch = 0; ch < 3; ++ch) px[ch] = uint8_t(std::min(Truncate(px[ch] * (255.0 / px[3])), 255));
        }
    }
  }
};

TEST(BlurGauss, MatchesLineByLineDefinition) {
  struct Case {
    int w, h, bpp, horizontal, vertical;
  };
  // The vertical pass filters 64 byte columns at a time in the rows and the
  // rest in a padded block: rows of whole blocks (64 x 3 and 16 x 4 bytes),
  // of whole blocks and a rest, and of a rest alone.
  for (Case c : {Case{23, 17, 24, 2, 2}, Case{9, 31, 32, 5, 0}, Case{40, 3, 32, 30, 7}, Case{1, 6, 24, 3, 3},
                 Case{5, 1, 32, 2, 9}, Case{150, 13, 24, 4, 6}, Case{133, 10, 32, 12, 3}, Case{64, 40, 24, 2, 3},
                 Case{16, 9, 32, 3, 2}}) {
    auto src = RandomRaster(c.w, c.h, c.bpp, unsigned(c.w * 31 + c.h));
    auto want = CopyOf(*src);
    // The reference works in place on a copy, which leaves src untouched as input for the effect.
    ReferenceGauss::Apply(*want, c.horizontal, c.vertical);
    ExpectSamePixels(*Applied(*src, CBlurGaussEffect(c.horizontal, c.vertical)), *want);
  }
}

TEST(BlurGauss, PremultipliedAlphaEdgeCases) {
  // Alpha 0 everywhere: premultiplied colours are 0 and are not divided back.
  ExpectAllPixels(*Applied(*UniformRaster(8, 8, 32, {90, 180, 250, 0}), CBlurGaussEffect(3, 3)), {0, 0, 0, 0});
  // Colour 100 at alpha 128 comes back one level lower.
  ExpectAllPixels(*Applied(*UniformRaster(8, 8, 32, {100, 100, 100, 128}), CBlurGaussEffect(3, 3)), {99, 99, 99, 128});
  // Radii below 2 act as 2.
  auto src = RandomRaster(12, 12, 24, 4);
  ExpectSamePixels(*Applied(*src, CBlurGaussEffect(0, -5)), *Applied(*src, CBlurGaussEffect(2, 2)));
}

// ---- Uniform images ----

using BlurFactory = std::function<std::unique_ptr<CImageEffect>()>;

TEST(Blurs, UniformImagesAreUnchanged) {
  // Factories are listed in place of effects, so each combination of colour and depth runs a newly
  // built one.
  const std::pair<const char*, BlurFactory> blurs[] = {
      {"box 7", [] { return std::make_unique<CBlurBoxEffect>(7, true); }},
      {"gauss 2", [] { return std::make_unique<CBlurGaussEffect>(2, 2); }},
      {"gauss 1000", [] { return std::make_unique<CBlurGaussEffect>(1000, 1000); }},
      {"gauss 40x3", [] { return std::make_unique<CBlurGaussEffect>(40, 3); }},
      {"motion right", [] { return std::make_unique<CBlurMotionEffect>(3, 4); }},
      {"motion left", [] { return std::make_unique<CBlurMotionEffect>(4, 100); }},
      {"radial 45", [] { return std::make_unique<CBlurRadialEffect>(45); }},
      {"radial 359", [] { return std::make_unique<CBlurRadialEffect>(359); }},
      {"zoom 20", [] { return std::make_unique<CBlurZoomEffect>(20); }},
  };
  // The colours are opaque on purpose: a partial alpha would lose a level to premultiplying in the
  // Gaussian blur, as 100 at alpha 128 does.
  for (const Px colour : {Px{0, 0, 0, 255}, Px{1, 128, 254, 255}, Px{255, 255, 255, 255}})
    for (int bpp : {24, 32})
      for (const auto& [name, make] : blurs) {
        auto img = UniformRaster(21, 14, bpp, colour);
        auto effect = make();
        img->RunEffect(*effect, nullptr);
        // Must stand before the check, so that a failing pixel is reported with the name of its
        // blur.
        SCOPED_TRACE(name);
        ExpectAllPixels(*img, colour);
      }
}

// ---- Motion blur ----

std::vector<int> MotionRow(int w, int length, bool directionLeft, int bpp = 24) {
  // Builds two equal black rows with a white last pixel and returns the levels of the second, so
  // the result also shows that rows after the first are processed.
  auto row = UniformRaster(w, 2, bpp, {0, 0, 0, 255});
  SetPixel(*row, w - 1, 0, {255, 255, 255, 255});
  SetPixel(*row, w - 1, 1, {255, 255, 255, 255});
  auto out = Applied(*row, CBlurMotionEffect(directionLeft ? 3 : 4, length));
  std::vector<int> levels;
  for (int x = 0; x < w; ++x) levels.push_back(RasterPixel(*out, x, 1).g);
  return levels;
}

TEST(BlurMotion, TenPixelRow) {
  // With length 3 to the right, pixel 7 averages pixels 7 to 9 and gets 255 / 3 = 85. Pixels 8 and
  // 9 are the last two and keep 0 and 255. In the other direction pixel 9 averages 9, 8 and 7, and
  // pixels 0 and 1 are the ones kept.
  EXPECT_EQ(MotionRow(10, 3, true), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 85, 0, 255}));
  EXPECT_EQ(MotionRow(10, 3, false), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 85}));
  EXPECT_EQ(MotionRow(10, 3, true, 32), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 85, 0, 255}));
  // Length 100 acts as 8 (W - 2): the window reads the edge pixel past the end.
  EXPECT_EQ(MotionRow(10, 100, true), (std::vector<int>{0, 0, 31, 63, 95, 127, 159, 191, 0, 255}));
  // The upper limit on the length holds in both directions, and the next check shows the lower
  // limit: -4 acts as 2.
  EXPECT_EQ(MotionRow(10, 100, false), MotionRow(10, 8, false));
  EXPECT_EQ(MotionRow(10, -4, true), MotionRow(10, 2, true));
}

TEST(BlurMotion, NarrowImagesUnchangedAndAlphaBlurred) {
  auto narrow = RandomRaster(4, 6, 32, 9);
  ExpectSamePixels(*Applied(*narrow, CBlurMotionEffect(3, 2)), *narrow);
  auto img = UniformRaster(6, 1, 32, {10, 10, 10, 0});
  SetPixel(*img, 1, 0, {10, 10, 10, 200});
  auto out = Applied(*img, CBlurMotionEffect(4, 2));  // window reaches left
  // Pixel 2 averages itself and its left neighbour: (0 + 200) / 2 = 100. Alpha is a plain mean
  // here, like any other channel.
  EXPECT_EQ(RasterPixel(*out, 2, 0).a, 100);
  EXPECT_EQ(RasterPixel(*out, 1, 0).a, 200);  // the last two visited keep their values
}

// The window sum of every rewritten pixel, from the row as it was, against
// the blur over widths, lengths around the clamps and both directions.
TEST(BlurMotion, MatchesWindowSumDefinition) {
  struct Case {
    int w, length, bpp;
  };
  for (Case c : {Case{5, 2, 24}, Case{5, 3, 32}, Case{7, 100, 24}, Case{64, 15, 24}, Case{97, 31, 32},
                 Case{101, 99, 24}, Case{33, 2, 32}, Case{250, 101, 24}})
    for (int direction : {CBlurMotionEffect::kWindowRight, CBlurMotionEffect::kWindowLeft}) {
      auto src = RandomRaster(c.w, 3, c.bpp, unsigned(c.w + c.length));
      auto out = Applied(*src, CBlurMotionEffect(direction, c.length));
      // std::clamp needs its lower bound not to exceed the upper one, so widths must be at least
      // 4. The cases start at 5, where a length of 2 or 3 fits exactly. Note that bpp counts bytes
      // here, while c.bpp counts bits.
      const int bpp = c.bpp / 8, length = std::clamp(c.length, 2, c.w - 2);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < c.w; ++x) {
          const bool right = direction == CBlurMotionEffect::kWindowRight;
          // The two pixels at the end the window points to are not rewritten.
          const bool kept = right ? x >= c.w - 2 : x < 2;
          for (int k = 0; k < bpp; ++k) {
            int sum = 0;
            for (int i = 0; i < length; ++i) {
              // A window that runs past the row reads its edge pixel again for each missing
              // position, so the divisor stays the full length.
              const int at = right ? std::min(x + i, c.w - 1) : std::max(x - i, 0);
              sum += src->PixelAddress(at, y)[k];
            }
            const int want = kept ? src->PixelAddress(x, y)[k] : sum / length;
            ASSERT_EQ(out->PixelAddress(x, y)[k], want)
                << c.w << " wide, length " << c.length << ", direction " << direction << " at " << x << "," << y;
          }
        }
    }
}

// ---- Radial and zoom blur ----

TEST(BlurRadialAndZoom, ZeroAmountsAndCentreKeepTheImage) {
  auto src = RandomRaster(17, 12, 32, 21);
  ExpectSamePixels(*Applied(*src, CBlurRadialEffect(0)), *src);
  ExpectSamePixels(*Applied(*src, CBlurZoomEffect(0)), *src);
  ExpectSamePixels(*Applied(*src, CBlurZoomEffect(1)), *src);
  ExpectSamePixels(*Applied(*src, CBlurZoomEffect(-3)), *src);
  // At the centre both offsets are 0, so turning or scaling them samples the same pixel each time
  // and the mean gives it back.
  const int cx = 17 / 2, cy = 12 / 2;
  const std::unique_ptr<CRasterImage> blurred[] = {Applied(*src, CBlurRadialEffect(90)),
                                                   Applied(*src, CBlurZoomEffect(50))};
  for (const auto& b : blurred) {
    EXPECT_EQ(RasterPixel(*b, cx, cy), RasterPixel(*src, cx, cy));
    // Guards against a blur that does nothing, which would pass the centre check as well.
    EXPECT_NE(RasterPixel(*b, 1, 1), RasterPixel(*src, 1, 1));
  }
}

// The radial and zoom sampling written out from the definition.
void ReferenceRadialOrZoom(const CRasterImage& src, CRasterImage& dst, bool radial, int amount) {
  const int w = src.GetWidth(), h = src.GetHeight(), cx = w / 2, cy = h / 2;
  const bool deep = src.GetBitCount() == 32;
  // R is the distance from the centre to the farthest corner, truncated. For 31 x 22 the centre is
  // 15,11 and the larger sides are 16 and 11, so R is 19.
  const int R = int(std::sqrt(double(std::max(cx, w - cx)) * std::max(cx, w - cx) +
                              double(std::max(cy, h - cy)) * std::max(cy, h - cy)));
  // The sample count grows with the image and the amount. R = 19 and amount 30 give 11 samples, so
  // there are 10 steps of 3, and the offset centres them from -15 to +15. Adding 2 keeps n - 1
  // above zero for the division in the next line.
  const int n = int(std::sqrt(double(R)) * amount * 0.06981317007977318 + 2.0);
  const double step = amount * 0.017453292519943295 / (n - 1), offset = (n - 1) * step * 0.5;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t count = 0, S = 0, SB = 0, SG = 0, SR = 0;
      auto add = [&](int sx, int sy) {
        const Px p = RasterPixel(src, sx, sy);
        const int a = deep ? p.a : 255;
        ++count, S += a, SB += p.b * a, SG += p.g * a, SR += p.r * a;
      };
      const int dx = x - cx, dy = y - cy;
      if (radial) {
        const int dist = int(std::sqrt(double(dx * dx + dy * dy)));
        // Pixels near the centre move along a short arc, so they skip samples: with R = 19 and
        // distance 5 the stride is 3 and k takes 0, 3, 6 and 9. Limiting the stride to n - 1 keeps
        // both ends of the arc, and a stride of 0 would never end the loop.
        int stride = dist == 0 ? 1 : R / dist;
        if (stride > n - 1) stride = n - 1;
        if (stride == 0) stride = 1;
        for (int k = 0; k < n; k += stride) {
          const double c = std::cos(k * step - offset), sn = std::sin(k * step - offset);
          // The cast truncates towards zero before the bounds test, so a position of -0.5 becomes
          // 0 and counts as inside. Rounding down would drop that sample and change the mean.
          const int sx = int(cx + dx * c - dy * sn), sy = int(cy + dy * c + dx * sn);
          // Samples outside are skipped without being counted, and the walk goes on, since an arc
          // can leave the image and come back.
          if (sx >= 0 && sx < w && sy >= 0 && sy < h) add(sx, sy);
        }
      } else {
        for (int k = 0; k < amount; ++k) {
          const double f = 1 + k * 0.02;
          const int sx = int(cx + (x - cx) * f), sy = int(cy + (y - cy) * f);
          // Later samples lie farther out on the same ray, so none can return and the walk ends
          // here. The first one has f = 1 and is the pixel itself, so at least one is always
          // counted.
          if (sx < 0 || sx >= w || sy < 0 || sy >= h) break;
          add(sx, sy);
        }
      }
      uint8_t* p = dst.PixelAddress(x, y);
      // With no alpha among the samples the colours in dst stay as they are, so the caller must
      // pass dst as a copy of src.
      if (S != 0) p[0] = uint8_t(SB / S), p[1] = uint8_t(SG / S), p[2] = uint8_t(SR / S);
      if (deep && count > 0) p[3] = uint8_t(S / count);
    }
}

TEST(BlurRadialAndZoom, MatchDefinition) {
  for (int bpp : {24, 32})
    for (auto [radial, amount] :
         {std::pair{true, 30}, std::pair{true, 359}, std::pair{false, 7}, std::pair{false, 60}}) {
      auto src = RandomRaster(31, 22, bpp, unsigned(amount + bpp));
      // A fully transparent row must not tint its neighbours, but it does lower their mean alpha.
      if (bpp == 32)
        for (int x = 0; x < 31; ++x) SetPixel(*src, x, 5, {9, 9, 9, 0});
      auto want = CopyOf(*src);
      ReferenceRadialOrZoom(*src, *want, radial, amount);
      auto got = radial ? Applied(*src, CBlurRadialEffect(amount)) : Applied(*src, CBlurZoomEffect(amount));
      SCOPED_TRACE(::testing::Message() << (radial ? "radial " : "zoom ") << amount << " bpp " << bpp);
      ExpectSamePixels(*got, *want);
    }
}

// Zoom samples walk outward in steps of 2 % and stop at the first sample
// outside the image.
TEST(BlurRadialAndZoom, ZoomStopsAtTheImageEdge) {
  auto img = UniformRaster(101, 1, 24, {0, 0, 0, 255});
  SetPixel(*img, 100, 0, {255, 255, 255, 255});
  // Pixel 98 (dx 48): f = 1, 1.02, 1.04 sample 98, 98, 99 (49.92); then
  // 50.88 -> 100 (white); then 51.84 -> 101, outside.
  auto out = Applied(*img, CBlurZoomEffect(10));
  EXPECT_EQ(RasterPixel(*out, 98, 0).g, 255 / 4);
  // At distance 50 from the centre the second sample is already 50 + 51 = 101, outside the row.
  EXPECT_EQ(RasterPixel(*out, 100, 0).g, 255);  // only itself
}

// ---- Soft glow ----

TEST(SoftGlow, NeverDarkensAndKeepsAlpha) {
  auto src = RandomRaster(19, 13, 32, 8);
  for (auto [radius, brightness, contrast] : {std::tuple{0, 100, 100}, std::tuple{6, 0, 200}, std::tuple{3, 200, -9}}) {
    auto out = Applied(*src, CSoftGlowEffect(radius, brightness, contrast));
    ExpectSameAlpha(*out, *src);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 19; ++x) {
        // Screening a glow over a pixel can raise a channel or leave it equal, but not lower it,
        // whatever the brightness and contrast did to the glow.
        const Px a = RasterPixel(*src, x, y), b = RasterPixel(*out, x, y);
        ASSERT_TRUE(b.b >= a.b && b.g >= a.g && b.r >= a.r) << x << "," << y;
      }
  }
  // Contrast 0 turns the glow to level 127, which screened over black gives 127.
  auto black = Applied(*UniformRaster(4, 4, 24, {0, 0, 0, 255}), CSoftGlowEffect(2, 100, 0));
  ExpectAllPixels(*black, {127, 127, 127, 255});
}

// ---- Through the automation interface ----

std::vector<ARGB> Pixels(const Bitmap& b) {
  // Lists the pixels row by row with their alpha, so two images of equal size can be compared with
  // one EXPECT_EQ.
  std::vector<ARGB> all;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) all.push_back(PixelAt(b, x, y));
  return all;
}

std::vector<ARGB> AfterCall(const std::string& method, std::vector<Variant> args) {
  // A new control for each call means that results compared with each other start from the same
  // gradient, not from an earlier result.
  auto ctrl = ControlWithGradient();
  Call(*ctrl, method, std::move(args));
  return Pixels(*ctrl->Image());
}

TEST(BlurMethods, ArgumentsMapAsSpecified) {
  // Has to match the image that ControlWithGradient installs, because the calls that should change
  // nothing are compared with it.
  const auto original = Pixels(*PatternBitmap(12, 8, PixelFormat24bppRGB, GradientPixel));
  // A full turn acts like no turn at all, and the next check shows that the sign of the angle does
  // not matter.
  EXPECT_EQ(AfterCall("BlurRadial", {S(360)}), original);
  EXPECT_EQ(AfterCall("BlurRadial", {S(-30)}), AfterCall("BlurRadial", {S(30)}));
  EXPECT_NE(AfterCall("BlurRadial", {S(30)}), original);
  EXPECT_EQ(AfterCall("BlurZoom", {S(-4)}), original);
  EXPECT_EQ(AfterCall("BlurGauss", {S(0), S(1)}), AfterCall("BlurGauss", {S(2), S(2)}));
  EXPECT_EQ(AfterCall("BlurBox", {S(1), B(true)}), AfterCall("BlurBox", {S(2), B(true)}));

  // DirectionLeft true: the window reaches to the right of each pixel.
  auto ctrl = MakeControl(50, 50);
  auto row = FilledBitmap(10, 1, PixelFormat24bppRGB, MakeARGB(255, 0, 0, 0));
  // Pixel 9 of a 24-bit row occupies bytes 27 to 29, three bytes for each pixel before it. Setting
  // them all makes it white.
  row->Row(0)[27] = row->Row(0)[28] = row->Row(0)[29] = 255;
  CtrlTestAccess::InstallImage(*ctrl, std::move(row));
  Call(*ctrl, "BlurMotion", {S(3), B(true)});
  // Pixel 7 averages pixels 7 to 9, one of them white: 255 / 3 = 85. Pixel 9 is one of the last
  // two and keeps its white.
  EXPECT_EQ(PixelAt(*ctrl->Image(), 7, 0), MakeARGB(255, 85, 85, 85));
  EXPECT_EQ(PixelAt(*ctrl->Image(), 9, 0), MakeARGB(255, 255, 255, 255));
}

TEST(BlurMethods, SoftGlowBrightensAndKeepsAlpha) {
  auto ctrl = ControlWithGradient(PixelFormat32bppARGB);
  const auto before = Pixels(*ctrl->Image());
  Call(*ctrl, "SoftGlow", {S(4), S(120), S(130)});
  const auto after = Pixels(*ctrl->Image());
  // Stops the test on a size mismatch, since the loop indexes before with positions taken from
  // after.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i] >> 24, before[i] >> 24);
    // The shifts pick the three colour bytes of an ARGB value; alpha, in the top byte, is compared
    // for equality above.
    for (int shift : {0, 8, 16}) EXPECT_GE((after[i] >> shift) & 0xFF, (before[i] >> shift) & 0xFF);
  }
}

}  // namespace
}  // namespace vellumark
