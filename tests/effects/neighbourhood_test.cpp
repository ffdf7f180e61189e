// Neighbourhood filters on rasters: flat images, kernels against a plain
// convolution, emboss on steps, median and oil paint against references,
// noise with a fixed seed, and windows too large to allocate.
#include "effects/neighbourhood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "effects/random_seed.h"
#include "support/effect_rasters.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

using EffectFactory = std::function<std::unique_ptr<CImageEffect>()>;

struct FlatCase {
  const char* name;
  EffectFactory make;
  int expected;  // -1: the flat colour itself
};

TEST(NeighbourhoodTest, FlatImages) {
  const FlatCase cases[] = {
      {"Sharp1", [] { return std::make_unique<CSharpEffect>(1); }, -1},
      {"Sharp7", [] { return std::make_unique<CSharpEffect>(7); }, -1},
      {"EdgeDetect1", [] { return std::make_unique<CEdgeDetectEffect>(1); }, 0},
      {"EdgeDetect3", [] { return std::make_unique<CEdgeDetectEffect>(3); }, 0},
      {"Emboss0", [] { return std::make_unique<CEmbossEffect>(0); }, 128},
      {"Emboss135", [] { return std::make_unique<CEmbossEffect>(135); }, 128},
      {"Median2", [] { return std::make_unique<CMedianFilterEffect>(2); }, -1},
      {"Median5", [] { return std::make_unique<CMedianFilterEffect>(5); }, -1},
      {"OilPaint1", [] { return std::make_unique<COilPaintEffect>(1); }, -1},
      {"OilPaint3", [] { return std::make_unique<COilPaintEffect>(3); }, -1},
  };
  const Px flat{40, 90, 200, 77};
  for (const FlatCase& c : cases) {
    for (int bits : {24, 32}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << bits << " bits");
      auto raster = UniformRaster(7, 5, bits, flat);
      auto before = CopyOf(*raster);
      raster->RunEffect(*c.make(), nullptr);
      Px want = c.expected < 0 ? flat : Grey(uint8_t(c.expected), flat.a);
      if (bits == 24) want.a = 255;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(RasterPixel(*raster, x, y), want);
      if (bits == 32) ExpectSameAlpha(*raster, *before);
    }
  }
}

// A plain convolution by the kernel effect base, for comparing kernels.
class ReferenceKernel : public CKernelEffect {
 public:
  explicit ReferenceKernel(std::vector<int32_t> weights, int divisor = 1) {
    KernelSize = 1;
    while (KernelSize * KernelSize < int(weights.size())) ++KernelSize;
    Kernel = new int32_t[weights.size()];
    std::copy(weights.begin(), weights.end(), Kernel);
    Divisor = divisor;
  }
};

std::vector<int32_t> EdgeKernel(int k) {
  const int side = 2 * k + 1;
  std::vector<int32_t> w(size_t(side * side), -1);
  w[w.size() / 2] = side * side - 1;
  return w;
}

TEST(NeighbourhoodTest, EdgeDetectMatchesItsKernel) {
  for (int k : {1, 2, 4}) {
    for (int bits : {24, 32}) {
      auto fast = RandomRaster(23, 17, bits, 7u * k);
      auto slow = CopyOf(*fast);
      RunOn(*fast, CEdgeDetectEffect(k));
      RunOn(*slow, ReferenceKernel(EdgeKernel(k)));
      EXPECT_TRUE(SamePixels(*fast, *slow)) << "k " << k << ", " << bits << " bits";
    }
  }
}

TEST(NeighbourhoodTest, SharpZeroIsEdgeDetectOne) {
  auto sharp = RandomRaster(19, 11, 24, 1911);
  auto edge = CopyOf(*sharp);
  RunOn(*sharp, CSharpEffect(0));
  RunOn(*edge, CEdgeDetectEffect(1));
  EXPECT_TRUE(SamePixels(*sharp, *edge));
}

TEST(NeighbourhoodTest, SharpMatchesItsKernel) {
  // The specialised row (16-bit lanes, the divided kernels' quotient table
  // and the plain loop of large weights, over the whole range of the short
  // argument) against the plain convolution of the same weights, on both
  // true-colour depths, on widths with and without a tail of single bytes
  // after the lanes, and on images one pixel wide or high, where every
  // neighbour is an edge copy.
  for (int value : {0, 1, 2, 7, 300, -128, -129, 32767, -32768}) {
    std::vector<int32_t> weights(9, -1);
    weights[4] = value + 8;
    for (auto [w, h] : {std::pair{23, 17}, std::pair{16, 3}, std::pair{1, 9}, std::pair{9, 1}})
      for (int bits : {24, 32}) {
        auto fast = RandomRaster(w, h, bits, 31u * value + w);
        auto slow = CopyOf(*fast);
        RunOn(*fast, CSharpEffect(value));
        RunOn(*slow, ReferenceKernel(weights, std::max(value, 1)));
        EXPECT_TRUE(SamePixels(*fast, *slow)) << "value " << value << ", " << w << "x" << h << ", " << bits;
      }
  }
}

