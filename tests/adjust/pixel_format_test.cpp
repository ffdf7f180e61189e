// Pixel-format conversions, the bit-depth query and the resolution setter.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <utility>

#include "support/editing.h"

namespace vellumark {
namespace {

// Puts small generated bitmaps into a 200 by 200 control, invokes conversions by member name and
// compares the format, stored pixels and undo count that result. Loaded gives the bitmap away to
// the control, so tests look at it through ctrl->Image() and ask again after a call, because a
// conversion may install another bitmap. PixelAt and ColourAt compare colours, while Word, Row and
// StoredBytes reach the raw bytes where the encoding itself matters. The last test converts in a
// forked child, because it lowers the address-space limit of the process it runs in.
std::unique_ptr<CVellumarkCtrl> Loaded(std::unique_ptr<Bitmap> image) {
  return LoadedControl(std::move(image), 200, 200);
}

// Joins the two bytes low byte first, so the result compares with a 16-bit literal on a host of
// either byte order. It fits 16-bit formats only, since the column offset is 2 * x.
uint16_t Word(const Bitmap& b, int x, int y) { return uint16_t(b.Row(y)[2 * x] | b.Row(y)[2 * x + 1] << 8); }

TEST(ConvertTrueColor, ImagesAlreadyInTheTargetFormatAreLeftAlone) {
  struct Case {
    const char* method;
    PixelFormat format;
  };
  // The 32-bit target accepts three layouts as they are, so PARGB and RGB are not rewritten to
  // ARGB.
  for (const Case& c :
       {Case{"ConvertImageTo24Bit", PixelFormat24bppRGB}, Case{"ConvertImageTo32Bit", PixelFormat32bppRGB},
        Case{"ConvertImageTo32Bit", PixelFormat32bppPARGB}, Case{"ConvertImageTo32Bit", PixelFormat32bppARGB}}) {
    auto ctrl = Loaded(FilledBitmap(8, 8, c.format, 0xFF102030));
    const Bitmap* before = ctrl->Image();
    Call(*ctrl, c.method);
    // Pointer identity is the test here: a fresh bitmap with equal pixels would fail.
    EXPECT_EQ(ctrl->Image(), before) << c.method << " " << PixelFormatName(c.format);
    EXPECT_EQ(ctrl->GetUndo(), 0);
  }
}

TEST(ConvertTrueColor, WidensWithPaletteColoursAndOpaqueAlpha) {
  auto ctrl = Loaded(FilledBitmap(9, 4, PixelFormat8bppIndexed, 0xFF2080F0));
  Call(*ctrl, "ConvertImageTo24Bit");
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  // Pixel (8, 3) is the last one of the last row, where a loop that stops early would show.
  EXPECT_EQ(PixelAt(*ctrl->Image(), 8, 3), 0xFF2080F0u);
  EXPECT_EQ(ctrl->GetUndo(), 1);
  Call(*ctrl, "ConvertImageTo32Bit");
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat32bppARGB);
  // Byte 3 of a B, G, R, A pixel is alpha. The 24-bit source has none to copy, so the conversion
  // has to fill in 255.
  EXPECT_EQ(ctrl->Image()->Row(3)[8 * 4 + 3], 255);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 8, 3), 0xFF2080F0u);
}

TEST(ConvertTrueColor, DeepImagesAreNarrowedRatherThanLost) {
  auto ctrl = Loaded(FilledBitmap(4, 4, PixelFormat48bppRGB, 0xFF806040));
  Call(*ctrl, "ConvertImageTo24Bit");
  ASSERT_NE(ctrl->Image(), nullptr);
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 1, 1), 0xFF806040u);
}

