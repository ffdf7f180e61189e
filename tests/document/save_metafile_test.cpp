// SaveAsEmf and SaveAsWmf: EMF+ dual files that load back pixel-exact, the
// GDI fallback with the same pixels, and the refusals; metafiles through
// LoadImage and CheckValidFormat.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/codecs/codec_registry.h"
#include "platform/metafile/metafile.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using V = Variant;

bool Save(CVellumarkCtrl& c, const char* member, const std::string& path) {
  return Call(c, member, {V::String(path)}).AsBool();
}

// Reads the file byte for byte. A file that cannot be opened gives an empty vector, which the
// callers' next assertions catch.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Translucent and transparent pixels too: the round trip keeps them exactly.
ARGB TranslucentPixel(int x, int y) {
  // Over 7 x 5 pixels the alpha runs from 0 at the origin to 6 * 40 + 4 = 244, so no pixel is
  // opaque. Pixel (0, 1) has alpha 1 with green 13, a colour that a detour through premultiplied
  // values would lose.
  return MakeARGB(uint8_t(x * 40 + y), uint8_t(x * 7), uint8_t(y * 13), uint8_t(x + y));
}

// Sizes are checked first so that the loops stay inside both bitmaps. The assertions stop at the
// first difference, and only this helper returns, not the test.
void ExpectSamePixels(const Bitmap& a, const Bitmap& b) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y)) << x << "," << y;
}

TEST(SaveAsMetafile, BothWriteEmfPlusDualFilesThatLoadBackExactly) {
  ScratchDir dir;
  auto c = MakeControl();
  CtrlTestAccess::InstallImage(*c, PatternBitmap(7, 5, PixelFormat32bppARGB, TranslucentPixel));
  // Both members run through the same checks, because they differ in the extension they append and
  // not in the kind of file they write.
  for (const auto& [member, extension] : {std::pair{"SaveAsEmf", ".emf"}, std::pair{"SaveAsWmf", ".wmf"}}) {
    ASSERT_TRUE(Save(*c, member, dir / "pic.emf")) << member;  // the extension is appended even so
    // The results are pic.emf.emf and pic.emf.wmf, so the second save does not overwrite the
    // first.
    const std::string path = dir / (std::string("pic.emf") + extension);
    const auto bytes = ReadFile(path);
    MetafileFrame frame;
    ASSERT_EQ(ReadMetafileFrame(bytes.data(), bytes.size(), frame), Ok) << member;
    EXPECT_EQ(frame.kind, MetafileKind::Emf) << member;  // an EMF under either name
    EXPECT_TRUE(frame.emfPlus && frame.dual) << member;
    EXPECT_EQ(frame.width, 7);
    EXPECT_NEAR(frame.dpiX, 96.0f, 0.01f);
    const auto back = LoadBitmapFromFile(path);
    ASSERT_TRUE(back->IsValid()) << member;
    // The alpha channel survives only if the loaded bitmap is 32-bit ARGB, so the format is
    // checked before the pixels.
    EXPECT_EQ(back->GetPixelFormat(), PixelFormat32bppARGB);
    ExpectSamePixels(*back, *c->Image());
  }
}

