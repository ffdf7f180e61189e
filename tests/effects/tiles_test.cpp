// Tiles and displacement on rasters: row shifts and scatter with a fixed
// seed, mosaic block means, tile reflection limits, the fractal map and the
// illusion centre.
#include "effects/tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/random_seed.h"
#include "support/effect_rasters.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// Whether `row` of `out` is row `row` of `in` moved by some 0..max pixels
// left or right with the edge pixel repeated into the gap.
bool IsShiftedRow(const CRasterImage& in, const CRasterImage& out, int row, int max) {
  // The search is by trial: every offset and both directions are compared in full, and one match
  // is enough. With w = 12, d = 3 and dir = 1, x = 0..2 must hold source pixel 0, x = 3 holds
  // source 0 and x = 11 holds source 8.
  const int w = in.GetWidth();
  // An offset of w already leaves nothing but the repeated edge pixel, so larger ones look the
  // same and the search stops there even for max = 500.
  for (int d = 0; d <= std::min(max, w); ++d)
    for (int dir : {-1, 1}) {
      bool match = true;
      for (int x = 0; x < w && match; ++x) {
        // The clamp only matters inside the gap, where from would leave the row; there the edge
        // pixel is taken instead.
        const int from = std::clamp(x - dir * d, 0, w - 1);
        const int edge = dir > 0 ? 0 : w - 1;
        const Px want = (dir > 0 ? x < d : x >= w - d) ? RasterPixel(in, edge, row) : RasterPixel(in, from, row);
        match = RasterPixel(out, x, row) == want;
      }
      if (match) return true;
    }
  return false;
}

TEST(TilesTest, ShiftMovesWholeRows) {
  auto source = RandomRaster(12, 40, 32, 21u);
  EXPECT_TRUE(SamePixels(*Applied(*source, CShiftEffect(0)), *source));
  // Limits well below the width, one below it and far above it.
  for (int max : {3, 11, 500}) {
    // Reseeding on every pass keeps the offsets independent of the earlier passes.
    std::srand(77);
    auto shifted = Applied(*source, CShiftEffect(max));
    int filled = 0;
    for (int y = 0; y < 40; ++y) {
      ASSERT_TRUE(IsShiftedRow(*source, *shifted, y, max)) << max << " row " << y;
      bool uniform = true;
      for (int x = 1; x < 12; ++x) uniform = uniform && RasterPixel(*shifted, x, y) == RasterPixel(*shifted, 0, y);
      filled += uniform;
    }
    EXPECT_FALSE(SamePixels(*shifted, *source));
    // Offsets of the width or more fill whole rows with an edge pixel.
    if (max == 500) {
      EXPECT_GT(filled, 20);
    }
    if (max == 3) {
      // A shift of at most 3 leaves nine random source pixels visible in a row of 12, so no row
      // may come out in one colour.
      EXPECT_EQ(filled, 0);
    }
  }
}

TEST(TilesTest, SplashScattersWithinTheSpread) {
  auto source = RandomRaster(15, 15, 24, 4u);
  auto splashed = [&](int spread) {
    // Seeding inside the lambda gives every run the same sequence, and makes the unspecified
    // evaluation order of the two calls in one expectation harmless.
    std::srand(5);
    return Applied(*source, CSplashEffect(spread));
  };
  ExpectSamePixels(*splashed(1), *splashed(3));
  auto s = splashed(2);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x) {
      // A pixel passes if its colour occurs anywhere in the 3 x 3 source neighbourhood, with
      // coordinates clamped so that border pixels are compared with the image's own edge.
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          near = near ||
                 RasterPixel(*s, x, y) == RasterPixel(*source, std::clamp(x + dx, 0, 14), std::clamp(y + dy, 0, 14));
      ASSERT_TRUE(near) << x << ", " << y;
    }
}

TEST(TilesTest, FixedSeedRepeatsTheScatter) {
  auto source = RandomRaster(15, 15, 24, 4u);
  FixRandomSeed(3u);
  // Both runs must start from the fixed seed: without the second call, the second scatter would go
  // on from wherever the first left the sequence.
  SeedRandomForCall();
  auto first = Applied(*source, CSplashEffect(9));
  SeedRandomForCall();
  auto second = Applied(*source, CSplashEffect(9));
  // Lifts the fixed seed before the comparison, so it does not carry over into later tests.
  FixRandomSeed(std::nullopt);
  ExpectSamePixels(*first, *second);
}

