// Colour adjustments through image attributes: the per-format copy, skip
// and direct rules, the matrices' results, recolouring and the conversion to
// black and white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/drawing/graphics.h"
#include "support/editing.h"

namespace vellumark {
namespace {

// Checks the colour adjustments from the outside: a control is loaded with a small synthetic
// bitmap, a method is called by name, and the resulting pixels, pixel format and undo count are
// compared with expected ones. The address of the bitmap object serves as a further sign, since an
// unchanged address after a skipped call shows that the image was not replaced. Results of matrix
// arithmetic are compared through Near, which allows for rounding, while recolouring, black and
// white and the row-by-row mapping must match exactly.
std::unique_ptr<CVellumarkCtrl> Loaded(std::unique_ptr<Bitmap> image) {
  return LoadedControl(std::move(image), 100, 100);
}

ARGB Solid(uint8_t r, uint8_t g, uint8_t b) { return MakeARGB(255, r, g, b); }

// Every channel of `actual` within one level of `expected`.
::testing::AssertionResult Near(ARGB actual, ARGB expected) {
  // Alpha is compared like the colours. Each byte becomes a signed int before the subtraction, so
  // that 0x10 less 0x11 is -1 and not a huge unsigned number.
  for (int shift : {0, 8, 16, 24})
    if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 1)
      return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
  return ::testing::AssertionSuccess();
}

// A call whose argument should leave the colours alone. The table below serves three tests: opaque
// pixels in many formats, semi-transparent pixels, and a control without an image.
struct Neutral {
  const char* method;
  Variant argument;
  bool skipsLowDepth;  // 1-bit, 4-bit and 16-bit grey images are left alone
};
// Factors and exponents are neutral at 1, offsets at 0.
const Neutral kNeutral[] = {
    {"SetContrast", Variant::Double(1.0), false},
    {"SetGamma", Variant::Double(1.0), false},
    {"SetLightness", Variant::Double(0.0), false},
    {"SetSaturation", Variant::Double(1.0), false},
    {"SetRed", Variant::Short(0), true},
    {"SetGreen", Variant::Short(0), true},
    {"SetBlue", Variant::Short(0), true},
    // A gamma the attributes refuse leaves them empty: the redraw still runs.
    {"SetGamma", Variant::Double(0.0), false},
};

// Runs each call of the table on each of eight formats. Colours are compared with those read back
// after loading, not with the requested colour, because the low-depth formats may not be able to
// hold it.
TEST(Adjustments, NeutralArgumentsKeepPixelsButWidenUndrawableFormats) {
  const PixelFormat formats[] = {PixelFormat1bppIndexed,   PixelFormat4bppIndexed,    PixelFormat8bppIndexed,
                                 PixelFormat16bppARGB1555, PixelFormat16bppGrayScale, PixelFormat16bppRGB565,
                                 PixelFormat24bppRGB,      PixelFormat32bppARGB};
  const ARGB colour = Solid(0x40, 0x80, 0xC0);
  for (const Neutral& n : kNeutral) {
    for (PixelFormat format : formats) {
      auto ctrl = Loaded(FilledBitmap(6, 3, format, colour));
      const auto before = AllPixels(*ctrl->Image());
      const Bitmap* object = ctrl->Image();
      Call(*ctrl, n.method, {n.argument});
      const bool lowDepth =
          format == PixelFormat1bppIndexed || format == PixelFormat4bppIndexed || format == PixelFormat16bppGrayScale;
      // A 24-bit copy is expected where the format cannot be drawn on and the method does not skip
      // it. A 1-bit image thus becomes 24-bit under SetContrast but stays 1-bit under SetRed,
      // while an 8-bit one is copied under both.
      const bool copied = !Graphics::CanDrawOn(format) && !(n.skipsLowDepth && lowDepth);
      const std::string what = std::string(n.method) + " " + PixelFormatName(format);
      // A skipped call must leave no trace: the same object and no undo entry. A call that runs
      // adds one entry even though the colours stay the same.
      if (n.skipsLowDepth && lowDepth) {
        EXPECT_EQ(ctrl->Image(), object) << what;
        EXPECT_EQ(ctrl->GetUndo(), 0) << what;
      } else {
        EXPECT_EQ(ctrl->GetUndo(), 1) << what;
      }
      EXPECT_EQ(ctrl->Image()->GetPixelFormat(), copied ? PixelFormat24bppRGB : format) << what;
      const auto after = AllPixels(*ctrl->Image());
      // Stops here on a size mismatch, since the loop below indexes both lists together.
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < after.size(); ++i) ASSERT_TRUE(Near(after[i], before[i])) << what;
    }
  }
}

