// Saving the current image, converting files and exporting TIFF pages,
// through the dispatch interface.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using V = Variant;
const std::string kHopper = TestDataPath("png/pillow/hopper.png");
const std::string kPages = TestDataPath("tiff/pillow/multipage.tiff");

bool Save(CVellumarkCtrl& c, const char* member, const std::string& path) {
  return Call(c, member, {V::String(path)}).AsBool();
}
// The conversions take source and target paths and use the control only for its settings, such as
// JpgQuality or TiffCompression.
bool Convert(CVellumarkCtrl& c, const char* member, const std::string& from, const std::string& to) {
  return Call(c, member, {V::String(from), V::String(to)}).AsBool();
}
uintmax_t Size(const std::string& path) { return std::filesystem::file_size(path); }

// Gives each test its own control showing the 128 x 128 picture, so settings and image changes do
// not carry over between tests.
std::unique_ptr<CVellumarkCtrl> LoadedControl() {
  auto c = MakeControl();
  Call(*c, "LoadImage", {V::String(kHopper)});
  return c;
}

TEST(SaveAs, EveryFormatAppendsItsExtensionAndReadsBack) {
  ScratchDir dir;
  auto c = LoadedControl();
  const struct {
    const char* member;
    const char* extension;
  } formats[] = {{"SaveAsBmp", ".bmp"},
                 {"SaveAsGif", ".gif"},
                 {"SaveAsJpg", ".jpg"},
                 {"SaveAsPng", ".png"},
                 {"SaveAsTif", ".tiff"}};
  for (const auto& f : formats) {
    // One base name serves all formats, since the appended extension keeps the files apart:
    // out.bmp.bmp, out.bmp.gif and so on.
    ASSERT_TRUE(Save(*c, f.member, dir / "out.bmp")) << f.member;  // the extension is appended even so
    const auto back = LoadBitmapFromFile(dir / (std::string("out.bmp") + f.extension));
    ASSERT_TRUE(back->IsValid()) << f.member;
    EXPECT_EQ(back->GetWidth(), 128) << f.member;
    // An empty name is refused even though an image is loaded, instead of writing a file called
    // just by the extension.
    EXPECT_FALSE(Save(*c, f.member, "")) << f.member;
  }
  auto empty = MakeControl();
  EXPECT_FALSE(Save(*empty, "SaveAsPng", dir / "none"));
  EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
  EXPECT_FALSE(Save(*c, "SaveAsPng", dir / "missing-folder/x"));
}

TEST(SaveAsJpg, QualityChangesTheFile) {
  ScratchDir dir;
  auto c = LoadedControl();
  Put(*c, "JpgQuality", V::Long(10));
  ASSERT_TRUE(Save(*c, "SaveAsJpg", dir / "low"));
  Put(*c, "JpgQuality", V::Long(100));
  ASSERT_TRUE(Save(*c, "SaveAsJpg", dir / "high"));
  // The factor of 3 demands a clear difference, so that a few bytes of header cannot make the test
  // pass.
  EXPECT_LT(Size(dir / "low.jpg") * 3, Size(dir / "high.jpg"));
  Put(*c, "JpgQuality", V::Long(150));  // passed on unclamped; the encoder refuses it
  EXPECT_FALSE(Save(*c, "SaveAsJpg", dir / "bad"));
}

// What Pillow reads of a saved file: for a JPEG the luma sampling factors
// ("2 2"), for a PNG the level field of its deflate stream's header (0 for
// levels 0-1, 1 for 2-5, 2 for 6, 3 for 7-9); "" when it cannot.
std::string ReadBack(const std::string& path) {
  // The PNG branch starts after the 8-byte signature. Each chunk takes 12 bytes besides its data
  // (length, type and checksum), hence the step of 12 + n. The IDAT parts are joined because one
  // stream may be split over several chunks. Decompressing it makes the script fail on a damaged
  // stream, and the top two bits of the second byte are the level field.
  static const char* kScript = R"(
import struct, sys, zlib
from PIL import Image
im = Image.open(sys.argv[1]); im.load()
if im.format == 'JPEG':
    print(im.layer[0][1], im.layer[0][2])
else:
    d = open(sys.argv[1], 'rb').read(); p = 8; idat = b''
    while p < len(d):
        n = struct.unpack('>I', d[p:p + 4])[0]
        if d[p + 4:p + 8] == b'IDAT': idat += d[p + 8:p + 8 + n]
        p += 12 + n
    zlib.decompress(idat)
    print(idat[1] >> 6)
)";
  const Output o = RunProgram({"/usr/bin/python3", "-c", kScript, path});
  // Only the first line is returned, without its newline, so that it can be compared with the
  // expected text directly.
  return o.status == 0 ? o.out.substr(0, o.out.find('\n')) : "";
}

