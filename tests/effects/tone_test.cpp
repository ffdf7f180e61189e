// Tone effects: level mappings and the automatic stretches.
#include "effects/tone.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/effect_fixtures.h"

namespace vellumark {
namespace {

using EffectFactory = std::function<std::unique_ptr<CImageEffect>()>;

template <class E, class... A>
EffectFactory Make(A... args) {
  // Arguments are captured by value, so the factory can outlive the call and build a new,
  // independent effect each time it is invoked.
  return [=] { return std::make_unique<E>(args...); };
}

// One row of the table. The factory is kept instead of an effect because each bit depth runs a
// fresh instance, so nothing an effect stores can pass from one run to the next.
struct LevelCase {
  const char* name;
  EffectFactory make;
  std::map<int, int> levels;  // input level -> output level
  // Every other level: -1 unchecked, 0 unchanged.
  int others = -1;
};

// Runs the effect on the 256-level ramp at 24 and 32 bits: the listed levels
// map as given, and alpha never changes.
TEST(ToneLevels, MapAsSpecifiedAndKeepAlpha) {
  // Where the numbers come from: Posterize(4) rounds to the nearest of four levels 85 apart, so 42
  // * 3 / 255 = 0.49 goes to 0 and 43 * 3 / 255 = 0.51 to 85. Gamma(2) raises v / 255 to the power
  // 1 / 2, which takes 64 to 127.7, rounded to 128. Brightness with -100 subtracts v * 100 / 200
  // truncated, so 255 loses 127 and 1 loses nothing.
  const LevelCase cases[] = {
      {"Solarize(0) inverts", Make<CSolarizeEffect>(0), {{0, 255}, {1, 254}, {128, 127}, {255, 0}}},
      {"Solarize(255) changes only 255", Make<CSolarizeEffect>(255), {{255, 0}}, 0},
      {"Solarize(-5) acts as 0", Make<CSolarizeEffect>(-5), {{0, 255}, {200, 55}}},
      {"Solarize(300) acts as 255", Make<CSolarizeEffect>(300), {{255, 0}}, 0},
      {"Posterize(2)", Make<CPosterizeEffect>(2), {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
      {"Posterize(-3) acts as 2", Make<CPosterizeEffect>(-3), {{127, 0}, {128, 255}}},
      {"Posterize(4)",
       Make<CPosterizeEffect>(4),
       {{0, 0}, {42, 0}, {43, 85}, {127, 85}, {128, 170}, {212, 170}, {213, 255}, {255, 255}}},
      {"Posterize(256) is identity", Make<CPosterizeEffect>(256), {}, 0},
      {"Brightness(100)", Make<CBrightnessEffect>(7, 0), {}, 0},
      {"Brightness(200)", Make<CBrightnessEffect>(7, 100), {{0, 127}, {100, 177}, {255, 255}}},
      {"Brightness(0)", Make<CBrightnessEffect>(7, -100), {{255, 128}, {2, 1}, {1, 1}, {0, 0}}},
      {"Contrast(0)", Make<CContrastEffect>(7, -100), {{0, 127}, {100, 127}, {255, 127}}},
      {"Contrast(200)",
       Make<CContrastEffect>(7, 100),
       {{0, 0}, {122, 0}, {123, 1}, {127, 77}, {128, 177}, {133, 254}, {200, 255}, {255, 255}}},
      {"Gamma(1)", Make<CGammaEffect>(7, 1.0), {}, 0},
      {"Gamma(2)", Make<CGammaEffect>(7, 2.0), {{1, 16}, {64, 128}, {128, 181}}},
      {"Gamma(0.5)", Make<CGammaEffect>(7, 0.5), {{64, 16}, {128, 64}}},
      {"Gamma(0)", Make<CGammaEffect>(7, 0.0), {{0, 0}, {128, 0}, {255, 0}}},
      {"Gamma(-1)", Make<CGammaEffect>(7, -1.0), {{255, 0}}},
  };
  for (const LevelCase& c : cases) {
    for (int bpp : {24, 32}) {
      auto ramp = LevelRamp(bpp);
      auto effect = c.make();
      // The effect runs on a copy because the untouched ramp is needed for the alpha comparison
      // afterwards.
      auto out = CopyOf(*ramp);
      out->RunEffect(*effect, nullptr);
      for (int v = 0; v < 256; ++v) {
        const Px p = RasterPixel(*out, v, 0);
        const auto listed = c.levels.find(v);
        // A listed level wins, then the identity if others is 0, and -1 skips the level. For
        // Solarize(255), level 255 wants 0 and level 100 wants 100; for Solarize(0), level 100 is
        // not checked.
        const int want = listed != c.levels.end() ? listed->second : c.others == 0 ? v : -1;
        if (want >= 0) {
          EXPECT_EQ(p.b, want) << c.name << " level " << v << " bpp " << bpp;
          // The expected pixel is built from the result's own blue and alpha, so this only tests
          // that green and red equal blue; alpha is compared separately below.
          EXPECT_EQ(p, (Px{p.b, p.b, p.b, p.a})) << c.name << " channels differ at " << v;
        }
      }
      ExpectSameAlpha(*out, *ramp);
    }
  }
}

// The neutral setting may lose one level but not gain one. Level 0 has no lower neighbour, so it
// must stay 0.
TEST(ToneLevels, ContrastNeutralNeverRaisesALevel) {
  auto out = Applied(*LevelRamp(24), CContrastEffect(7, 0));
  for (int v = 0; v < 256; ++v) {
    const int got = RasterPixel(*out, v, 0).r;
    EXPECT_TRUE(got == v || got == v - 1) << v << " -> " << got;
  }
}

TEST(ToneLevels, ChannelMaskSelectsChannels) {
  // Type 0 selects all three channels, 1 to 3 select one bit each (red 1, green 2, blue 4), and
  // types outside 0..3 give -1.
  EXPECT_EQ(ChannelMaskForType(0), 7);
  EXPECT_EQ(ChannelMaskForType(1), 1);
  EXPECT_EQ(ChannelMaskForType(2), 2);
  EXPECT_EQ(ChannelMaskForType(3), 4);
  EXPECT_EQ(ChannelMaskForType(4), -1);
  EXPECT_EQ(ChannelMaskForType(-1), -1);
  // Px lists blue, green, red, alpha, so red is the 30. The distinct values show which channel an
  // effect touched.
  const Px in{10, 20, 30, 40};
  auto red = Applied(*UniformRaster(2, 2, 32, in), CBrightnessEffect(1, 50));
  // A positive amount moves the channel towards 255 by amount / 200 of the remaining distance: 225
  // * 50 / 200 truncates to 56, so red becomes 86.
  ExpectAllPixels(*red, {10, 20, 30 + 225 * 50 / 200, 40});
  auto green = Applied(*UniformRaster(2, 2, 32, in), CGammaEffect(2, 0.0));
  ExpectAllPixels(*green, {10, 0, 30, 40});
  auto blue = Applied(*UniformRaster(2, 2, 24, in), CContrastEffect(4, -100));
  // The 24-bit raster stores no alpha, so it reads as 255 although the input pixel had 40.
  ExpectAllPixels(*blue, {127, 20, 30, 255});
}

TEST(AutoContrast, StretchesEachChannelToItsExtremes) {
  auto r = BlankRaster(3, 2, 32);
  // Red spans 50..200, green 0..255 (unchanged), blue is constant 77.
  SetPixel(*r, 0, 0, {77, 0, 50, 1});
  // Every pixel gets its own alpha, so the checks below show both that alpha is kept and that it
  // does not affect the stretch.
  SetPixel(*r, 1, 0, {77, 255, 125, 2});
  SetPixel(*r, 2, 0, {77, 100, 200, 3});
  SetPixel(*r, 0, 1, {77, 30, 60, 4});
  SetPixel(*r, 1, 1, {77, 40, 70, 5});
  SetPixel(*r, 2, 1, {77, 50, 80, 6});
  auto out = Applied(*r, CAutoContrastEffect());
  // Each channel maps by (v - min) * 255 / (max - min). Blue has max equal to min, which would
  // divide by zero, so a constant channel must stay as it is.
  EXPECT_EQ(RasterPixel(*out, 0, 0), (Px{77, 0, 0, 1}));
  // Red 125 becomes 75 * 255 / 150 = 127.5, truncated to 127.
  EXPECT_EQ(RasterPixel(*out, 1, 0), (Px{77, 255, 127, 2}));
  EXPECT_EQ(RasterPixel(*out, 2, 0), (Px{77, 100, 255, 3}));
  EXPECT_EQ(RasterPixel(*out, 0, 1), (Px{77, 30, 10 * 255 / 150, 4}));
  EXPECT_EQ(RasterPixel(*out, 2, 1), (Px{77, 50, 30 * 255 / 150, 6}));
}

TEST(AutoColorEnhance, GreyImagesStayAndChromaStretchesToFullRange) {
  // Copying green into all channels makes every chroma 0. The chroma range is then empty, and the
  // effect must leave the image alone instead of dividing by it.
  auto grey = RandomRaster(7, 5, 24, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint8_t v = RasterPixel(*grey, x, y).g;
      SetPixel(*grey, x, y, {v, v, v, 255});
    }
  ExpectSamePixels(*Applied(*grey, CAutoColorEnhanceEffect()), *grey);

  // Pure red has the highest chroma and keeps it; pale red the lowest and
  // loses it all.
  auto reds = BlankRaster(2, 2, 32);
  SetPixel(*reds, 0, 0, {0, 0, 255, 9});
  SetPixel(*reds, 1, 0, {200, 200, 255, 8});
  SetPixel(*reds, 0, 1, {200, 200, 255, 7});
  SetPixel(*reds, 1, 1, {0, 0, 255, 6});
  // The chromas are 255 and 55, so the stretch sends 55 to 0 and leaves 255 alone. Losing all
  // chroma while the largest channel stays 255 turns the pale red white.
  auto out = Applied(*reds, CAutoColorEnhanceEffect());
  EXPECT_EQ(RasterPixel(*out, 0, 0), (Px{0, 0, 255, 9}));
  EXPECT_EQ(RasterPixel(*out, 1, 0), (Px{255, 255, 255, 8}));
  EXPECT_EQ(RasterPixel(*out, 0, 1), (Px{255, 255, 255, 7}));
  EXPECT_EQ(RasterPixel(*out, 1, 1), (Px{0, 0, 255, 6}));
}

// Between the extremes the chroma moves linearly while the hue and the
// largest channel stay: an orange at half the range keeps red 255.
TEST(AutoColorEnhance, KeepsHueAndLargestChannel) {
  auto r = BlankRaster(3, 1, 24);
  SetPixel(*r, 0, 0, {128, 128, 128, 255});  // chroma 0
  SetPixel(*r, 1, 0, {0, 128, 255, 255});    // chroma 255, orange
  SetPixel(*r, 2, 0, {155, 205, 255, 255});  // chroma 100, orange-ish
  // The grey and the full orange already span chroma 0..255, so the stretch changes nothing:
  // chroma 100 stays 100, and the smallest channel stays 255 - 100 = 155.
  auto out = Applied(*r, CAutoColorEnhanceEffect());
  EXPECT_EQ(RasterPixel(*out, 0, 0), (Px{128, 128, 128, 255}));
  EXPECT_EQ(RasterPixel(*out, 1, 0), (Px{0, 128, 255, 255}));
  const Px p = RasterPixel(*out, 2, 0);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.b, 155);  // chroma 100 of 255 keeps its place in a 0..255 range
}

// ---- Through the automation interface ----

TEST(ToneMethods, ApplyThroughDispatchWithClampedArguments) {
  auto ctrl = ControlWithGradient();
  Call(*ctrl, "Solarize", {S(-5)});  // acts as 0: every channel inverted
  // XOR with 0xFF equals 255 - v for a byte, and the zero top byte of the mask leaves alpha out of
  // the inversion.
  EXPECT_EQ(PixelAt(*ctrl->Image(), 5, 3), GradientPixel(5, 3) ^ 0x00FFFFFF);
  // Inverting twice restores the gradient, which the Brightness check below relies on as its
  // starting point.
  Call(*ctrl, "Solarize", {S(0)});
  EXPECT_EQ(PixelAt(*ctrl->Image(), 5, 3), GradientPixel(5, 3));

  // The method's 100 is neutral, so 150 is an amount of 50; the second argument is the channel
  // type, here red.
  Call(*ctrl, "Brightness", {S(150), S(1)});  // red only
  const ARGB p = PixelAt(*ctrl->Image(), 4, 2), q = GradientPixel(4, 2);
  const int red = (q >> 16) & 0xFF;
  EXPECT_EQ((p >> 16) & 0xFF, uint32_t(red + (255 - red) * 50 / 200));
  // The low 16 bits hold green and blue, which a red-only call must not change.
  EXPECT_EQ(p & 0xFFFF, q & 0xFFFF);

  Call(*ctrl, "Gamma", {Variant::Double(0.0), S(2)});  // green to 0
  EXPECT_EQ((PixelAt(*ctrl->Image(), 7, 7) >> 8) & 0xFF, 0u);
  Call(*ctrl, "Posterize", {S(1)});  // acts as 2
  // The calls build on each other, so this row already carries the earlier edits. After two-level
  // posterizing, each colour channel must still be 0 or 255; the shifts leave alpha out.
  for (int x = 0; x < 12; ++x) {
    const ARGB c = PixelAt(*ctrl->Image(), x, 5);
    for (int shift : {0, 8, 16}) EXPECT_TRUE(((c >> shift) & 0xFF) == 0 || ((c >> shift) & 0xFF) == 255);
  }
}

TEST(ToneMethods, BadTypeLeavesImageViewAndHistoryAlone) {
  auto ctrl = ControlWithGradient();
  for (const char* method : {"Brightness", "Contrast"})
    for (int type : {4, -1}) {
      // 150 would visibly change the image with a valid type, so an unchanged image can only be
      // due to the type being refused.
      const CallOutcome o = Observe(*ctrl, method, {S(150), S(type)});
      EXPECT_FALSE(o.replaced) << method << " " << type;
      EXPECT_FALSE(o.repainted) << method << " " << type;
    }
  EXPECT_FALSE(Observe(*ctrl, "Gamma", {Variant::Double(2.0), S(9)}).replaced);
  // The counterpart with a valid type shows that Observe does report a replaced image and a
  // repaint, so the negative checks above mean something.
  const CallOutcome applied = Observe(*ctrl, "Contrast", {S(150), S(3)});
  EXPECT_TRUE(applied.replaced);
  EXPECT_TRUE(applied.repainted);
}

TEST(ToneMethods, NoImageDoesNothing) {
  auto ctrl = MakeControl(50, 50);
  for (const char* method : {"AutoContrast", "AutoColorEnhance"}) {
    // With nothing loaded, the call must neither create an image nor cause a repaint.
    const CallOutcome o = Observe(*ctrl, method, {});
    EXPECT_FALSE(ctrl->Image());
    EXPECT_FALSE(o.repainted);
  }
  Observe(*ctrl, "Solarize", {S(3)});
  EXPECT_FALSE(ctrl->Image());
}

// Deep formats are narrowed before the effect instead of being dropped;
// 32-bit results keep their alpha.
TEST(ToneMethods, DeepAndAlphaFormatsSurvive) {
  struct Case {
    PixelFormat in, out;
  };
  // Formats without alpha end at 24 bits, including the grey and indexed ones, while those with
  // alpha end at 32-bit ARGB.
  for (Case c : {Case{PixelFormat48bppRGB, PixelFormat24bppRGB}, Case{PixelFormat16bppGrayScale, PixelFormat24bppRGB},
                 Case{PixelFormat64bppARGB, PixelFormat32bppARGB}, Case{PixelFormat32bppARGB, PixelFormat32bppARGB},
                 Case{PixelFormat8bppIndexed, PixelFormat24bppRGB}}) {
    auto ctrl = MakeControl(50, 50);
    CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(6, 4, c.in, MakeARGB(120, 40, 40, 40)));
    // Taken from the installed image, so the comparisons start from what the source format
    // actually stored.
    const ARGB before = PixelAt(*ctrl->Image(), 2, 2);
    Call(*ctrl, "Brightness", {S(200), S(0)});
    ASSERT_TRUE(ctrl->Image()) << PixelFormatName(c.in);
    EXPECT_EQ(ctrl->Image()->GetPixelFormat(), c.out) << PixelFormatName(c.in);
    const ARGB after = PixelAt(*ctrl->Image(), 2, 2);
    if (IsAlphaPixelFormat(c.out)) {
      EXPECT_EQ(after >> 24, before >> 24) << PixelFormatName(c.in);
    }
    // Brightness 200 moves a level halfway to 255, about 40 to 147, so a brighter blue proves that
    // the effect ran and the format was not merely converted.
    EXPECT_GT(after & 0xFF, before & 0xFF) << PixelFormatName(c.in);
  }
}

}  // namespace
}  // namespace vellumark