// The GDI records alone (EMF+ comments removed, as a reader without EMF+
// sees the file) draw the same picture; GDI blits carry no alpha.
TEST(SaveAsMetafile, GdiFallbackCarriesTheSamePixels) {
  ScratchDir dir;
  auto c = MakeControl();
  CtrlTestAccess::InstallImage(
      *c, PatternBitmap(300, 120, PixelFormat24bppRGB, GradientPixel));  // large: continued objects
  ASSERT_TRUE(Save(*c, "SaveAsEmf", dir / "pic"));
  const auto bytes = ReadFile(dir / "pic.emf");
  std::vector<uint8_t> gdiOnly;
  int stretchDibits = 0;
  // An EMF file is a chain of records, each starting with a four-byte type and a four-byte size.
  // The size includes these eight bytes, so adding it leads to the next record.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint32_t type, size;
    std::memcpy(&type, &bytes[at], 4), std::memcpy(&size, &bytes[at + 4], 4);
    // A size below 8 would break the walk, and 0 would keep it on the same record for ever.
    ASSERT_GE(size, 8u);
    // An EMF+ comment is a record of type 70 whose data begin with the text EMF+. The data start
    // at byte 12, after the type, the size and the data length.
    const bool plus = type == 70 && std::memcmp(&bytes[at + 12], "EMF+", 4) == 0;
    stretchDibits += type == 81;
    if (!plus) gdiOnly.insert(gdiOnly.end(), bytes.begin() + long(at), bytes.begin() + long(at + size));
    at += size;
  }
  // The whole picture must be in a single blit, which is the one that a reader without EMF+ draws.
  EXPECT_EQ(stretchDibits, 1);
  const uint32_t length = uint32_t(gdiOnly.size());
  // The EMF header stores the length of the file at byte 48. With the comments removed the file is
  // shorter, so the field is rewritten before the bytes are read again.
  std::memcpy(&gdiOnly[48], &length, 4);
  MetafileFrame frame;
  ASSERT_EQ(ReadMetafileFrame(gdiOnly.data(), gdiOnly.size(), frame), Ok);
  EXPECT_FALSE(frame.emfPlus);
  const auto gdi = PlayMetafile(gdiOnly.data(), gdiOnly.size());
  ASSERT_TRUE(gdi->IsValid());
  // The source has 24 bits per pixel. Cloning it to 32-bit ARGB gives each pixel full alpha, the
  // value that the played picture is compared with.
  const auto original = c->Image()->Clone(Rect{0, 0, 300, 120}, PixelFormat32bppARGB);
  ExpectSamePixels(*gdi, *original);
  ExpectSamePixels(*LoadBitmapFromFile(dir / "pic.emf"), *original);  // and the EMF+ records
}

TEST(SaveAsMetafile, RefusalsAnswerFalseAndLeaveNoFile) {
  ScratchDir dir;
  // Two ways of having no image are tried: a control that has had none, and below the same control
  // after ClearImage, which leaves an invalid bitmap behind.
  auto none = MakeControl();
  EXPECT_FALSE(Save(*none, "SaveAsEmf", dir / "none"));
  Call(*none, "ClearImage");
  EXPECT_FALSE(Save(*none, "SaveAsWmf", dir / "none"));
  auto c = MakeControl();
  CtrlTestAccess::InstallImage(*c, FilledBitmap(4, 4, PixelFormat24bppRGB, 0xFF102030));
  EXPECT_FALSE(Save(*c, "SaveAsEmf", ""));
  // The folder does not exist, and saving must fail instead of creating it.
  EXPECT_FALSE(Save(*c, "SaveAsWmf", dir / "missing-folder/x"));
  // One listing at the end covers the refusals above: no partial or empty file may remain.
  EXPECT_EQ(dir.Listing(), "");
}

TEST(MetafileLoading, LoadImageAndCheckValidFormatTakeMetafiles) {
  auto c = MakeControl();
  const std::string emf = TestDataPath("emf/libgdiplus/test.emf");
  EXPECT_TRUE(Call(*c, "CheckValidFormat", {V::String(emf)}).AsBool());
  // The extension is that of a metafile here too, so the refusal rests on what the file holds.
  EXPECT_FALSE(Call(*c, "CheckValidFormat", {V::String(TestDataPath("emf/poi/61294.emf"))}).AsBool());
  Call(*c, "LoadImage", {V::String(emf)});
  EXPECT_EQ(Call(*c, "GetWidth").AsLong(), 99);
}

TEST(MetafileLoading, CopyleftSamplesLoadOrClearTheControl) {
  VELLUMARK_SAMPLE(wmf, "wmf/libwmf/formula1.wmf");
  VELLUMARK_SAMPLE(corrupted, "emf/libemf2svg-corrupted/bad_corrupted_2016-02-02-220639.emf");
  // The same control is used for both samples, so the corrupted one has a picture of 222 x 41 to
  // clear.
  auto c = MakeControl();
  EXPECT_TRUE(Call(*c, "CheckValidFormat", {V::String(wmf)}).AsBool());
  Call(*c, "LoadImage", {V::String(wmf)});
  EXPECT_EQ(Call(*c, "GetWidth").AsLong(), 222);
  EXPECT_EQ(Call(*c, "GetHeight").AsLong(), 41);
  // A malformed metafile clears the control like any undecodable file.
  Call(*c, "LoadImage", {V::String(corrupted)});
  EXPECT_EQ(Call(*c, "GetWidth").AsLong(), 0);
}

}  // namespace
}  // namespace vellumark
