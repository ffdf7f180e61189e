// Distortions on rasters: identity mappings, argument limits, white outside
// the source, and the specified source positions.
#include "effects/distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/effect_rasters.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

using EffectFactory = std::function<std::unique_ptr<CImageEffect>()>;

// One table row: the label shown in a failure trace, and a factory instead of an effect object, so
// that each depth and size below starts from a freshly built effect.
struct IdentityCase {
  const char* name;
  EffectFactory make;
};

TEST(DistortionTest, IdentityMappingsReproduceTheImage) {
  const IdentityCase cases[] = {
      {"Lens 1.0 keeping the background", [] { return std::make_unique<CLensEffect>(1.0, true); }},
      {"Lens below 1 keeping the background", [] { return std::make_unique<CLensEffect>(0.2, true); }},
      {"WhirlPinch 0 0", [] { return std::make_unique<CWhirlPinchEffect>(0.0, 0.0); }},
      {"Ribbon swing 0", [] { return std::make_unique<CRibbonEffect>(0, 7); }},
  };
  for (const IdentityCase& c : cases) {
    for (int bits : {24, 32}) {
      // A square, a wide and a tall raster, with even and odd sides, so the identity cannot depend
      // on one shape.
      for (auto [w, h] : {std::pair{16, 16}, std::pair{21, 12}, std::pair{9, 17}}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << w << " x " << h << " at " << bits << " bits");
        // Random pixels make a displaced read show up, which a uniform raster would hide.
        auto source = RandomRaster(w, h, bits, 11u);
        // The factory's temporary pointer lives until the end of the full expression, so the
        // effect moved from it stays valid while Applied runs.
        ExpectSamePixels(*Applied(*source, std::move(*c.make())), *source);
      }
    }
  }
}

TEST(DistortionTest, NarrowImagesAreRefused) {
  for (auto [w, h] : {std::pair{1, 8}, std::pair{8, 1}}) {
    auto source = RandomRaster(w, h, 24, 3u);
    // A whirl of 3.0 and a pinch of 0.5 are not neutral arguments, so an unchanged raster here
    // comes from its one-pixel side.
    ExpectSamePixels(*Applied(*source, CWhirlPinchEffect(3.0, 0.5)), *source);
    ExpectSamePixels(*Applied(*source, CCylinderEffect()), *source);
  }
}

TEST(DistortionTest, LensWithoutBackgroundTurnsTheOutsideWhite) {
  auto source = UniformRaster(20, 10, 32, Px{10, 20, 30, 200});
  auto lens = Applied(*source, CLensEffect(1.0, false));
  // Opposite corners lie outside the lens. Their alpha must become 0 as well, not keep the
  // source's 200.
  EXPECT_EQ(RasterPixel(*lens, 0, 0), (Px{255, 255, 255, 0}));
  EXPECT_EQ(RasterPixel(*lens, 19, 9), (Px{255, 255, 255, 0}));
  // The source is uniform, so this checks that colour and alpha survive in the middle, not which
  // position was read.
  EXPECT_EQ(RasterPixel(*lens, 10, 5), RasterPixel(*source, 10, 5));
}

TEST(DistortionTest, LensMagnifiesTheMiddle) {
  // A horizontal ramp: a stronger lens pulls the middle columns together, so
  // the colour step between neighbours at the centre shrinks.
  auto ramp = PaintRaster(41, 41, 24, [](int x, int) { return Grey(uint8_t(x * 6)); });
  auto lens = Applied(*ramp, CLensEffect(2.0, true));
  // The ramp rises by 6 per column, so columns 19 and 21 differ by 12 in the source; a smaller
  // difference means they now read from closer together.
  EXPECT_LT(RasterPixel(*lens, 21, 20).g - RasterPixel(*lens, 19, 20).g, 12);
  EXPECT_EQ(RasterPixel(*lens, 0, 0), RasterPixel(*ramp, 0, 0));
}

