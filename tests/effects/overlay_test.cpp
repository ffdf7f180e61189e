// Rendered overlays on rasters: blind stripes, the grid relief, the bevel
// bands, the flare's placement, the halftone matrix and the video patterns;
// alpha is never touched.
#include "effects/overlay.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/effect_rasters.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

TEST(OverlayTest, AlphaIsNeverTouched) {
  const std::function<std::unique_ptr<CImageEffect>()> makers[] = {
      [] { return std::make_unique<CBlindEffect>(1, 5, 80, 200, 10, 10); },
      [] { return std::make_unique<CGrid3DEffect>(6, 40); },
      [] { return std::make_unique<CInnerBevelEffect>(4, 3); },
      [] { return std::make_unique<CLensFlareEffect>(10, 8); },
      [] { return std::make_unique<CHalftoneEffect>(); },
      [] { return std::make_unique<CVideoEffect>(3); },
  };
  auto source = RandomRaster(30, 20, 32, 31u);
  for (const auto& make : makers) {
    auto result = Applied(*source, std::move(*make()));
    EXPECT_FALSE(SamePixels(*result, *source));
    ExpectSameAlpha(*result, *source);
  }
}

TEST(OverlayTest, BlindStripes) {
  auto source = UniformRaster(6, 6, 24, Px{100, 100, 100});
  // Width 1 acts as 2: unchanged lines alternate with lines of the colour.
  auto full = Applied(*source, CBlindEffect(0, 1, 100, 250, 0, 50));
  for (int y = 0; y < 6; ++y) EXPECT_EQ(RasterPixel(*full, 3, y), y % 2 ? (Px{50, 0, 250}) : (Px{100, 100, 100})) << y;
  // Opacity 1 (what 0 and negatives become): a = 2 on the stripe's last line.
  auto faint = Applied(*source, CBlindEffect(1, 2, 1, 250, 0, 50));
  EXPECT_EQ(RasterPixel(*faint, 1, 0), (Px{100, 100, 101}));
  EXPECT_EQ(RasterPixel(*faint, 0, 0), (Px{100, 100, 100}));
  // A wide stripe fades in steps: v = 0..4 over width 5 at opacity 100.
  auto fade = Applied(*source, CBlindEffect(1, 5, 100, 0, 0, 0));
  const int levels[5] = {100, 100 - 100 * 63 / 255, 100 - 100 * 127 / 255, 100 - 100 * 191 / 255, 0};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(RasterPixel(*fade, x, 2).g, levels[x]) << x;
  // Wider than the image: limited to its longest side.
  ExpectSamePixels(*Applied(*source, CBlindEffect(0, 90, 60, 1, 2, 3)),
                   *Applied(*source, CBlindEffect(0, 6, 60, 1, 2, 3)));
}

TEST(OverlayTest, Grid3DRelief) {
  auto source = UniformRaster(16, 16, 24, Grey(100));
  for (int size : {0, 1, 2}) ExpectSamePixels(*Applied(*source, CGrid3DEffect(size, 20)), *source);
  auto grid = Applied(*source, CGrid3DEffect(8, 20));
  EXPECT_EQ(RasterPixel(*grid, 3, 1), Grey(80)) << "top edge of a cell";
  EXPECT_EQ(RasterPixel(*grid, 1, 3), Grey(120)) << "left edge";
  EXPECT_EQ(RasterPixel(*grid, 3, 6), Grey(120)) << "bottom edge";
  EXPECT_EQ(RasterPixel(*grid, 6, 3), Grey(80)) << "right edge";
  EXPECT_EQ(RasterPixel(*grid, 0, 0), Grey(100));
  EXPECT_EQ(RasterPixel(*grid, 3, 3), Grey(100));
  auto inverted = Applied(*UniformRaster(16, 16, 24, Grey(250)), CGrid3DEffect(8, -20));
  EXPECT_EQ(RasterPixel(*inverted, 3, 1), Grey(255)) << "clamped";
}

TEST(OverlayTest, InnerBevelBands) {
  auto source = UniformRaster(16, 16, 32, Px{100, 200, 30, 77});
  auto bevel = Applied(*source, CInnerBevelEffect(4, 0));
  // Points whose 2 x 2 smoothing window lies inside one band.
  EXPECT_EQ(RasterPixel(*bevel, 1, 8), (Px{160, 255, 48, 77})) << "left band, saturating";
  EXPECT_EQ(RasterPixel(*bevel, 8, 1), (Px{160, 255, 48, 77})) << "top band";
  EXPECT_EQ(RasterPixel(*bevel, 14, 8), (Px{40, 80, 12, 77})) << "right band";
  EXPECT_EQ(RasterPixel(*bevel, 8, 14), (Px{40, 80, 12, 77})) << "bottom band";
  EXPECT_EQ(RasterPixel(*bevel, 8, 8), (Px{100, 200, 30, 77})) << "inside";
  // Wider than the image: the bands meet on the diagonals.
  auto wide = Applied(*UniformRaster(10, 10, 24, Grey(100)), CInnerBevelEffect(50, 0));
  EXPECT_EQ(RasterPixel(*wide, 1, 6), Grey(160));
  EXPECT_EQ(RasterPixel(*wide, 8, 5), Grey(40));
}