// The half-transparent alpha of 0x80 has to survive as well, which Near checks along with the
// colours.
TEST(Adjustments, NeutralArgumentsKeepSemiTransparentPixels) {
  const ARGB colour = MakeARGB(0x80, 0x40, 0x80, 0xC0);
  for (const Neutral& n : kNeutral) {
    auto ctrl = Loaded(FilledBitmap(6, 3, PixelFormat32bppARGB, colour));
    Call(*ctrl, n.method, {n.argument});
    for (ARGB p : AllPixels(*ctrl->Image())) ASSERT_TRUE(Near(p, colour)) << n.method;
  }
}

TEST(Adjustments, MatricesGiveTheirDocumentedColours) {
  struct Case {
    const char* method;
    Variant argument;
    ARGB from, to;
  };
  // Offsets are fractions of full scale for SetLightness: 0.2 * 255 = 51, so 10 becomes 61 and 250
  // is cut off at 255. SetRed, SetGreen and SetBlue add plain levels, so blue 50 + 255 also ends
  // at 255. Contrast scales the distance from mid-scale: at factor 2, 64 falls to about 0, and at
  // factor 0 everything lands on the middle. A threshold of 0.5 lies at 127.5, which is why 127
  // turns to 0.
  const Case cases[] = {
      {"SetContrast", Variant::Double(0.0), Solid(10, 200, 250), Solid(128, 128, 128)},
      {"SetContrast", Variant::Double(2.0), Solid(64, 128, 200), Solid(0, 128, 255)},
      {"SetLightness", Variant::Double(0.2), Solid(10, 100, 250), Solid(61, 151, 255)},
      {"SetLightness", Variant::Double(-1.0), Solid(10, 100, 250), Solid(0, 0, 0)},
      // 0.3086 * 200 + 0.6094 * 100 + 0.0820 * 50 = 126.8
      {"SetSaturation", Variant::Double(0.0), Solid(200, 100, 50), Solid(127, 127, 127)},
      {"SetRed", Variant::Short(-100), Solid(200, 100, 50), Solid(100, 100, 50)},
      {"SetGreen", Variant::Short(100), Solid(200, 100, 50), Solid(200, 200, 50)},
      {"SetBlue", Variant::Short(255), Solid(200, 100, 50), Solid(200, 100, 255)},
      // 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2
      {"ConvertImageToGrayScaled", Variant(), Solid(200, 100, 50), Solid(124, 124, 124)},
      {"SetThreshold", Variant::Double(0.5), Solid(200, 100, 127), Solid(255, 0, 0)},
      // Each channel becomes c^gamma: (128/255)^2 = 0.252.
      {"SetGamma", Variant::Double(2.0), Solid(128, 255, 0), Solid(64, 255, 0)},
  };
  for (const Case& c : cases) {
    auto ctrl = Loaded(FilledBitmap(4, 4, PixelFormat24bppRGB, c.from));
    std::vector<Variant> args;
    // An empty variant stands for a method without arguments, which must get an empty list rather
    // than one empty argument.
    if (!c.argument.IsEmpty()) args.push_back(c.argument);
    Call(*ctrl, c.method, args);
    EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB) << c.method;
    EXPECT_TRUE(Near(PixelAt(*ctrl->Image(), 3, 3), c.to)) << c.method;
  }
}

// Each call adds 0.1 * 255 = 25.5 levels to the current image, not to the loaded one, so two calls
// reach 51. Rounding after the first call shifts the sum by at most one level, which Near accepts.
// Each call also adds its own undo entry.
TEST(Adjustments, RepeatedCallsAccumulate) {
  auto ctrl = Loaded(FilledBitmap(4, 4, PixelFormat24bppRGB, Solid(0, 0, 0)));
  Call(*ctrl, "SetLightness", {Variant::Double(0.1)});
  Call(*ctrl, "SetLightness", {Variant::Double(0.1)});
  EXPECT_TRUE(Near(PixelAt(*ctrl->Image(), 0, 0), Solid(51, 51, 51)));
  EXPECT_EQ(ctrl->GetUndo(), 2);
}