TEST(SaveAsJpg, SubsamplingReadsBack) {
  if (!OnPath("python3")) GTEST_SKIP() << "no python3 to read the files back";
  ScratchDir dir;
  auto c = LoadedControl();
  EXPECT_EQ(Get(*c, "JpgSubsampling").AsLong(), 420);
  // 411 and 0 have no sampling of their own: they are written like 420, as "2 2", although the
  // property reads back unchanged.
  const struct {
    int32_t value;
    const char* factors;
  } cases[] = {{444, "1 1"}, {422, "2 1"}, {420, "2 2"}, {411, "2 2"}, {0, "2 2"}};
  for (const auto& k : cases) {
    Put(*c, "JpgSubsampling", V::Long(k.value));
    EXPECT_EQ(Get(*c, "JpgSubsampling").AsLong(), k.value);  // stored as given
    const std::string name = "s" + std::to_string(k.value);
    ASSERT_TRUE(Save(*c, "SaveAsJpg", dir / name)) << k.value;
    EXPECT_EQ(ReadBack(dir / (name + ".jpg")), k.factors) << k.value;
    // ConvertToJpg reads the same property but takes its pixels from the file. The added c in the
    // name keeps its output apart from the saved one.
    ASSERT_TRUE(Convert(*c, "ConvertToJpg", kHopper, dir / ("c" + name))) << k.value;
    EXPECT_EQ(ReadBack(dir / ("c" + name + ".jpg")), k.factors) << k.value;
  }
}

TEST(SaveAsPng, CompressionLevelReadsBack) {
  if (!OnPath("python3")) GTEST_SKIP() << "no python3 to read the files back";
  ScratchDir dir;
  auto c = LoadedControl();
  EXPECT_EQ(Get(*c, "PngCompression").AsLong(), 6);
  ASSERT_TRUE(Save(*c, "SaveAsPng", dir / "default"));
  // The default is the encoder's own: the same file as a save without a level.
  FileBytes plain;
  // Encoding with no parameters gives the encoder's default size to hold against a save at the
  // property's default of 6.
  ASSERT_EQ(EncodeImage(*c->Image(), FindEncoderClsid("image/png"), nullptr, plain), Ok);
  EXPECT_EQ(Size(dir / "default.png"), plain.size());
  // Unlike the JPEG properties, this one is clamped when set: 12 is stored as 9 and -2 as 0, and
  // the file must match the stored level.
  const struct {
    int32_t value, stored;
    const char* field;
  } cases[] = {{0, 0, "0"}, {1, 1, "0"}, {3, 3, "1"}, {6, 6, "2"}, {9, 9, "3"}, {12, 9, "3"}, {-2, 0, "0"}};
  for (const auto& k : cases) {
    Put(*c, "PngCompression", V::Long(k.value));
    EXPECT_EQ(Get(*c, "PngCompression").AsLong(), k.stored);
    const std::string name = "l" + std::to_string(k.value);
    ASSERT_TRUE(Save(*c, "SaveAsPng", dir / name)) << k.value;
    EXPECT_EQ(ReadBack(dir / (name + ".png")), k.field) << k.value;
    const auto back = LoadBitmapFromFile(dir / (name + ".png"));
    ASSERT_TRUE(back->IsValid());
    // PNG is lossless at every level, so a few pixels on the diagonal (0, 31, 62, 93 and 124) must
    // match exactly.
    for (int y = 0; y < back->GetHeight(); y += 31) EXPECT_EQ(PixelAt(*back, y, y), PixelAt(*c->Image(), y, y));
  }
  // Each row has 128 * 3 colour bytes and one filter byte, so the raw data come to 128 * 385 =
  // 49280 bytes.
  const uintmax_t raw = 128 * (128 * 3 + 1);  // level 0 stores every filtered row
  // A file at level 0 must exceed the raw size, because the PNG and deflate framing is added to
  // data that are not compressed.
  EXPECT_GT(Size(dir / "l0.png"), raw);
  EXPECT_LT(Size(dir / "l1.png"), raw);
  EXPECT_LE(Size(dir / "l9.png"), Size(dir / "l1.png"));
}