TEST(NeighbourhoodTest, EmbossMatchesPlainFormula) {
  // Nine cosine weights over the greys of the edge-replicated neighbours,
  // summed row by row in doubles, truncated, plus 128.
  // The row runs eight pixels at a time: widths of whole lanes, with a tail
  // and of a tail alone.
  for (int angle : {0, 45, 135, 300})
    for (auto [w, h, bits] : {std::tuple{13, 7, 24}, std::tuple{8, 3, 32}, std::tuple{1, 4, 24}, std::tuple{3, 1, 32},
                              std::tuple{16, 3, 24}, std::tuple{37, 5, 32}, std::tuple{71, 2, 24}}) {
      auto raster = RandomRaster(w, h, bits, 17u + angle);
      auto source = CopyOf(*raster);
      RunOn(*raster, CEmbossEffect(angle));
      const double a = angle * 0.017453292519943295;
      const double wt[9] = {std::cos(a + 0.7853981633974483),
                            std::cos(a + 1.5707963267948966),
                            std::cos(a + 2.356194490192345),
                            std::cos(a),
                            0.0,
                            std::cos(a + 3.141592653589793),
                            std::cos(a - 0.7853981633974483),
                            std::cos(a - 1.5707963267948966),
                            std::cos(a - 2.356194490192345)};
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          double sum = 0.0;
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
              const int sx = std::clamp(x + c - 1, 0, w - 1), sy = std::clamp(y + r - 1, 0, h - 1);
              sum += wt[3 * r + c] * GreyOf(source->PixelAddress(sx, sy));
            }
          const int v = std::clamp<int64_t>(static_cast<int64_t>(sum) + 128, 0, 255);
          Px want = Grey(uint8_t(v), RasterPixel(*source, x, y).a);
          ASSERT_EQ(RasterPixel(*raster, x, y), want) << angle << " at " << x << "," << y << ", " << w << " wide";
        }
    }
}

TEST(NeighbourhoodTest, SharpWeakensWithValue) {
  // Value 3: centre 11 over divisor 3 on a 3 x 3 neighbourhood.
  auto raster = PaintRaster(3, 3, 24, [](int x, int y) { return Grey(x == 1 && y == 1 ? 60 : 40); });
  RunOn(*raster, CSharpEffect(3));
  EXPECT_EQ(RasterPixel(*raster, 1, 1), Grey((11 * 60 - 8 * 40) / 3));
}

TEST(NeighbourhoodTest, EmbossOnVerticalSteps) {
  // Light angle 0: the left column weighs +, the right column -.
  for (bool blackToWhite : {true, false}) {
    auto raster = PaintRaster(8, 4, 24, [&](int x, int) {
      const bool right = x >= 4;
      return Grey(right == blackToWhite ? 255 : 0);
    });
    RunOn(*raster, CEmbossEffect(0));
    const Px beside = Grey(blackToWhite ? 0 : 255);
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(RasterPixel(*raster, 3, y), beside);
      EXPECT_EQ(RasterPixel(*raster, 4, y), beside);
      EXPECT_EQ(RasterPixel(*raster, 0, y), Grey(128));
      EXPECT_EQ(RasterPixel(*raster, 7, y), Grey(128));
    }
  }
}

TEST(NeighbourhoodTest, EmbossIsGrey) {
  auto raster = RandomRaster(9, 9, 32, 99);
  auto before = CopyOf(*raster);
  RunOn(*raster, CEmbossEffect(45));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const Px p = RasterPixel(*raster, x, y);
      ASSERT_TRUE(p.b == p.g && p.g == p.r);
    }
  ExpectSameAlpha(*raster, *before);
}

TEST(NeighbourhoodTest, MedianRemovesALonePixel) {
  auto raster = UniformRaster(5, 5, 24, Px{10, 20, 30});
  SetPixel(*raster, 2, 2, Px{250, 250, 250});
  RunOn(*raster, CMedianFilterEffect(3));
  EXPECT_TRUE(SamePixels(*raster, *UniformRaster(5, 5, 24, Px{10, 20, 30})));
}

// The window of (x, y) for window size n, edges replicated, row by row.
std::vector<Px> Window(const CRasterImage& raster, int x, int y, int n, int before) {
  std::vector<Px> w;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      w.push_back(RasterPixel(raster, std::clamp(x - before + c, 0, raster.GetWidth() - 1),
                              std::clamp(y - before + r, 0, raster.GetHeight() - 1)));
  return w;
}

int Y(const Px& p) { return (59 * p.g + 30 * p.r + 11 * p.b) / 100; }