// The same object afterwards shows that 1-bit and 4-bit images were left alone; the 8-bit image
// turns into a 24-bit copy with the weighted grey 124.
TEST(Adjustments, GreyScaleSkipsOneAndFourBitButCopiesEightBit) {
  for (PixelFormat format : {PixelFormat1bppIndexed, PixelFormat4bppIndexed}) {
    auto ctrl = Loaded(FilledBitmap(4, 4, format, Solid(200, 0, 0)));
    const Bitmap* object = ctrl->Image();
    Call(*ctrl, "ConvertImageToGrayScaled");
    EXPECT_EQ(ctrl->Image(), object);
  }
  auto ctrl = Loaded(FilledBitmap(4, 4, PixelFormat8bppIndexed, Solid(200, 100, 50)));
  Call(*ctrl, "ConvertImageToGrayScaled");
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_TRUE(Near(PixelAt(*ctrl->Image(), 0, 0), Solid(124, 124, 124)));
}

// The right half differs from the left by a single red level, enough to reveal any tolerance in
// the colour match.
ARGB RedAndAlmostRed(int x, int y) { return x < 2 ? Solid(255, 0, 0) : Solid(254, 0, 0); }

TEST(Recolor, ChangesExactlyTheOpaqueOriginalColour) {
  for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    auto ctrl = Loaded(PatternBitmap(4, 2, format, RedAndAlmostRed));
    // The top byte of an OLE colour is ignored.
    Call(*ctrl, "Recolor", {Variant::Long(0x7F0000FF), Variant::Long(0x00FF8000)});
    // OLE colours keep red in the lowest byte: 0x0000FF is the red being replaced, and 0xFF8000
    // reads as red 0x00, green 0x80, blue 0xFF.
    EXPECT_EQ(PixelAt(*ctrl->Image(), 1, 1), Solid(0x00, 0x80, 0xFF));
    EXPECT_EQ(PixelAt(*ctrl->Image(), 2, 1), Solid(254, 0, 0));
  }
}

// Cells on both sides of the limit: 129 in all channels passes, while a single channel of exactly
// 128, blue in the second cell and red in the fourth, is enough to fail.
ARGB Greys(int x, int y) {
  const ARGB cells[] = {Solid(129, 129, 129), Solid(129, 129, 128), Solid(255, 255, 255), Solid(128, 200, 200)};
  return cells[x % 4];
}

TEST(BlackWhite, OnlyPixelsAbove128InEveryChannelTurnWhite) {
  for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat4bppIndexed}) {
    std::unique_ptr<Bitmap> image;
    if (format == PixelFormat4bppIndexed) {
      // Indices 0..3 hold the four greys.
      image = Bitmap::Create(11, 3, format);
      // Only the first four entries are replaced; the rest of the palette stays as created.
      ColorPalette p;
      image->GetPalette(p);
      for (int i = 0; i < 4; ++i) p.Entries[i] = Greys(i, 0);
      image->SetPalette(p);
      // Two pixels share a byte, the even one in the high half: x = 5 puts index 1 into the low
      // half of byte 2. The OR keeps the neighbour's half and relies on the rows starting out as
      // zero.
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) image->Row(y)[x / 2] |= static_cast<uint8_t>((x % 4) << (x % 2 ? 0 : 4));
    } else {
      image = PatternBitmap(11, 3, format, Greys);
    }
    // Conversion builds a new 1-bit bitmap, so the resolution has to be carried over to it.
    image->SetResolution(200, 100);
    auto ctrl = Loaded(std::move(image));
    Call(*ctrl, "ConvertImageToBlackWhite");
    const Bitmap& bw = *ctrl->Image();
    ASSERT_EQ(bw.GetPixelFormat(), PixelFormat1bppIndexed) << PixelFormatName(format);
    EXPECT_EQ(bw.GetHorizontalResolution(), 200.0f);
    for (int x = 0; x < 11; ++x)
      EXPECT_EQ(ColourAt(bw, x, 2), x % 4 == 0 || x % 4 == 2 ? 0xFFFFFFFFu : 0xFF000000u) << x;
    EXPECT_EQ(ctrl->GetUndo(), 1);
    // Taken after the first conversion, so that the second call can be shown to keep the object
    // and add no undo entry.
    const Bitmap* object = ctrl->Image();
    Call(*ctrl, "ConvertImageToBlackWhite");  // already 1-bit: nothing
    EXPECT_EQ(ctrl->Image(), object);
    EXPECT_EQ(ctrl->GetUndo(), 1);
  }
}