TEST(ConvertTo16Bit, TruncatesToRgb555) {
  struct Case {
    ARGB colour;
    uint16_t word;
  };
  // Each channel loses its low three bits without rounding. 0xFF08F810 gives red 1, green 31, blue
  // 2, and 1 << 10 | 31 << 5 | 2 is 0x07E2. 0x07 in each channel gives 0, where rounding to the
  // nearest step would give 1.
  for (const Case& c :
       {Case{0xFFFFFFFF, 0x7FFF}, Case{0xFF070707, 0}, Case{0xFFFF0000, 0x7C00}, Case{0xFF08F810, 0x07E2}}) {
    for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat8bppIndexed}) {
      auto ctrl = Loaded(FilledBitmap(5, 3, format, c.colour));
      Call(*ctrl, "ConvertImageTo16Bit");
      ASSERT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat16bppRGB555);
      EXPECT_EQ(Word(*ctrl->Image(), 4, 2), c.word) << std::hex << c.colour << " " << PixelFormatName(format);
    }
  }
}

TEST(ConvertTo16Bit, SixteenBitImagesOnlyPassThroughTheRaster) {
  auto rgb565 = FilledBitmap(5, 3, PixelFormat16bppRGB565, 0xFFF8FC00);
  // The bytes are copied before the move below, which leaves rgb565 empty.
  const std::vector<uint8_t> before = StoredBytes(*rgb565);
  auto ctrl = Loaded(std::move(rgb565));
  Call(*ctrl, "ConvertImageTo16Bit");
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat16bppRGB565);
  EXPECT_EQ(StoredBytes(*ctrl->Image()), before);
  EXPECT_EQ(Call(*ctrl, "GetBpp").AsShort(), 16);
  // ARGB1555 is also 16 bits deep, yet it ends as RGB555, while RGB565 above keeps its format.
  auto argb1555 = Loaded(FilledBitmap(5, 3, PixelFormat16bppARGB1555, 0xFFFFFFFF));
  Call(*argb1555, "ConvertImageTo16Bit");
  EXPECT_EQ(argb1555->Image()->GetPixelFormat(), PixelFormat16bppRGB555);
}

TEST(ConvertTo8BitGray, WeighsTheChannelsIntoAGreyIndex) {
  struct Case {
    ARGB colour;
    int index;
  };
  // The index is (59 * g + 30 * r + 11 * b) / 100 in integer arithmetic: pure red gives 7650 / 100
  // = 76, pure green 150, pure blue 28, and white exactly 255.
  for (const Case& c : {Case{0xFFFF0000, 76}, Case{0xFF00FF00, 150}, Case{0xFF0000FF, 28}, Case{0xFFFFFFFF, 255}}) {
    for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat16bppRGB565}) {
      auto ctrl = Loaded(FilledBitmap(5, 3, format, c.colour));
      Call(*ctrl, "ConvertImageTo8BitGray");
      ASSERT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat8bppIndexed);
      // RGB565 keeps only the top bits of each channel.
      const int r = (c.colour >> 16) & 0xF8, g = (c.colour >> 8) & 0xFC, b = c.colour & 0xF8;
      // For RGB565 the dropped low bits count as zero, so red 255 enters as 248 and gives 74
      // instead of 76, and white gives 250 instead of 255.
      const int expected = format == PixelFormat16bppRGB565 ? (59 * g + 30 * r + 11 * b) / 100 : c.index;
      EXPECT_EQ(ctrl->Image()->Row(2)[4], expected) << std::hex << c.colour << " " << PixelFormatName(format);
      ColorPalette palette;
      ctrl->Image()->GetPalette(palette);
      ASSERT_EQ(palette.Entries.size(), 256u);
      // 100 is 0x64, so entry i is the opaque grey of level i and an index can be read directly as
      // a brightness.
      EXPECT_EQ(palette.Entries[100], 0xFF646464u);
    }
  }
}