// The source position the effect asks for at (x, y) on a w x h raster.
std::pair<double, double> SourceOf(CWarpEffect& effect, int w, int h, int x, int y) {
  // Goes round the pixel pass to query the mapping itself. Prepare comes first so that the effect
  // knows the raster's size, and the -1 start values would stand out as a position outside the
  // image if the effect left them unwritten.
  auto raster = BlankRaster(w, h, 24);
  effect.Prepare(*raster);
  double sx = -1, sy = -1;
  effect.MapToSource(x, y, sx, sy);
  return {sx, sy};
}

TEST(DistortionTest, CylinderOnTwoColumns) {
  // The greys 50, 51, 52 and 150, 151, 152 are all different, so a pixel taken from the wrong
  // column or row is noticed.
  auto source = PaintRaster(2, 3, 24, [](int x, int y) { return Grey(uint8_t(50 + 100 * x + y)); });
  ExpectSamePixels(*Applied(*source, CCylinderEffect()), *source);
  CCylinderEffect cylinder;
  EXPECT_DOUBLE_EQ(SourceOf(cylinder, 2, 3, 1, 2).first, 1.0);
}

TEST(DistortionTest, RippleStaysInsideTheRow) {
  for (bool sine : {true, false})
    for (int amplitude : {1, 7, 500}) {
      // Amplitude 500 is many times the width of 13, so a single wrap round the row would not be
      // enough. The same object is prepared again for each pixel, so Prepare must not accumulate
      // state.
      CRippleEffect ripple(9, amplitude, sine);
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 13; ++x) {
          auto [sx, sy] = SourceOf(ripple, 13, 30, x, y);
          ASSERT_GE(sx, 0.0);
          ASSERT_LE(sx, 12.0);
          // A ripple shifts along the row only; the source row is the target row exactly.
          ASSERT_EQ(sy, y);
        }
    }
}

TEST(DistortionTest, RippleLimits) {
  auto source = RandomRaster(17, 9, 24, 5u);
  // Amplitude 0 and negative act as 1.
  ExpectSamePixels(*Applied(*source, CRippleEffect(6, 0, false)), *Applied(*source, CRippleEffect(6, 1, false)));
  // -9 must act as 1, not as its absolute value 9.
  ExpectSamePixels(*Applied(*source, CRippleEffect(6, -9, true)), *Applied(*source, CRippleEffect(6, 1, true)));
  // Wave length 1: every row shifts by the amplitude (triangle).
  CRippleEffect flat(0, 3, false);
  // The wave length passed is 0, which acts as 1. Column 4 plus amplitude 3 gives 7 on each row.
  for (int y = 0; y < 5; ++y) EXPECT_DOUBLE_EQ(SourceOf(flat, 17, 9, 4, y).first, 7.0);
  // The triangle starts at +A and reaches -A at half the period.
  CRippleEffect triangle(8, 2, false);
  // Column 5 with amplitude 2: 5 + 2 = 7 on row 0, and 5 - 2 = 3 on row 4, half of the period of
  // 8.
  EXPECT_DOUBLE_EQ(SourceOf(triangle, 17, 9, 5, 0).first, 7.0);
  EXPECT_DOUBLE_EQ(SourceOf(triangle, 17, 9, 5, 4).first, 3.0);
  // Wrapping: the left edge reads the right end of the row.
  EXPECT_DOUBLE_EQ(SourceOf(triangle, 17, 9, 0, 4).first, 15.0);
}

TEST(DistortionTest, WaveStaysInsideTheImage) {
  CWaveEffect wave(40, 2 * 3);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x) {
      auto [sx, sy] = SourceOf(wave, 23, 11, x, y);
      // Both bounds are inclusive: 22 and 10 are the last column and row. The position is streamed
      // because a single ASSERT_TRUE would not print it.
      ASSERT_TRUE(sx >= 0 && sx <= 22 && sy >= 0 && sy <= 10) << sx << ", " << sy;
    }
}

