// Colour effects: HSL conversions, hue/saturation, balance, levels, tone.
#include "effects/color.h"

#include <gtest/gtest.h>

#include "platform/threads/parallel_rows.h"
#include "support/effect_fixtures.h"

namespace vellumark {
namespace {

Px Single(Px in, CImageEffect&& effect, int bpp = 24) {
  return RasterPixel(*Applied(*UniformRaster(1, 1, bpp, in), std::move(effect)), 0, 0);
}
Px Rgb3(int r, int g, int b) { return Px{uint8_t(b), uint8_t(g), uint8_t(r), 255}; }

TEST(Hsl, ConversionsFollowTheirConstants) {
  const Hsl orange = HslFromRgb(200, 100, 50);
  EXPECT_DOUBLE_EQ(orange.L, 250 * 0.00196078431372549);
  EXPECT_NEAR(orange.H, 1.0 / 18, 1e-12);
  EXPECT_EQ(HslFromRgb(7, 7, 7).S, 0.0);
  // Red wins a tie with blue: (G - B) / d / 6 + 1.
  EXPECT_NEAR(HslFromRgb(255, 0, 255).H, 5.0 / 6, 1e-12);
  EXPECT_EQ(RgbFromHsl(0.3, 0.0, 0.5), (Rgb{127, 127, 127}));
  EXPECT_EQ(HueToChannel(0.2, 0.8, 7.0), 0.2 + 0.6 * 1.0);  // wraps to 1
  EXPECT_EQ(HueToChannel(0.2, 0.8, -0.5), 0.2);             // wraps to 5.5
}

TEST(HueSaturation, ZeroSaturationGivesTruncatedLightness) {
  EXPECT_EQ(Single(Rgb3(200, 100, 50), CHueSaturationEffect(100, 0)), Rgb3(125, 125, 125));
  // A sum of 66 lands one below the halved sum.
  EXPECT_EQ(Single(Rgb3(60, 6, 30), CHueSaturationEffect(100, 0)), Rgb3(32, 32, 32));
  EXPECT_EQ(Single(Rgb3(60, 6, 30), CHueSaturationEffect(100, -50)), Rgb3(32, 32, 32));
}

// The row pass remembers colours it computed: an image of a few thousand
// colours repeated in random order (many slots shared by several colours)
// gives, pixel by pixel, what the conversion gives each pixel alone, on one
// thread and on four, for 24- and 32-bit rasters (alpha untouched).
TEST(HueSaturation, RememberedColoursGiveWhatEachPixelComputesAlone) {
  std::mt19937 random(5);
  std::vector<uint32_t> colours(3000);
  for (uint32_t& c : colours) c = random() & 0xFFFFFF;
  for (int bpp : {24, 32}) {
    auto raster = BlankRaster(211, 97, bpp);
    for (int y = 0; y < 97; ++y)
      for (int x = 0; x < 211; ++x) {
        const uint32_t c = colours[random() % colours.size()];
        SetPixel(*raster, x, y, Px{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(random())});
      }
    const CHueSaturationEffect reference(143, 61);
    for (int threads : {1, 4}) {
      const ThreadBudgetScope budget(threads);
      const auto result = Applied(*raster, CHueSaturationEffect(143, 61));
      for (int y = 0; y < 97; ++y)
        for (int x = 0; x < 211; ++x) {
          Px expected = RasterPixel(*raster, x, y);
          uint8_t bytes[3] = {expected.b, expected.g, expected.r};
          reference.Map(bytes);
          expected.b = bytes[0], expected.g = bytes[1], expected.r = bytes[2];
          ASSERT_EQ(RasterPixel(*result, x, y), expected) << bpp << " " << threads << " at " << x << "," << y;
        }
    }
  }
}

TEST(HueSaturation, HueShiftAndClampAndNearIdentity) {
  for (int hue : {200, 250, 32767}) {
    const Px cyan = Single(Rgb3(255, 0, 0), CHueSaturationEffect(hue, 100));
    EXPECT_EQ(cyan.r, 0) << hue;
    EXPECT_EQ(cyan.g, 255) << hue;
    EXPECT_GT(cyan.b, 250) << hue;
  }
  EXPECT_EQ(Single(Rgb3(255, 0, 0), CHueSaturationEffect(-7, 100)),
            Single(Rgb3(255, 0, 0), CHueSaturationEffect(0, 100)));
  EXPECT_EQ(Single(Rgb3(200, 100, 50), CHueSaturationEffect(100, 100)), Rgb3(200, 99, 49));
}

TEST(ColorBalance, MidtoneRedCurve) {
  auto out = Applied(*LevelRamp(32), CColorBalanceEffect(false, 1, 100, 0, 0));
  const std::pair<int, int> red[] = {{0, 0}, {64, 114}, {128, 194}, {192, 241}, {255, 254}};
  for (auto [in, want] : red) EXPECT_EQ(RasterPixel(*out, in, 0).r, want) << in;
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(RasterPixel(*out, v, 0).g, v);
    EXPECT_EQ(RasterPixel(*out, v, 0).b, v);
    EXPECT_EQ(RasterPixel(*out, v, 0).a, 255 - v);
  }
}

TEST(ColorBalance, CurvesPerRangeAndSign) {
  // Shadows with a negative amount use the falling curve: strongest at 0.
  auto shadows = Applied(*LevelRamp(24), CColorBalanceEffect(false, 0, 0, -100, 0));
  EXPECT_EQ(RasterPixel(*shadows, 0, 0).g, 0);
  EXPECT_EQ(RasterPixel(*shadows, 255, 0).g, 255 + Truncate(-100 * (1.075 - 1.0)));
  // Highlights with a positive amount use the rising curve.
  auto highlights = Applied(*LevelRamp(24), CColorBalanceEffect(false, 2, 0, 0, 100));
  EXPECT_EQ(RasterPixel(*highlights, 0, 0).b, 0 + Truncate(100 * (1.075 - 1.0)));
  EXPECT_EQ(RasterPixel(*highlights, 200, 0).b, 255);
  // Large amounts saturate.
  auto huge = Applied(*LevelRamp(24), CColorBalanceEffect(false, 1, 32767, -32768, 0));
  EXPECT_EQ(RasterPixel(*huge, 100, 0).r, 255);
  EXPECT_EQ(RasterPixel(*huge, 100, 0).g, 0);
}

TEST(ColorBalance, ZeroAmounts) {
  auto image = RandomRaster(9, 9, 32, 5);
  ExpectSamePixels(*Applied(*image, CColorBalanceEffect(false, 0, 0, 0, 0)), *image);
  EXPECT_EQ(Single(Rgb3(200, 100, 50), CColorBalanceEffect(true, 1, 0, 0, 0)), Rgb3(200, 99, 49));
  ExpectSameAlpha(*Applied(*image, CColorBalanceEffect(true, 2, 30, -20, 10)), *image);
}

TEST(ColorLevel, ExplicitRanges) {
  auto ramp = LevelRamp(32);
  ExpectSamePixels(*Applied(*ramp, CColorLevelEffect(false, 0, 255, 0)), *ramp);
  auto stretched = Applied(*ramp, CColorLevelEffect(false, 50, 200, 1));  // red only
  const std::pair<int, int> red[] = {{0, 0}, {50, 0}, {125, 128}, {200, 255}, {255, 255}};
  for (auto [in, want] : red) EXPECT_EQ(RasterPixel(*stretched, in, 0).r, want) << in;
  for (int v = 0; v < 256; ++v) EXPECT_EQ(RasterPixel(*stretched, v, 0).g, v);
  ExpectSameAlpha(*stretched, *ramp);

  auto threshold = Applied(*ramp, CColorLevelEffect(false, 128, 128, 3));  // blue only
  for (int v = 0; v < 256; ++v) EXPECT_EQ(RasterPixel(*threshold, v, 0).b, v <= 128 ? 0 : 255) << v;
  auto inverted = Applied(*ramp, CColorLevelEffect(false, 300, -4, 2));  // clamped to 255..0
  for (int v = 0; v < 256; ++v) EXPECT_EQ(RasterPixel(*inverted, v, 0).g, 255 - v) << v;
}

// Levels 10..209 with 5 pixels each out of 1000: the share below a level
// comes closest to 0.6 % at level 10 (0.5 %), so the low end is 11; the high
// end is 208 by symmetry.
TEST(ColorLevel, AutomaticRangeFromHistogram) {
  auto image = BlankRaster(1000, 1, 24);
  for (int x = 0; x < 1000; ++x) {
    const uint8_t v = static_cast<uint8_t>(10 + x / 5);  // levels 10..209, 5 pixels each
    SetPixel(*image, x, 0, {v, v, v, 255});
  }
  auto out = Applied(*image, CColorLevelEffect(true, 0, 0, 0));
  const auto map = [](int v) { return ClampByte(Round((v - 11) / double(208 - 11) * 255)); };
  for (int x = 0; x < 1000; x += 37) {
    const int v = 10 + x / 5;
    EXPECT_EQ(RasterPixel(*out, x, 0).r, map(v)) << v;
  }
}

TEST(ColorTone, DependsOnGreyOnlyAndKeepsBlackAndWhite) {
  for (uint32_t tone : {0x0000FFu, 0x80FF20u, 0x777777u, 0xFF123456u}) {
    EXPECT_EQ(Single(Rgb3(255, 255, 255), CColorToneEffect(tone)), Rgb3(255, 255, 255)) << tone;
    EXPECT_EQ(Single(Rgb3(0, 0, 0), CColorToneEffect(tone)), Rgb3(0, 0, 0)) << tone;
    // Same grey level (30 R + 59 G + 11 B) / 100 = 100, different colours.
    EXPECT_EQ(Single(Rgb3(100, 100, 100), CColorToneEffect(tone)), Single(Rgb3(0, 169, 4), CColorToneEffect(tone)));
  }
  const Px blueish = Single(Rgb3(128, 128, 128), CColorToneEffect(0xFF0000));  // blue tone
  EXPECT_GT(blueish.b, blueish.r);
  EXPECT_EQ(Single(Rgb3(9, 80, 200), CColorToneEffect(0xFF0000), 32).a, 255);
}

// ---- Through the automation interface ----

TEST(ColorMethods, BadTypesLeaveEverythingAlone) {
  auto ctrl = ControlWithGradient();
  for (int type : {3, -1}) {
    const CallOutcome o = Observe(*ctrl, "ColorBalance", {B(false), S(type), S(50), S(0), S(0)});
    EXPECT_FALSE(o.replaced || o.repainted) << type;
  }
  for (int type : {4, -1}) {
    const CallOutcome o = Observe(*ctrl, "ColorLevel", {B(false), S(50), S(200), S(type)});
    EXPECT_FALSE(o.replaced || o.repainted) << type;
  }
  EXPECT_TRUE(Observe(*ctrl, "ColorLevel", {B(true), S(0), S(0), S(3)}).replaced);
}

TEST(ColorMethods, ApplyThroughDispatch) {
  auto ctrl = MakeControl(50, 50);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(5, 5, PixelFormat32bppARGB, MakeARGB(77, 200, 100, 50)));
  Call(*ctrl, "HueSaturation", {S(100), S(-20)});  // saturation acts as 0
  EXPECT_EQ(PixelAt(*ctrl->Image(), 1, 1), MakeARGB(77, 125, 125, 125));

  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(5, 5, PixelFormat24bppRGB, MakeARGB(255, 255, 255, 255)));
  Call(*ctrl, "ColorTone", {Variant::Long(0x7F10E0)});
  EXPECT_EQ(PixelAt(*ctrl->Image(), 4, 4), MakeARGB(255, 255, 255, 255));

  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(5, 5, PixelFormat24bppRGB, MakeARGB(255, 64, 64, 64)));
  Call(*ctrl, "ColorBalance", {B(false), S(1), S(100), S(0), S(0)});
  EXPECT_EQ(PixelAt(*ctrl->Image(), 0, 0), MakeARGB(255, 114, 64, 64));
  Call(*ctrl, "ColorLevel", {B(false), S(64), S(64), S(0)});  // threshold: 64 and below become 0
  EXPECT_EQ(PixelAt(*ctrl->Image(), 0, 0), MakeARGB(255, 255, 0, 0));
}

}  // namespace
}  // namespace vellumark