TEST(NeighbourhoodTest, MedianTakesAColourOfTheMedianGrey) {
  // Sorting the window by grey with qsort decides only the grey of the
  // result; any window pixel of that grey is an acceptable colour.
  for (int n : {2, 3, 4, 7}) {
    auto source = RandomRaster(21, 13, 32, 2113);
    auto raster = CopyOf(*source);
    RunOn(*raster, CMedianFilterEffect(n));
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 21; ++x) {
        std::vector<Px> window = Window(*source, x, y, n, n / 2);
        std::vector<int> keys;
        for (const Px& p : window) keys.push_back(Y(p));
        std::qsort(keys.data(), keys.size(), sizeof(int), [](const void* a, const void* b) {
          return *static_cast<const int*>(a) - *static_cast<const int*>(b);
        });
        const Px got = RasterPixel(*raster, x, y);
        const bool found = std::any_of(window.begin(), window.end(),
                                       [&](const Px& p) { return p.b == got.b && p.g == got.g && p.r == got.r; });
        ASSERT_TRUE(found) << n << " at " << x << "," << y;
        ASSERT_EQ(Y(got), keys[keys.size() / 2]) << n << " at " << x << "," << y;
        ASSERT_EQ(got.a, RasterPixel(*source, x, y).a);
      }
  }
}

TEST(NeighbourhoodTest, MedianPixelAndRowPathsAgree) {
  // ApplyToPixel and the running-histogram row loop pick the same pixel.
  class PixelByPixel : public CImageEffect {
   public:
    CMedianFilterEffect inner{5};
    bool AcceptsImage(const CRasterImage& r) override { return inner.AcceptsImage(r); }
    void Prepare(CRasterImage& r) override { inner.Prepare(r); }
    void ApplyToPixel(CRasterImage& r, int x, int y, uint8_t* p) override { inner.ApplyToPixel(r, x, y, p); }
  };
  auto rows = RandomRaster(30, 9, 24, 309);
  auto pixels = CopyOf(*rows);
  RunOn(*rows, CMedianFilterEffect(5));
  RunOn(*pixels, PixelByPixel());
  EXPECT_TRUE(SamePixels(*rows, *pixels));
}

// Windows past the edges read replicated pixels, which are counted in runs
// (columns across a margin, whole rows across the top and bottom): up to
// windows far larger than the image, and on one-row and one-column images,
// the result is that of visiting every replicated pixel.
TEST(NeighbourhoodTest, OilPaintTakesTheFirstMostFrequentGrey) {
  struct Case {
    int w, h, r;
  };
  for (Case c : {Case{15, 11, 1}, Case{15, 11, 2}, Case{15, 11, 7}, Case{15, 11, 20}, Case{9, 1, 6}, Case{1, 8, 5},
                 Case{6, 5, 31}}) {
    const int r = c.r;
    // Few grey levels so that counts tie often.
    auto source = PaintRaster(c.w, c.h, 24, [](int x, int y) {
      const uint8_t v = uint8_t(((x * 7 + y * 3) % 5) * 40);
      return Px{v, uint8_t(v + 2 * x), v};
    });
    auto raster = CopyOf(*source);
    RunOn(*raster, COilPaintEffect(r));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int count[256] = {}, best = 0;
        Px want;
        for (const Px& p : Window(*source, x, y, 2 * r + 1, r))
          if (++count[Y(p)] > best) best = count[Y(p)], want = p;
        ASSERT_EQ(RasterPixel(*raster, x, y), want) << r << " at " << x << "," << y;
      }
  }
}

TEST(NeighbourhoodTest, SmallWindowsActAsTheirMinimum) {
  auto a = RandomRaster(12, 8, 24, 128), b = CopyOf(*a), c = CopyOf(*a), d = CopyOf(*a);
  RunOn(*a, CMedianFilterEffect(0));
  RunOn(*b, CMedianFilterEffect(2));
  RunOn(*c, COilPaintEffect(-4));
  RunOn(*d, COilPaintEffect(1));
  EXPECT_TRUE(SamePixels(*a, *b));
  EXPECT_TRUE(SamePixels(*c, *d));
}

// The median over an explicitly replicated window, pixel by pixel.
std::unique_ptr<CRasterImage> ReferenceMedian(const CRasterImage& source, int n) {
  auto out = CopyOf(source);
  const int w = source.GetWidth(), h = source.GetHeight(), half = n / 2;
  auto at = [&](int x, int y) { return source.PixelAddress(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<int> greys;
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) greys.push_back(GreyOf(at(x - half + c, y - half + r)));
      std::vector<int> sorted = greys;
      std::nth_element(sorted.begin(), sorted.begin() + n * n / 2, sorted.end());
      const int median = sorted[n * n / 2];
      const size_t first = std::find(greys.begin(), greys.end(), median) - greys.begin();
      std::memcpy(out->PixelAddress(x, y), at(x - half + int(first % n), y - half + int(first / n)), 3);
    }
  return out;
}

