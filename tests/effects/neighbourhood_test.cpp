// Neighbourhood filters on rasters: flat images, kernels against a plain
// convolution, emboss on steps, median and oil paint against references,
// noise with a fixed seed, and windows too large to allocate.
#include "effects/neighbourhood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "effects/random_seed.h"
#include "support/effect_rasters.h"

namespace vellumark {
namespace {

using rasters::Bgra;
using rasters::Copy;
using rasters::Grey;
using rasters::MakeRaster;
using rasters::PixelAt;
using rasters::Apply;
using rasters::SameAlpha;
using rasters::SamePixels;
using rasters::TexturedRaster;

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
  const Bgra flat{40, 90, 200, 77};
  for (const FlatCase& c : cases) {
    for (int bits : {24, 32}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << bits << " bits");
      auto raster = MakeRaster(7, 5, bits, flat);
      auto before = Copy(*raster);
      raster->RunEffect(*c.make(), nullptr);
      Bgra want = c.expected < 0 ? flat : Grey(uint8_t(c.expected), flat.a);
      if (bits == 24) want.a = 255;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(PixelAt(*raster, x, y), want);
      if (bits == 32) EXPECT_TRUE(SameAlpha(*raster, *before));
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
      auto fast = TexturedRaster(23, 17, bits);
      auto slow = Copy(*fast);
      Apply(CEdgeDetectEffect(k), *fast);
      Apply(ReferenceKernel(EdgeKernel(k)), *slow);
      EXPECT_TRUE(SamePixels(*fast, *slow)) << "k " << k << ", " << bits << " bits";
    }
  }
}

TEST(NeighbourhoodTest, SharpZeroIsEdgeDetectOne) {
  auto sharp = TexturedRaster(19, 11, 24);
  auto edge = Copy(*sharp);
  Apply(CSharpEffect(0), *sharp);
  Apply(CEdgeDetectEffect(1), *edge);
  EXPECT_TRUE(SamePixels(*sharp, *edge));
}

TEST(NeighbourhoodTest, SharpWeakensWithValue) {
  // Value 3: centre 11 over divisor 3 on a 3 x 3 neighbourhood.
  auto raster = rasters::PaintRaster(3, 3, 24, [](int x, int y) { return Grey(x == 1 && y == 1 ? 60 : 40); });
  Apply(CSharpEffect(3), *raster);
  EXPECT_EQ(PixelAt(*raster, 1, 1), Grey((11 * 60 - 8 * 40) / 3));
}

TEST(NeighbourhoodTest, EmbossOnVerticalSteps) {
  // Light angle 0: the left column weighs +, the right column -.
  for (bool blackToWhite : {true, false}) {
    auto raster = rasters::PaintRaster(8, 4, 24, [&](int x, int) {
      const bool right = x >= 4;
      return Grey(right == blackToWhite ? 255 : 0);
    });
    Apply(CEmbossEffect(0), *raster);
    const Bgra beside = Grey(blackToWhite ? 0 : 255);
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(PixelAt(*raster, 3, y), beside);
      EXPECT_EQ(PixelAt(*raster, 4, y), beside);
      EXPECT_EQ(PixelAt(*raster, 0, y), Grey(128));
      EXPECT_EQ(PixelAt(*raster, 7, y), Grey(128));
    }
  }
}

TEST(NeighbourhoodTest, EmbossIsGrey) {
  auto raster = TexturedRaster(9, 9, 32);
  auto before = Copy(*raster);
  Apply(CEmbossEffect(45), *raster);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const Bgra p = PixelAt(*raster, x, y);
      ASSERT_TRUE(p.b == p.g && p.g == p.r);
    }
  EXPECT_TRUE(SameAlpha(*raster, *before));
}

TEST(NeighbourhoodTest, MedianRemovesALonePixel) {
  auto raster = MakeRaster(5, 5, 24, Bgra{10, 20, 30});
  rasters::SetPixel(*raster, 2, 2, Bgra{250, 250, 250});
  Apply(CMedianFilterEffect(3), *raster);
  EXPECT_TRUE(SamePixels(*raster, *MakeRaster(5, 5, 24, Bgra{10, 20, 30})));
}

// The window of (x, y) for window size n, edges replicated, row by row.
std::vector<Bgra> Window(const CRasterImage& raster, int x, int y, int n, int before) {
  std::vector<Bgra> w;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      w.push_back(PixelAt(raster, std::clamp(x - before + c, 0, raster.GetWidth() - 1),
                          std::clamp(y - before + r, 0, raster.GetHeight() - 1)));
  return w;
}

int Y(const Bgra& p) { return (59 * p.g + 30 * p.r + 11 * p.b) / 100; }