TEST(OverlayTest, LensFlarePlacement) {
  auto raster = BlankRaster(201, 101, 24);
  CLensFlareEffect flare(30, -40);
  flare.Prepare(*raster);
  // Element 13 at the point mirrored through the centre (100, 50).
  EXPECT_EQ(flare.Element(13).X, 170);
  EXPECT_EQ(flare.Element(13).Y, 140);
  EXPECT_DOUBLE_EQ(flare.Element(13).Radius, 0.1 * 201);
  // Element 0 at t = 0.6699, truncated.
  EXPECT_EQ(flare.Element(0).X, int(100 + 70 * 0.6699));
  EXPECT_EQ(flare.Element(0).Y, int(50 + 90 * 0.6699));
}

TEST(OverlayTest, LensFlareOnlyAddsLight) {
  auto source = RandomRaster(120, 80, 24, 2u);
  auto lit = Applied(*source, CLensFlareEffect(20, 20));
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const Px a = RasterPixel(*source, x, y), b = RasterPixel(*lit, x, y);
      ASSERT_TRUE(b.b >= a.b && b.g >= a.g && b.r >= a.r) << x << ", " << y;
    }
  // The brightest glows sit on the flare; a far-away centre still draws the
  // elements that fall inside.
  auto black = UniformRaster(120, 80, 24, Grey(0));
  EXPECT_GE(RasterPixel(*Applied(*black, CLensFlareEffect(20, 20)), 20, 20).r, 230);
  auto far = Applied(*black, CLensFlareEffect(-2000, -2000));
  EXPECT_FALSE(SamePixels(*far, *black));
  EXPECT_EQ(RasterPixel(*far, 0, 0), Grey(0));
}

TEST(OverlayTest, HalftoneMatrix) {
  auto white = Applied(*UniformRaster(16, 16, 24, Grey(255)), CHalftoneEffect());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(RasterPixel(*white, x, y), Grey(x % 8 == 0 && y % 8 == 7 ? 0 : 255)) << x << ", " << y;
  ExpectAllPixels(*Applied(*UniformRaster(8, 8, 24, Grey(0)), CHalftoneEffect()), Grey(0));
  // Level 128 (L4 = 32): exactly the 32 entries below 32 turn white.
  auto half = Applied(*UniformRaster(8, 8, 24, Grey(128)), CHalftoneEffect());
  int whites = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) whites += RasterPixel(*half, x, y) == Grey(255);
  EXPECT_EQ(whites, 32);
  EXPECT_EQ(RasterPixel(*half, 0, 0), Grey(255));
  EXPECT_EQ(RasterPixel(*half, 1, 0), Grey(0));
}

TEST(OverlayTest, VideoPatterns) {
  auto grey = UniformRaster(6, 6, 24, Grey(100));
  auto rows = Applied(*grey, CVideoEffect(1));
  for (int y = 0; y < 6; ++y) {
    const Px want = y % 3 == 0 ? Px{200, 100, 100} : y % 3 == 1 ? Px{100, 200, 100} : Px{100, 100, 200};
    for (int x = 0; x < 6; ++x) ASSERT_EQ(RasterPixel(*rows, x, y), want) << x << ", " << y;
  }
  ExpectSamePixels(*Applied(*grey, CVideoEffect(5)), *grey);
  ExpectSamePixels(*Applied(*grey, CVideoEffect(-1)), *grey);
  // Pattern 2, row 1 is "2 0 1"; 128 and above saturate.
  auto bright = Applied(*UniformRaster(3, 3, 24, Grey(128)), CVideoEffect(2));
  EXPECT_EQ(RasterPixel(*bright, 0, 1), (Px{128, 128, 255}));
  EXPECT_EQ(RasterPixel(*bright, 1, 1), (Px{255, 128, 128}));
}

TEST(OverlayTest, ThroughTheControl) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(4, 4, PixelFormat24bppRGB, MakeARGB(255, 10, 20, 30)));
  // An OLE colour is 0x00BBGGRR: red here.
  Call(*ctrl, "Blind", {Variant::Short(0), Variant::Short(1), Variant::Short(100), Variant::Long(0x0000FF)});
  EXPECT_EQ(PixelAt(*ctrl->Image(), 2, 0), MakeARGB(255, 10, 20, 30));
  EXPECT_EQ(PixelAt(*ctrl->Image(), 2, 1), MakeARGB(255, 255, 0, 0));
  // An unknown video pattern still passes the image through the raster.
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(4, 4, PixelFormat8bppIndexed, MakeARGB(255, 10, 20, 30)));
  Call(*ctrl, "Video", {Variant::Short(5)});
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 1, 1), MakeARGB(255, 10, 20, 30));
  Call(*ctrl, "LensFlare", {Variant::Long(2), Variant::Long(2)});
  Call(*ctrl, "Halftone");
  const ARGB p = PixelAt(*ctrl->Image(), 1, 1);
  EXPECT_TRUE(p == MakeARGB(255, 0, 0, 0) || p == MakeARGB(255, 255, 255, 255));
}

}  // namespace
}  // namespace vellumark