// The methods must return quietly without an image and must not create one.
TEST(Adjustments, WithoutAnImageNothingHappens) {
  auto ctrl = MakeControl();
  for (const Neutral& n : kNeutral) Call(*ctrl, n.method, {n.argument});
  Call(*ctrl, "Recolor", {Variant::Long(0), Variant::Long(0xFFFFFF)});
  Call(*ctrl, "ConvertImageToBlackWhite");
  Call(*ctrl, "ConvertImageToGrayScaled");
  EXPECT_EQ(ctrl->Image(), nullptr);
}

}  // namespace
// A 24-bit image is mapped through the attributes row by row without drawing:
// every byte (an odd width, one pixel) equals the drawing of the same pixels
// as an opaque 32-bit image, on one thread and on eight, and the loaded
// pixels held by undo entry 0 stay.
TEST(AttributeRedraw, TrueColourRowsGiveTheDrawnBytesOnAnyThreadCount) {
  // The arguments are a list because the methods here take none, one or two.
  struct Case {
    const char* method;
    std::vector<Variant> args;
  };
  const Case cases[] = {
      {"SetContrast", {Variant::Double(1.7)}},   {"SetGamma", {Variant::Double(0.45)}},
      {"SetLightness", {Variant::Double(-0.2)}}, {"SetSaturation", {Variant::Double(1.6)}},
      {"SetThreshold", {Variant::Double(0.4)}},  {"SetRed", {Variant::Short(-40)}},
      {"SetGreen", {Variant::Short(90)}},        {"SetBlue", {Variant::Short(7)}},
      {"ConvertImageToGrayScaled", {}},          {"Recolor", {Variant::Long(0x102030), Variant::Long(0xFF)}},
  };
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{1, 1}, Size{37, 23}, Size{300, 250}}) {
    auto source = Bitmap::Create(size.w, size.h, PixelFormat24bppRGB);
    // Seeding with the width gives each size a repeatable pattern. The fill covers the whole
    // stride, padding included: 37 pixels take 111 bytes, padded to 112.
    std::srand(unsigned(size.w));
    for (int y = 0; y < size.h; ++y)
      for (int32_t i = 0; i < source->Stride(); ++i) source->Row(y)[i] = static_cast<uint8_t>(std::rand());
    source->Row(0)[0] = 0x30, source->Row(0)[1] = 0x20, source->Row(0)[2] = 0x10;  // Recolor's colour
    const std::vector<uint8_t> sourceBytes = StoredBytes(*source);
    for (const Case& c : cases) {
      // The reference result comes from an opaque 32-bit copy of the same pixels.
      auto drawn = Loaded(source->Clone(Rect{0, 0, size.w, size.h}, PixelFormat32bppARGB));
      Call(*drawn, c.method, c.args);
      std::vector<uint8_t> expected;
      for (int y = 0; y < size.h; ++y)
        for (int x = 0; x < size.w; ++x) {
          // Takes the three colour bytes of each 4-byte pixel and drops alpha, which leaves packed
          // 24-bit data without row padding.
          const uint8_t* p = std::as_const(*drawn->Image()).Row(y) + 4 * x;
          expected.insert(expected.end(), p, p + 3);
        }
      for (int threads : {1, 8}) {
        auto ctrl = Loaded(source->Clone());
        // Set before the adjustment, so that the call already runs with this thread count.
        Put(*ctrl, "Threads", Variant::Long(threads));
        Call(*ctrl, c.method, c.args);
        const std::string what =
            std::string(c.method) + " " + std::to_string(size.w) + " threads " + std::to_string(threads);
        // The byte comparison below makes sense only for a 24-bit result, so another format ends
        // the test here.
        ASSERT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB) << what;
        EXPECT_EQ(StoredBytes(*ctrl->Image()), expected) << what;
        EXPECT_EQ(ctrl->GetUndo(), 1) << what;
        Call(*ctrl, "Undo");
        EXPECT_EQ(StoredBytes(*ctrl->Image()), sourceBytes) << what;
      }
    }
  }
}

}  // namespace vellumark