TEST(NeighbourhoodTest, MedianTakesAColourOfTheMedianGrey) {
  // Sorting the window by grey with qsort decides only the grey of the
  // result; any window pixel of that grey is an acceptable colour.
  for (int n : {2, 3, 4, 7}) {
    auto source = TexturedRaster(21, 13, 32);
    auto raster = Copy(*source);
    Apply(CMedianFilterEffect(n), *raster);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 21; ++x) {
        std::vector<Bgra> window = Window(*source, x, y, n, n / 2);
        std::vector<int> keys;
        for (const Bgra& p : window) keys.push_back(Y(p));
        std::qsort(keys.data(), keys.size(), sizeof(int),
                   [](const void* a, const void* b) { return *static_cast<const int*>(a) - *static_cast<const int*>(b); });
        const Bgra got = PixelAt(*raster, x, y);
        const bool found = std::any_of(window.begin(), window.end(), [&](const Bgra& p) {
          return p.b == got.b && p.g == got.g && p.r == got.r;
        });
        ASSERT_TRUE(found) << n << " at " << x << "," << y;
        ASSERT_EQ(Y(got), keys[keys.size() / 2]) << n << " at " << x << "," << y;
        ASSERT_EQ(got.a, PixelAt(*source, x, y).a);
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
  auto rows = TexturedRaster(30, 9, 24);
  auto pixels = Copy(*rows);
  Apply(CMedianFilterEffect(5), *rows);
  Apply(PixelByPixel(), *pixels);
  EXPECT_TRUE(SamePixels(*rows, *pixels));
}

TEST(NeighbourhoodTest, OilPaintTakesTheFirstMostFrequentGrey) {
  for (int r : {1, 2}) {
    // Few grey levels so that counts tie often.
    auto source = rasters::PaintRaster(15, 11, 24, [](int x, int y) {
      const uint8_t v = uint8_t(((x * 7 + y * 3) % 5) * 40);
      return Bgra{v, uint8_t(v + 2 * x), v};
    });
    auto raster = Copy(*source);
    Apply(COilPaintEffect(r), *raster);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 15; ++x) {
        int count[256] = {}, best = 0;
        Bgra want;
        for (const Bgra& p : Window(*source, x, y, 2 * r + 1, r))
          if (++count[Y(p)] > best) best = count[Y(p)], want = p;
        ASSERT_EQ(PixelAt(*raster, x, y), want) << r << " at " << x << "," << y;
      }
  }
}

TEST(NeighbourhoodTest, SmallWindowsActAsTheirMinimum) {
  auto a = TexturedRaster(12, 8, 24), b = Copy(*a), c = Copy(*a), d = Copy(*a);
  Apply(CMedianFilterEffect(0), *a);
  Apply(CMedianFilterEffect(2), *b);
  Apply(COilPaintEffect(-4), *c);
  Apply(COilPaintEffect(1), *d);
  EXPECT_TRUE(SamePixels(*a, *b));
  EXPECT_TRUE(SamePixels(*c, *d));
}

TEST(NeighbourhoodTest, WindowsTooLargeToAllocateAreRefused) {
  // A wide, one-row image: the extended copies of these windows would exceed
  // the largest raster, and the edge kernel its own limit.
  auto raster = TexturedRaster(70000, 1, 24);
  auto before = Copy(*raster);
  Apply(CEdgeDetectEffect(32767), *raster);
  Apply(CMedianFilterEffect(32767), *raster);
  Apply(COilPaintEffect(32767), *raster);
  EXPECT_TRUE(SamePixels(*raster, *before));
  EXPECT_FALSE(CEdgeDetectEffect(32767).AcceptsImage(*raster));
}

TEST(NeighbourhoodTest, NoiseAmounts) {
  auto source = rasters::PaintRaster(16, 16, 32, [](int x, int y) { return Grey(uint8_t(x * 16), uint8_t(y)); });
  auto noisy = [&](int amount) {
    auto raster = Copy(*source);
    std::srand(1234);
    Apply(CNoisyEffect(amount), *raster);
    return raster;
  };
  EXPECT_TRUE(SamePixels(*noisy(0), *source));
  EXPECT_TRUE(SamePixels(*noisy(250), *noisy(100)));
  auto strong = noisy(100);
  EXPECT_FALSE(SamePixels(*strong, *source));
  EXPECT_TRUE(SameAlpha(*strong, *source));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const Bgra p = PixelAt(*strong, x, y);
      ASSERT_TRUE(p.b == p.g && p.g == p.r) << "grey stays grey";
    }
}

TEST(NeighbourhoodTest, FixedSeedRepeatsTheNoise) {
  auto first = TexturedRaster(10, 10, 24), second = Copy(*first);
  FixRandomSeed(99u);
  SeedRandomForCall();
  Apply(CNoisyEffect(50), *first);
  SeedRandomForCall();
  Apply(CNoisyEffect(50), *second);
  FixRandomSeed(std::nullopt);
  EXPECT_TRUE(SamePixels(*first, *second));
}

}  // namespace
}  // namespace vellumark