TEST(TilesTest, MosaicBlockMeans) {
  // 5 x 3 with blocks of 2: the right column and bottom row are cut blocks.
  auto source = PaintRaster(5, 3, 32, [](int x, int y) {
    return Px{uint8_t(10 * x), uint8_t(50 * y), 90, uint8_t(x == 1 ? 51 : 255)};
  });
  // Colour is weighted by alpha while alpha itself is a plain mean, both truncated. Blue is 1020 /
  // 612 = 1, where an unweighted mean would give 5; green is 25 and alpha 612 / 4 = 153.
  auto mosaic = Applied(*source, CMosaicEffect(2));
  // Block (0..1, 0..1): alpha 255, 51, 255, 51; blue 0, 10, 0, 10.
  const Px first{uint8_t((10 * 51 * 2) / (2 * 255 + 2 * 51.0)), uint8_t((50 * (255 + 51)) / (612.0)), 90,
                 uint8_t(612 / 4)};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(RasterPixel(*mosaic, x, y), first);
  EXPECT_EQ(RasterPixel(*mosaic, 4, 2), RasterPixel(*source, 4, 2)) << "a one-pixel corner block";
  // Cut blocks average only the pixels they have: green 0 and 50 give 25 here, and blue 20 and 30
  // give 25 in the bottom block below.
  EXPECT_EQ(RasterPixel(*mosaic, 4, 0), (Px{40, 25, 90, 255})) << "a 1 x 2 block at the right edge";
  EXPECT_EQ(RasterPixel(*mosaic, 2, 2), (Px{25, 100, 90, 255})) << "a 2 x 1 block at the bottom";
  // A block size of 1 gives the same result as 2.
  ExpectSamePixels(*Applied(*source, CMosaicEffect(1)), *mosaic);
}

TEST(TilesTest, MosaicOfTransparentBlocksAndDepths) {
  // The alpha weights sum to 0 here, so there is no weighted mean to take; the result must be all
  // zero and not keep the hidden colour.
  auto clear = UniformRaster(4, 4, 32, Px{200, 100, 50, 0});
  ExpectAllPixels(*Applied(*clear, CMosaicEffect(2)), Px{0, 0, 0, 0});
  auto rgb = RandomRaster(4, 4, 24, 1u);
  ExpectSamePixels(*Applied(*rgb, CMosaicEffect(2)), *rgb);  // refused below 32 bits
}

TEST(TilesTest, TileReflectionLimits) {
  // Each pair below sets an argument beyond a limit against the limit itself. Noise makes a
  // difference in sampling show up as different pixels.
  auto source = RandomRaster(40, 30, 32, 8u);
  ExpectSamePixels(*Applied(*source, CTileReflectionEffect(20, 300, 5)),
                   *Applied(*source, CTileReflectionEffect(20, 200, 5)));
  ExpectSamePixels(*Applied(*source, CTileReflectionEffect(60, 10, 5)),
                   *Applied(*source, CTileReflectionEffect(45, 10, 5)));
  ExpectSamePixels(*Applied(*source, CTileReflectionEffect(-90, 10, 5)),
                   *Applied(*source, CTileReflectionEffect(-45, 10, 5)));
  ExpectSamePixels(*Applied(*source, CTileReflectionEffect(10, 10, 0)),
                   *Applied(*source, CTileReflectionEffect(10, 10, 1)));
  ExpectSamePixels(*Applied(*source, CTileReflectionEffect(10, 10, -99)),
                   *Applied(*source, CTileReflectionEffect(10, 10, -20)));
  // Without this check, an effect that did nothing would pass all the pairs above.
  EXPECT_FALSE(SamePixels(*Applied(*source, CTileReflectionEffect(10, 10, 5)), *source));
  // Whatever positions are read, equal pixels must give the same pixel back, alpha included.
  auto flat = UniformRaster(9, 9, 32, Px{1, 2, 3, 4});
  ExpectSamePixels(*Applied(*flat, CTileReflectionEffect(30, 4, -7)), *flat);
}