TEST(NeighbourhoodTest, MedianWindowsBeyondTheImageCountReplicatedEdges) {
  struct Case {
    int w, h, n;
  };
  // 3 x 3 windows run in vector lanes of 16 pixels with a tail of single
  // ones: widths below, at and past a lane, and full grey ranges as well.
  for (const Case c : {Case{7, 5, 41}, Case{7, 5, 40}, Case{1, 6, 9}, Case{12, 9, 4}, Case{12, 9, 3}, Case{5, 1, 30},
                       Case{16, 1, 3}, Case{1, 5, 3}, Case{37, 6, 3}, Case{33, 2, 3}})
    for (bool fewLevels : {true, false})
      for (int bits : {24, 32}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " window " << c.n << ", " << bits << " bits"
                                          << (fewLevels ? ", few levels" : ""));
        auto raster = RandomRaster(c.w, c.h, bits, 4242 + c.n);
        // Few grey levels, so that ties and the first-match rule matter.
        if (fewLevels)
          for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w * bits / 8; ++x) raster->GetRow(y)[x] &= 0xC0;
        const auto want = ReferenceMedian(*raster, c.n);
        RunOn(*raster, CMedianFilterEffect(c.n));
        EXPECT_TRUE(SamePixels(*raster, *want));
      }
  // The largest window on a small photo-sized image runs on the image
  // alone (its extended copy would take 3 GB).
  auto photo = RandomRaster(100, 68, 24, 17);
  RunOn(*photo, CMedianFilterEffect(32767));
  EXPECT_TRUE(photo->HasPixels());
}

TEST(NeighbourhoodTest, WindowsTooLargeToAllocateAreRefused) {
  // A wide, one-row image: the extended copies of these windows would exceed
  // the largest raster, and the edge kernel its own limit.
  auto raster = RandomRaster(70000, 1, 24, 700001);
  auto before = CopyOf(*raster);
  RunOn(*raster, CEdgeDetectEffect(32767));
  EXPECT_TRUE(SamePixels(*raster, *before));
  EXPECT_FALSE(CEdgeDetectEffect(32767).AcceptsImage(*raster));
}

TEST(NeighbourhoodTest, NoiseAmounts) {
  auto source = PaintRaster(16, 16, 32, [](int x, int y) { return Grey(uint8_t(x * 16), uint8_t(y)); });
  auto noisy = [&](int amount) {
    auto raster = CopyOf(*source);
    std::srand(1234);
    RunOn(*raster, CNoisyEffect(amount));
    return raster;
  };
  EXPECT_TRUE(SamePixels(*noisy(0), *source));
  EXPECT_TRUE(SamePixels(*noisy(250), *noisy(100)));
  auto strong = noisy(100);
  EXPECT_FALSE(SamePixels(*strong, *source));
  ExpectSameAlpha(*strong, *source);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Px p = RasterPixel(*strong, x, y);
      ASSERT_TRUE(p.b == p.g && p.g == p.r) << "grey stays grey";
    }
}

TEST(NeighbourhoodTest, FixedSeedRepeatsTheNoise) {
  auto first = RandomRaster(10, 10, 24, 1010), second = CopyOf(*first);
  FixRandomSeed(99u);
  SeedRandomForCall();
  RunOn(*first, CNoisyEffect(50));
  SeedRandomForCall();
  RunOn(*second, CNoisyEffect(50));
  FixRandomSeed(std::nullopt);
  EXPECT_TRUE(SamePixels(*first, *second));
}

// Through the control: arguments by dispatch, indexed images widened, and
// noise repeatable once the seed is fixed.
TEST(NeighbourhoodTest, ThroughTheControl) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(6, 6, PixelFormat8bppIndexed, MakeARGB(255, 10, 20, 30)));
  Call(*ctrl, "Sharp", {Variant::Short(1)});
  ASSERT_TRUE(ctrl->Image());
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 2, 2), MakeARGB(255, 10, 20, 30));
  Call(*ctrl, "EdgeDetect", {Variant::Short(-5)});
  EXPECT_EQ(PixelAt(*ctrl->Image(), 2, 2), MakeARGB(255, 0, 0, 0));

  auto noisy = [&] {
    CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(20, 10, PixelFormat24bppRGB, GradientPixel));
    Call(*ctrl, "Noisy", {Variant::Short(60)});
    std::vector<ARGB> pixels;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) pixels.push_back(PixelAt(*ctrl->Image(), x, y));
    return pixels;
  };
  FixRandomSeed(42u);
  const auto first = noisy(), second = noisy();
  FixRandomSeed(std::nullopt);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[55], GradientPixel(15, 2));
}

}  // namespace
}  // namespace vellumark
