// Text burnt into the image: placement, size, colour, styles, rotation and
// the 24-bit copy for formats that cannot be drawn on.
#include "text/text_drawing.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixtures.h"
#include "support/tolerance.h"

namespace vellumark {
namespace {

constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kBlack = 0xFF000000;

struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return right < 0; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

int Distance(ARGB a, ARGB b) {
  int d = 0;
  for (int shift = 0; shift < 32; shift += 8)
    d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

// Pixels that differ from `background` by more than `threshold` in a channel.
InkBox Ink(const Bitmap& image, ARGB background, int threshold = 64, bool (*keep)(ARGB) = nullptr) {
  InkBox box;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const ARGB p = PixelAt(image, x, y);
      if (Distance(p, background) <= threshold || (keep && !keep(p))) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    }
  return box;
}

int CountPixels(const Bitmap& image, ARGB colour) {
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) n += PixelAt(image, x, y) == colour;
  return n;
}

bool Reddish(ARGB p) { return ((p >> 16) & 0xFF) > 200 && (p & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60; }
bool Bluish(ARGB p) { return (p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60; }

void ExpectNear(const InkBox& actual, const InkBox& expected, const char* what) {
  EXPECT_NEAR(actual.left, expected.left, kTextEdgeTolerance) << what;
  EXPECT_NEAR(actual.top, expected.top, kTextEdgeTolerance) << what;
  EXPECT_NEAR(actual.right, expected.right, kTextEdgeTolerance) << what;
  EXPECT_NEAR(actual.bottom, expected.bottom, kTextEdgeTolerance) << what;
}

class TextDrawing : public ::testing::Test {
 protected:
  // A fresh control holding a filled image, with the given text size.
  void Reset(int w, int h, ARGB fill, int16_t size = 20, PixelFormat format = PixelFormat24bppRGB) {
    ctrl = MakeControl(64, 64);
    ctrl->SetTextSize(size);
    ctrl->SetTextColor(0x000000);
    CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(w, h, format, fill));
  }
  const Bitmap& Image() { return *ctrl->Image(); }
  // The ink box of `text` drawn plainly at (x, y) on a fresh white image.
  InkBox PlainInk(int16_t x, int16_t y, const std::string& text, int16_t size = 20, int w = 160, int h = 120) {
    Reset(w, h, kWhite, size);
    ctrl->DrawText(x, y, text);
    return Ink(Image(), kWhite);
  }
  std::unique_ptr<CVellumarkCtrl> ctrl;
};

TEST(TextHelpers, StyleColourAndAngle) {
  EXPECT_EQ(TextFontStyle(false, false), 0);
  EXPECT_EQ(TextFontStyle(true, false), 1);
  EXPECT_EQ(TextFontStyle(false, true), 2);
  EXPECT_EQ(TextFontStyle(true, true), 3);
  EXPECT_EQ(TextArgb(0x000000FF), 0xFFFF0000u);
  EXPECT_EQ(TextArgb(0x80123456), 0xFF563412u) << "the high byte is ignored";
  EXPECT_EQ(TextRotationAngle(90, false), 270.0f);
  EXPECT_EQ(TextRotationAngle(0, false), 360.0f);
  EXPECT_EQ(TextRotationAngle(30, true), 30.0f);
}

TEST_F(TextDrawing, TextLandsAtItsLayoutPointInTextColour) {
  Reset(120, 60, kWhite);
  ctrl->SetTextColor(0x000000FF);  // OLE red
  Call(*ctrl, "DrawText", {Variant::Short(10), Variant::Short(5), Variant::String("H")});
  const InkBox box = Ink(Image(), kWhite);
  ASSERT_FALSE(box.Empty());
  // The layout box starts at (10, 5): the H sits a little right of it (side
  // bearing) and below it (ascent above the cap height).
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.left, 10 + 4);
  EXPECT_GE(box.top, 5);
  EXPECT_LE(box.top, 5 + 8);
  EXPECT_GT(CountPixels(Image(), 0xFFFF0000), 10) << "stems are pure red";
  EXPECT_EQ(Image().GetPixelFormat(), PixelFormat24bppRGB);

  ctrl->SetTextColor(0x800000FF);  // a system-colour reference draws its low bytes
  Reset(120, 60, kWhite);
  ctrl->SetTextColor(0x800000FF);
  ctrl->DrawText(10, 5, "H");
  EXPECT_GT(CountPixels(Image(), 0xFFFF0000), 10);
}

TEST_F(TextDrawing, EmSizeIsInPixelsWhateverTheResolution) {
  // Liberation Sans (standing in for Arial) has caps 0.69 em high.
  for (int16_t size : {10, 40}) {
    for (float dpi : {72.0f, 300.0f}) {
      Reset(200, 100, kWhite, size);
      ctrl->Image()->SetResolution(dpi, dpi);
      ctrl->DrawText(5, 5, "H");
      const InkBox box = Ink(Image(), kWhite, 100);
      EXPECT_NEAR(box.Height(), 0.69 * size, 1 + kTextMetricTolerance * size) << size << " px at " << dpi << " dpi";
    }
  }
}

TEST_F(TextDrawing, BoldWidensAndItalicSlants) {
  const InkBox regular = PlainInk(10, 10, "l", 40);
  ctrl->SetTextBold(true);
  ctrl->DrawText(60, 10, "l");
  const InkBox bold = Ink(Image(), kWhite);  // both l's; the bold one is on the right
  EXPECT_GT(bold.right - 60, regular.right - 10 + 1) << "bold stem is wider";

  Reset(160, 120, kWhite, 40);
  ctrl->SetTextItalic(true);
  ctrl->DrawText(10, 10, "l");
  const InkBox italic = Ink(Image(), kWhite);
  // Find the ink at the top and bottom rows of the slanted stem.
  auto firstInk = [&](int y) {
    for (int x = 0; x < Image().GetWidth(); ++x)
      if (Distance(PixelAt(Image(), x, y), kWhite) > 64) return x;
    return -1;
  };
  EXPECT_GT(firstInk(italic.top + 1), firstInk(italic.bottom - 1) + 3) << "italic leans right";
}

TEST_F(TextDrawing, WatermarkDrawsDarkAtThePointAndLightOnePixelFurther) {
  const InkBox plain = PlainInk(20, 10, "W", 30);
  // On white only the dark copy shows, where plain text would be.
  Reset(160, 120, kWhite, 30);
  ctrl->DrawWaterMarkText(20, 10, "W");
  ExpectNear(Ink(Image(), kWhite, 40), plain, "dark copy on white");
  // On black only the light copy shows, one pixel right and down.
  Reset(160, 120, kBlack, 30);
  ctrl->DrawWaterMarkText(20, 10, "W");
  const InkBox light = Ink(Image(), kBlack, 40);
  ExpectNear(light, InkBox{plain.left + 1, plain.top + 1, plain.right + 1, plain.bottom + 1}, "light copy on black");
  // Both copies are translucent (alpha 153): nothing is pure black or white.
  EXPECT_EQ(CountPixels(Image(), kWhite), 0);
}

TEST_F(TextDrawing, ShadowLiesOnePixelBehindTheText) {
  const InkBox plain = PlainInk(20, 10, "H", 30);
  Reset(160, 120, kWhite, 30);
  ctrl->SetTextColor(0x000000FF);                 // red text
  ctrl->DrawShadowText(20, 10, "H", 0x00FF0000);  // blue shadow
  const InkBox red = Ink(Image(), kWhite, 64, Reddish);
  const InkBox blue = Ink(Image(), kWhite, 64, Bluish);
  ExpectNear(red, plain, "text on top");
  EXPECT_NEAR(blue.right, plain.right + 1, kTextEdgeTolerance);
  EXPECT_NEAR(blue.bottom, plain.bottom + 1, kTextEdgeTolerance);
  EXPECT_GT(CountPixels(Image(), 0xFFFF0000), 10) << "the text is opaque";
}

// Colours met along the middle row of the H's upper half, left stem only.
std::vector<ARGB> StemRow(const Bitmap& image, const InkBox& box) {
  std::vector<ARGB> row;
  const int y = box.top + box.Height() / 4;
  for (int x = box.left - 1; x < box.left + box.Width() / 3; ++x) row.push_back(PixelAt(image, x, y));
  return row;
}

TEST_F(TextDrawing, OutlineStrokesTheGlyphEdgesAndFillOutlineFillsThem) {
  Reset(200, 140, kWhite, 100);
  ctrl->DrawOutlineText(10, 0, "H");
  const InkBox box = Ink(Image(), kWhite);
  ASSERT_FALSE(box.Empty());
  std::vector<ARGB> row = StemRow(Image(), box);
  // white margin, edge, untouched stem interior, edge
  EXPECT_EQ(row.front(), kWhite);
  EXPECT_TRUE(std::count(row.begin(), row.end(), kBlack) >= 2);
  const auto firstBlack = std::find(row.begin(), row.end(), kBlack);
  EXPECT_NE(std::find(firstBlack, row.end(), kWhite), row.end()) << "the interior stays as it was";

  Reset(200, 140, kWhite, 100);
  ctrl->SetTextColor(0x00000000);
  ctrl->DrawFillOutlineText(10, 0, "H", 0x0000FF00);  // green fill
  row = StemRow(Image(), Ink(Image(), kWhite));
  EXPECT_NE(std::find(row.begin(), row.end(), 0xFF00FF00), row.end()) << "filled inside";
  EXPECT_NE(std::find(row.begin(), row.end(), kBlack), row.end()) << "outlined";
}

// Outlines are laid out unbounded: text far from the image origin keeps all
// its glyphs, like plain text at the same place.
TEST_F(TextDrawing, OutlineTextFarFromTheOriginIsWhole) {
  const InkBox plain = PlainInk(600, 400, "Wide outline", 30, 900, 500);
  ASSERT_FALSE(plain.Empty());
  for (bool filled : {false, true}) {
    Reset(900, 500, kWhite, 30);
    filled ? ctrl->DrawFillOutlineText(600, 400, "Wide outline", 0x000000FF)
           : ctrl->DrawOutlineText(600, 400, "Wide outline");
    // The pen reaches a pixel beyond the (unhinted) glyph edges.
    const InkBox outline = Ink(Image(), kWhite);
    const char* what = filled ? "DrawFillOutlineText" : "DrawOutlineText";
    EXPECT_NEAR(outline.left, plain.left, 2) << what;
    EXPECT_NEAR(outline.right, plain.right, 2) << what;
    EXPECT_NEAR(outline.top, plain.top, 2) << what;
    EXPECT_NEAR(outline.bottom, plain.bottom, 2) << what;
  }
}

TEST_F(TextDrawing, RotationTurnsAboutTheLayoutPoint) {
  const int16_t cx = 80, cy = 80;
  const InkBox plain = PlainInk(cx, cy, "Hi", 24, 160, 160);
  struct Turn {
    int16_t degree;
    bool clockwise;
    InkBox expected;
  };
  const Turn turns[] = {
      // 90 clockwise: (x, y) -> (cx - (y - cy), cy + (x - cx)).
      {90, true, {cx - (plain.bottom - cy), cy + (plain.left - cx), cx - (plain.top - cy), cy + (plain.right - cx)}},
      // 90 counter-clockwise is 270 clockwise: (x, y) -> (cx + (y - cy), cy - (x - cx)).
      {90, false, {cx + (plain.top - cy), cy - (plain.right - cx), cx + (plain.bottom - cy), cy - (plain.left - cx)}},
      {0, false, plain},
      {180, true, {2 * cx - plain.right, 2 * cy - plain.bottom, 2 * cx - plain.left, 2 * cy - plain.top}},
  };
  for (const Turn& t : turns) {
    Reset(160, 160, kWhite, 24);
    Call(*ctrl, "DrawRotateText",
         {Variant::Short(cx), Variant::Short(cy), Variant::String("Hi"), Variant::Short(t.degree),
          Variant::Bool(t.clockwise)});
    ExpectNear(Ink(Image(), kWhite), t.expected, t.clockwise ? "clockwise" : "counter-clockwise");
  }
}

TEST_F(TextDrawing, UnknownFontDrawsNothing) {
  for (const char* font : {"NoSuchFontAnywhere", "Verdana", ""}) {
    Reset(100, 50, kWhite);
    ctrl->SetTextFont(font);
    ctrl->DrawText(5, 5, "H");
    ctrl->DrawOutlineText(5, 5, "H");
    EXPECT_TRUE(Ink(Image(), kWhite, 0).Empty()) << font;
  }
  Reset(100, 50, kWhite);
  ctrl->SetTextFont("Times New Roman");  // metric-compatible alias
  ctrl->DrawText(5, 5, "H");
  EXPECT_FALSE(Ink(Image(), kWhite).Empty());
}

TEST_F(TextDrawing, PaletteImagesBecomeTwentyFourBitOthersKeepTheirFormat) {
  const PixelFormat formats[] = {PixelFormat8bppIndexed, PixelFormat1bppIndexed, PixelFormat24bppRGB,
                                 PixelFormat32bppARGB};
  for (PixelFormat format : formats) {
    Reset(80, 40, kWhite, 20, format);
    ctrl->DrawText(5, 5, "H");
    EXPECT_EQ(Image().GetPixelFormat(), IsIndexedPixelFormat(format) ? PixelFormat24bppRGB : format)
        << PixelFormatName(format);
    EXPECT_FALSE(Ink(Image(), kWhite).Empty()) << PixelFormatName(format);
  }
  // Even when the font is unknown the copy replaces the palette image.
  Reset(80, 40, kWhite, 20, PixelFormat8bppIndexed);
  ctrl->SetTextFont("NoSuchFontAnywhere");
  ctrl->DrawText(5, 5, "H");
  EXPECT_EQ(Image().GetPixelFormat(), PixelFormat24bppRGB);
}

TEST_F(TextDrawing, WithoutImageNothingHappens) {
  ctrl = MakeControl(64, 64);
  Call(*ctrl, "DrawText", {Variant::Short(1), Variant::Short(1), Variant::String("x")});
  Call(*ctrl, "DrawShadowText", {Variant::Long(1), Variant::Long(1), Variant::String("x"), Variant::Long(255)});
  EXPECT_EQ(ctrl->Image(), nullptr);
  CtrlTestAccess::InstallImage(*ctrl, Bitmap::Invalid());
  ctrl->DrawFillOutlineText(1, 1, "x", 0);
  ctrl->DrawRotateText(1, 1, "x", 45, true);
  EXPECT_FALSE(ctrl->Image()->IsValid());
}

TEST_F(TextDrawing, TextEndsAtItsFirstNul) {
  for (bool outline : {false, true}) {
    auto draw = [&](const std::string& text) {
      Reset(160, 60, kWhite);
      outline ? ctrl->DrawOutlineText(10, 10, text) : ctrl->DrawText(10, 10, text);
      return Ink(Image(), kWhite);
    };
    const InkBox expected = draw("H");
    ASSERT_FALSE(expected.Empty());
    EXPECT_EQ(draw(std::string("H\0HHH", 5)).right, expected.right) << (outline ? "outline" : "plain");
  }
}

TEST_F(TextDrawing, OddTextIsDrawnSafely) {
  Reset(100, 60, kWhite);
  ctrl->DrawText(5, 5, "");
  EXPECT_TRUE(Ink(Image(), kWhite, 0).Empty());
  ctrl->DrawText(-50, -50, "far away");
  ctrl->DrawText(5, 5, std::string("\xff\xfe bad bytes"));
  ctrl->DrawOutlineText(5, 5, std::string("\xc3", 1));
  ctrl->SetTextSize(0);
  ctrl->DrawText(5, 30, "zero");
  ctrl->SetTextSize(-5);
  ctrl->DrawFillOutlineText(5, 30, "negative", 0);
  SUCCEED();
}

}  // namespace
}  // namespace vellumark