TEST(TilesTest, FractalTraceTakesOneStep) {
  const int w = 30, h = 20;
  auto raster = BlankRaster(w, h, 24);
  CFractalTraceEffect trace(0);  // acts as 1
  trace.Prepare(*raster);
  // The three points cover both branches below: (7, 3) lands inside at about (5.65, 12.1), while
  // (0, 0) and (29, 19) land at or past the bottom and wrap.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{7, 3}, std::pair{29, 19}}) {
    // Pixels map to the plane with x over -1..0.5 and y over -1..1, so (0, 0) becomes c = (-1,
    // -1).
    const double cr = x * (1.5 / w) - 1, ci = y * (2.0 / h) - 1;
    // One step of z * z + c starting at z = c, turned back into pixels by undoing the offset and
    // scale. For (0, 0) the step gives (-1, 1), which is pixel (0, 20).
    double sx = (cr * cr - ci * ci + cr + 1) / (1.5 / w), sy = (2 * cr * ci + ci + 1) / (2.0 / h);
    if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
      // fmod keeps the sign of its dividend, so a negative remainder needs one width added. A
      // coordinate already in range passes through unchanged.
      sx = std::fmod(sx, w) + (std::fmod(sx, w) < 0 ? w : 0);
      sy = std::fmod(sy, h) + (std::fmod(sy, h) < 0 ? h : 0);
    }
    double gx, gy;
    trace.MapToSource(x, y, gx, gy);
    EXPECT_DOUBLE_EQ(gx, sx) << x << ", " << y;
    EXPECT_DOUBLE_EQ(gy, sy) << x << ", " << y;
  }
}

TEST(TilesTest, FractalTraceEscapedOrbitsReadWhite) {
  // With a uniform source that is not white, white can only come from the effect, and a bounded
  // orbit reads the same colour wherever it ends.
  auto source = UniformRaster(30, 20, 24, Px{5, 6, 7});
  auto traced = Applied(*source, CFractalTraceEffect(3000));
  // c = (0.5, 0.9) at the right-hand bottom escapes; c = (-1, 0) cycles.
  EXPECT_EQ(RasterPixel(*traced, 29, 19), Grey(255));
  EXPECT_EQ(RasterPixel(*traced, 0, 10), (Px{5, 6, 7}));
}

TEST(TilesTest, IllusionKeepsTheCentre) {
  // Zero and negative sector counts are included: they too must leave the centre pixel, (20 / 2,
  // 14 / 2), in place.
  for (int sectors : {0, 1, 6, -3}) {
    auto source = RandomRaster(20, 14, 32, 12u);
    auto illusion = Applied(*source, CIllusionEffect(sectors));
    EXPECT_EQ(RasterPixel(*illusion, 10, 7), RasterPixel(*source, 10, 7)) << sectors;
    if (sectors == 6) {
      EXPECT_FALSE(SamePixels(*illusion, *source));
    }
  }
}

TEST(TilesTest, MosaicWidensToThirtyTwoBits) {
  struct Case {
    PixelFormat format;
    PixelFormat expected;
  };
  const Case cases[] = {
      {PixelFormat24bppRGB, PixelFormat32bppARGB},
      {PixelFormat8bppIndexed, PixelFormat32bppARGB},
      {PixelFormat32bppRGB, PixelFormat32bppARGB},
      {PixelFormat16bppRGB565, PixelFormat16bppRGB565},  // not widened: refused
  };
  auto ctrl = MakeControl(100, 100);
  for (const Case& c : cases) {
    CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(6, 5, c.format, MakeARGB(255, 200, 100, 0)));
    // Read back after installing, so any rounding of the colour by the indexed or 16-bit format is
    // already in the expected value. The flat image keeps its block means equal to that colour.
    const ARGB before = PixelAt(*ctrl->Image(), 5, 4);
    Call(*ctrl, "Mosaic", {Variant::Short(1)});
    ASSERT_TRUE(ctrl->Image());
    EXPECT_EQ(ctrl->Image()->GetPixelFormat(), c.expected) << PixelFormatName(c.format);
    EXPECT_EQ(PixelAt(*ctrl->Image(), 5, 4), before) << PixelFormatName(c.format);
  }
}

TEST(TilesTest, ShiftAndSplashThroughTheControl) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(20, 10, PixelFormat24bppRGB, GradientPixel));
  // A negative limit must leave every pixel as it was.
  Call(*ctrl, "Shift", {Variant::Short(-3)});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(*ctrl->Image(), x, y), GradientPixel(x, y));
  // SeedRandomForCall is not called by the test here, so the repeat relies on the Splash call
  // itself restarting from the fixed seed.
  FixRandomSeed(8u);
  Call(*ctrl, "Splash", {Variant::Short(5)});
  const ARGB first = PixelAt(*ctrl->Image(), 9, 4);
  // The first Splash changed the image in the control, so the second run needs the original
  // pattern again.
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(20, 10, PixelFormat24bppRGB, GradientPixel));
  Call(*ctrl, "Splash", {Variant::Short(5)});
  FixRandomSeed(std::nullopt);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 9, 4), first);
}

}  // namespace
}  // namespace vellumark