TEST(DistortionTest, WhirlPinchLimitsAndFixedPixels) {
  auto source = RandomRaster(24, 24, 32, 9u);
  // The angle is limited to one full turn, 2 pi, and the pinch to 1, in either direction; the
  // second pair checks the opposite signs.
  ExpectSamePixels(*Applied(*source, CWhirlPinchEffect(10.0, -3.0)),
                   *Applied(*source, CWhirlPinchEffect(6.283185307179586, -1.0)));
  ExpectSamePixels(*Applied(*source, CWhirlPinchEffect(-10.0, 3.0)),
                   *Applied(*source, CWhirlPinchEffect(-6.283185307179586, 1.0)));
  auto whirled = Applied(*source, CWhirlPinchEffect(2.0, 0.4));
  EXPECT_EQ(RasterPixel(*whirled, 12, 12), RasterPixel(*source, 12, 12)) << "exact centre";
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      if (std::hypot(x - 12.0, y - 12.0) >= 12.0) {
        // Pixels at a distance of 12 or more from (12, 12) must be untouched, for example (0, 12),
        // exactly on the limit, and the corner (0, 0) at about 17.
        ASSERT_EQ(RasterPixel(*whirled, x, y), RasterPixel(*source, x, y));
      }
}

TEST(DistortionTest, RibbonAtFullSwingMovesTheImageUp) {
  auto source = PaintRaster(5, 8, 24, [](int x, int y) { return Grey(uint8_t(10 * y + x)); });
  auto ribbon = Applied(*source, CRibbonEffect(250, 0));  // swing limited to 100: S = 6
  for (int x = 0; x < 5; ++x) {
    // Each row reads 6 rows further down, so only rows 0 and 1 find a source, rows 6 and 7. From
    // row 2 on the source row is 8 or more, past the last row, and the result is white.
    for (int y = 0; y < 2; ++y) EXPECT_EQ(RasterPixel(*ribbon, x, y), RasterPixel(*source, x, y + 6));
    for (int y = 2; y < 8; ++y) EXPECT_EQ(RasterPixel(*ribbon, x, y), Grey(255));
  }
}

TEST(DistortionTest, RibbonLeavesABlackBandWhereTheCosineIsHigh) {
  // Frequency 20 on a width of 20: T peaks at S in the middle column.
  auto source = UniformRaster(20, 40, 24, Grey(90));
  // A named copy of the effect applied below, because SourceOf takes a non-const reference and
  // cannot bind a temporary.
  CRibbonEffect ribbon(100, 20);  // S = 30
  auto ribboned = Applied(*source, CRibbonEffect(100, 20));
  EXPECT_EQ(RasterPixel(*ribboned, 10, 0), Grey(0));
  EXPECT_EQ(RasterPixel(*ribboned, 10, 39), Grey(90));
  // Column 0 reads 30 rows further down: row 0 takes row 30, still inside, while row 39 would need
  // row 69 and turns white. The middle column is the reverse, black at the top and image at the
  // bottom.
  EXPECT_EQ(RasterPixel(*ribboned, 0, 0), Grey(90));
  EXPECT_EQ(RasterPixel(*ribboned, 0, 39), Grey(255));
  EXPECT_DOUBLE_EQ(SourceOf(ribbon, 20, 40, 0, 3).second, 33.0);
}

TEST(DistortionTest, ThroughTheControl) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(20, 12, PixelFormat32bppARGB, GradientPixel));
  // Three calls with neutral arguments run in a row on the same image, so the pixel comparison
  // below covers their combined result.
  Call(*ctrl, "WhirlPinch", {Variant::Double(0.0), Variant::Double(0.0)});
  Call(*ctrl, "Lens", {Variant::Double(0.5), Variant::Bool(true)});
  Call(*ctrl, "Ribbon", {Variant::Short(0), Variant::Short(20)});
  ASSERT_TRUE(ctrl->Image());
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat32bppARGB);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(*ctrl->Image(), x, y), GradientPixel(x, y));
  // Cylinder has to come last: it really moves pixels, and the comparison with the untouched
  // gradient would fail after it.
  Call(*ctrl, "Cylinder");
  EXPECT_NE(PixelAt(*ctrl->Image(), 4, 3), GradientPixel(4, 3));
}

}  // namespace
}  // namespace vellumark