// The 24- and 32-bit formats are read straight from the image's pixels: every
// byte (alpha too, odd widths, one pixel) against the plain formula, the same
// on eight threads, and the loaded image (shared with undo entry 0) unchanged.
TEST(ConvertTo8BitGray, TrueColourPixelsGiveTheFormulaOnAnyThreadCount) {
  struct Size {
    int w, h;
  };
  for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
    for (const Size size : {Size{1, 1}, Size{37, 5}, Size{130, 67}}) {
      auto source = Bitmap::Create(size.w, size.h, format);
      // The seed depends only on width and format, so a failing case repeats with the same bytes.
      std::mt19937 random(size.w * 7 + int(format));
      for (int y = 0; y < size.h; ++y)
        for (int32_t i = 0; i < source->Stride(); ++i) source->Row(y)[i] = static_cast<uint8_t>(random());
      const int step = GetPixelFormatSize(format) / 8;
      std::vector<uint8_t> expected;
      for (int y = 0; y < size.h; ++y)
        for (int x = 0; x < size.w; ++x) {
          // Pixels are stored blue, green, red, hence weight 11 on p[0] and 30 on p[2]. Alpha in
          // p[3] is left out, and premultiplied values are used as stored, not divided by alpha.
          const uint8_t* p = std::as_const(*source).Row(y) + step * x;
          expected.push_back(static_cast<uint8_t>((59 * p[1] + 30 * p[2] + 11 * p[0]) / 100));
        }
      const std::vector<uint8_t> sourceBytes = StoredBytes(*source);
      for (int threads : {1, 8}) {
        // Each thread count starts from its own clone, so both runs see identical input.
        auto ctrl = Loaded(source->Clone());
        Put(*ctrl, "Threads", Variant::Long(threads));
        Call(*ctrl, "ConvertImageTo8BitGray");
        const Bitmap& grey = *ctrl->Image();
        const std::string what = std::string(PixelFormatName(format)) + " " + std::to_string(size.w) + "x" +
                                 std::to_string(size.h) + " threads " + std::to_string(threads);
        ASSERT_EQ(grey.GetPixelFormat(), PixelFormat8bppIndexed) << what;
        // The expected list has width times height bytes, 185 for 37x5, so StoredBytes must yield
        // pixels without row padding.
        EXPECT_EQ(StoredBytes(grey), expected) << what;
        ColorPalette palette;
        ASSERT_EQ(grey.GetPalette(palette), Ok);
        EXPECT_EQ(palette.Flags, uint32_t(PaletteFlagsHasAlpha)) << what;
        ASSERT_EQ(palette.Entries.size(), 256u);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(palette.Entries[i], MakeARGB(255, i, i, i)) << what;
        EXPECT_EQ(ctrl->GetUndo(), 1) << what;
        // The reference grey is not used from here on, because Undo changes which image the
        // control holds.
        Call(*ctrl, "Undo");
        EXPECT_EQ(StoredBytes(*ctrl->Image()), sourceBytes) << what;
      }
    }
  }
}

TEST(GetBpp, AnswersTheBitsOfEveryFormat) {
  struct Case {
    PixelFormat format;
    int bits;
  };
  const Case cases[] = {{PixelFormat1bppIndexed, 1},     {PixelFormat4bppIndexed, 4},  {PixelFormat8bppIndexed, 8},
                        {PixelFormat16bppGrayScale, 16}, {PixelFormat16bppRGB555, 16}, {PixelFormat16bppRGB565, 16},
                        {PixelFormat16bppARGB1555, 16},  {PixelFormat24bppRGB, 24},    {PixelFormat32bppRGB, 32},
                        {PixelFormat32bppARGB, 32},      {PixelFormat32bppPARGB, 32},  {PixelFormat48bppRGB, 48},
                        {PixelFormat64bppARGB, 64},      {PixelFormat64bppPARGB, 64}};
  for (const Case& c : cases) {
    auto ctrl = Loaded(Bitmap::Create(2, 2, c.format));
    EXPECT_EQ(Call(*ctrl, "GetBpp").AsShort(), c.bits) << PixelFormatName(c.format);
  }
  auto empty = MakeControl();
  // A control that never had an image and one holding an invalid bitmap both answer -1, which no
  // real format can give.
  EXPECT_EQ(Call(*empty, "GetBpp").AsShort(), -1);
  empty->SetCurrentImage(Bitmap::Invalid());  // a cleared control
  EXPECT_EQ(Call(*empty, "GetBpp").AsShort(), -1);
}