TEST(SaveAsTif, FaxCompressionTurnsTheViewBlackAndWhite) {
  ScratchDir dir;
  auto c = LoadedControl();
  // CCITT fax coding handles only black and white, so the picture has to become 1-bit before it is
  // written.
  Put(*c, "TiffCompression", V::Long(2));  // CCITT4
  ASSERT_TRUE(Save(*c, "SaveAsTif", dir / "fax"));
  // The control's own image is converted, not a copy, and the change counts as one undoable step.
  EXPECT_EQ(c->Image()->GetPixelFormat(), PixelFormat1bppIndexed);
  EXPECT_EQ(Call(*c, "GetUndo").AsLong(), 1);
  EXPECT_EQ(Call(*c, "GetTifCompression", {V::String(dir / "fax.tiff")}).AsString(), "CCITT Group 4 FAX");
}

TEST(SaveAsTif, CompressionNamesReadBack) {
  ScratchDir dir;
  const struct {
    int32_t property;
    const char* name;
  } cases[] = {{0, "LZW"}, {1, "CCITT Group 3 FAX"}, {3, "Packbits - Macintosh RLE"}, {4, "Uncompressed"}};
  for (const auto& k : cases) {
    // Each case starts with a fresh control, because the fax case turns the control's image black
    // and white and would affect the cases after it.
    auto c = LoadedControl();
    Put(*c, "TiffCompression", V::Long(k.property));
    ASSERT_TRUE(Save(*c, "SaveAsTif", dir / std::to_string(k.property))) << k.property;
    EXPECT_EQ(Call(*c, "GetTifCompression", {V::String(dir / (std::to_string(k.property) + ".tiff"))}).AsString(),
              k.name);
  }
}

TEST(SaveAsTif, LeavesNoTemporaryFileAndNeedsNoWritableHostFolder) {
  ScratchDir host, out;
  auto c = LoadedControl();
  // The host directory is set to an empty folder, separate from the output, so that any leftover
  // file there would show in its listing.
  CtrlTestAccess::Document(*c).SetHostDirectory(host.Path());
  Put(*c, "TiffCompression", V::Long(0));
  ASSERT_TRUE(Save(*c, "SaveAsTif", out / "a"));
  EXPECT_EQ(host.Listing(), "");
  // Listing puts a space after each name, so this text means that a.tiff is the only file.
  EXPECT_EQ(out.Listing(), "a.tiff ");
  EXPECT_EQ(c->Image()->GetWidth(), 128);
  CtrlTestAccess::Document(*c).SetHostDirectory(host / "does-not-exist");  // the system temporary folder serves instead
  EXPECT_TRUE(Save(*c, "SaveAsTif", out / "b"));
}

TEST(SaveAsTif, KeepsOnlyTheRememberedDescriptiveTags) {
  ScratchDir dir;
  auto c = LoadedControl();
  // This tag is put straight on the bitmap, past the control, while the artist below goes through
  // the control's own member. Only the second is to reach the file.
  c->Image()->SetPropertyItem(PropertyItem{0x0131, PropertyTagTypeASCII, {'x', 0}});  // Software
  Call(*c, "SetImageArtist", {V::String("Ada")});
  ASSERT_TRUE(Save(*c, "SaveAsTif", dir / "tags"));
  const auto back = LoadBitmapFromFile(dir / "tags.tiff");
  ASSERT_TRUE(back->IsValid());
  const PropertyItem* artist = back->GetPropertyItem(0x013B);
  // The pointer must be checked before its value is read as text in the next statement; the stored
  // value ends with a zero byte.
  ASSERT_NE(artist, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(artist->Value.data())), "Ada");
  EXPECT_EQ(back->GetPropertyItem(0x0131), nullptr);
}