TEST(SetResolution, StoresTheResolutionWithoutAnUndoEntry) {
  auto ctrl = Loaded(FilledBitmap(4, 4, PixelFormat24bppRGB, 0xFF000000));
  // Horizontal comes first. Two different values make swapped arguments show up.
  Call(*ctrl, "SetResolution", {Variant::Long(300), Variant::Long(72)});
  EXPECT_EQ(ctrl->Image()->GetHorizontalResolution(), 300.0f);
  EXPECT_EQ(ctrl->Image()->GetVerticalResolution(), 72.0f);
  EXPECT_EQ(ctrl->GetUndo(), 0);
}

TEST(ConvertFrom1bpp, PassesThroughGifAndPushesTwoEntries) {
  auto ctrl = Loaded(FilledBitmap(30, 20, PixelFormat1bppIndexed, 0xFF000000));
  ctrl->Image()->Row(5)[1] = 0xFF;  // white pixels 8..15 of row 5
  Call(*ctrl, "ConvertFrom1bpp");
  ASSERT_EQ(ctrl->GetWidth(), 30);
  // These checks pin the orientation too: after a single half turn the white pixel (9, 5) would
  // sit at (29 - 9, 19 - 5) = (20, 14).
  EXPECT_EQ(ColourAt(*ctrl->Image(), 9, 5), 0xFFFFFFFFu);
  EXPECT_EQ(ColourAt(*ctrl->Image(), 7, 5), 0xFF000000u);
  EXPECT_EQ(ColourAt(*ctrl->Image(), 9, 6), 0xFF000000u);
  EXPECT_EQ(ctrl->GetUndo(), 2);
  EXPECT_EQ(ctrl->History().LastRotation(), 180);
  EXPECT_EQ(ctrl->History().TotalRotation(), 359);  // -1 + 180 + 180
  EXPECT_EQ(ctrl->View().DisplayWidth(), 30);
  EXPECT_EQ(ctrl->View().ImageX(), (200 - 30) / 2);
  // The image is what a GIF decodes to: 8-bit indexed.
  EXPECT_EQ(Call(*ctrl, "GetBpp").AsShort(), 8);
}

TEST(Conversions, WithoutAnImageNothingHappens) {
  auto ctrl = MakeControl();
  for (const char* name : {"ConvertImageTo16Bit", "ConvertImageTo24Bit", "ConvertImageTo32Bit",
                           "ConvertImageTo8BitGray", "ConvertFrom1bpp"})
    Call(*ctrl, name);
  Call(*ctrl, "SetResolution", {Variant::Long(10), Variant::Long(10)});
  EXPECT_EQ(ctrl->Image(), nullptr);
  EXPECT_EQ(ctrl->GetUndo(), 0);
}

// With too little memory left for the converted pixels, the conversion is
// not made and the image stays (it used to be replaced by none).
TEST(ConvertTrueColor, AConversionThatCannotBeMadeKeepsTheImage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime reserves address space beyond any cap";
#endif
  auto c = Loaded(FilledBitmap(4000, 4000, PixelFormat8bppIndexed, 0xFF336699));  // 16 MB; 64 MB at 32 bits
  // The limit set below covers the whole process, and a lowered hard limit cannot be raised again
  // without privilege, so only the child takes it on.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    // The first field of statm is the total program size in pages, the same address space that
    // RLIMIT_AS limits.
    std::ifstream("/proc/self/statm") >> pages;
    // 100 MiB is about 105 million bytes: one 64 million byte buffer fits, a second does not.
    const rlim_t cap =
        rlim_t(pages) * sysconf(_SC_PAGESIZE) + (rlim_t(100) << 20);  // the raster fits, not the bitmap too
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    Call(*c, "ConvertImageTo32Bit");
    const bool kept = c->Image() && c->Image()->IsValid() && c->Image()->GetWidth() == 4000;
    // The verdict travels as the exit status, since a gtest failure recorded in the child would
    // not reach the parent. _exit also skips the exit handlers and buffered output inherited from
    // the parent.
    _exit(kept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED comes first because WEXITSTATUS means something only after a normal exit; a child
  // killed by a signal counts as a failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vellumark