TEST(ConvertTo, ConvertsWithoutTouchingTheControl) {
  ScratchDir dir;
  // The control has no image at the start and must still have none after the conversions, which
  // the null check after the loop confirms.
  auto c = MakeControl();
  const char* members[] = {"ConvertToBmp", "ConvertToGif", "ConvertToJpg", "ConvertToPng", "ConvertToTif"};
  const char* extensions[] = {".bmp", ".gif", ".jpg", ".png", ".tiff"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Convert(*c, members[i], kHopper, dir / "c")) << members[i];
    EXPECT_EQ(LoadBitmapFromFile(dir / (std::string("c") + extensions[i]))->GetWidth(), 128) << members[i];
    EXPECT_FALSE(Convert(*c, members[i], kHopper, "")) << members[i];
    EXPECT_FALSE(Convert(*c, members[i], dir / "missing.png", dir / "d")) << members[i];
  }
  EXPECT_EQ(c->Image(), nullptr);
  // The source must carry a loadable extension, whatever it holds.
  std::filesystem::copy_file(TestDataPath("jpeg/libgdiplus/test.jpg"), dir / "photo.txt");
  // The file holds a valid JPEG, so only its extension can be the reason for the refusal;
  // LoadImage accepts such files by content.
  EXPECT_FALSE(Convert(*c, "ConvertToJpg", dir / "photo.txt", dir / "e"));
}

TEST(ConvertToTif, FaxSettingsThresholdAbove128) {
  ScratchDir dir;
  auto source = Bitmap::Create(2, 1, PixelFormat24bppRGB);
  // The two pixels sit on either side of the limit: (129, 129, 129) becomes white, while lowering
  // blue alone to 128 is enough to make the second one black.
  const uint8_t pixels[6] = {129, 129, 129, 128, 129, 129};  // B, G, R: (129,129,129) and R 129, G 129, B 128
  std::memcpy(source->Row(0), pixels, 6);
  ASSERT_EQ(SaveImageToFile(*source, dir / "two.png", FindEncoderClsid("image/png"), nullptr), Ok);
  auto c = MakeControl();
  // A fax setting makes ConvertToTif reduce the source to 1 bit per pixel before encoding.
  Put(*c, "TiffCompression", V::Long(1));
  ASSERT_TRUE(Convert(*c, "ConvertToTif", dir / "two.png", dir / "two"));
  const auto back = LoadBitmapFromFile(dir / "two.tiff");
  ASSERT_TRUE(back->IsValid());
  EXPECT_EQ(back->GetPixelFormat(), PixelFormat1bppIndexed);
  EXPECT_EQ(PixelAt(*back, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(*back, 1, 0), 0xFF000000u);
}

TEST(ExportFrame, WritesThePageInTheChosenType) {
  ScratchDir dir;
  auto c = MakeControl();
  ASSERT_TRUE(
      Call(*c, "ExportFrame", {V::String(kPages), V::String(dir / "p"), V::String("png"), V::Long(3)}).AsBool());
  EXPECT_EQ(LoadBitmapFromFile(dir / "p.png")->GetWidth(), 20);  // the third page is the larger one
  // The type is accepted in mixed case, and Tif gives the extension .tiff, as SaveAsTif does.
  ASSERT_TRUE(
      Call(*c, "ExportFrame", {V::String(kPages), V::String(dir / "t"), V::String("Tif"), V::Long(1)}).AsBool());
  EXPECT_EQ(LoadBitmapFromFile(dir / "t.tiff")->GetWidth(), 10);
  // The refusals are an unknown type, a page past the third, and below them a PNG source, which
  // has no pages to export.
  EXPECT_FALSE(
      Call(*c, "ExportFrame", {V::String(kPages), V::String(dir / "x"), V::String("xyz"), V::Long(2)}).AsBool());
  EXPECT_FALSE(
      Call(*c, "ExportFrame", {V::String(kPages), V::String(dir / "y"), V::String("png"), V::Long(4)}).AsBool());
  EXPECT_FALSE(
      Call(*c, "ExportFrame", {V::String(kHopper), V::String(dir / "z"), V::String("png"), V::Long(1)}).AsBool());
  // The unknown type must not leave a file behind. Only names with "x." are looked for, because
  // p.png and t.tiff belong in the folder.
  EXPECT_EQ(dir.Listing().find("x."), std::string::npos);
}

}  // namespace
}  // namespace vellumark
