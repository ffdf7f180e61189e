// Saving the current image, converting files and exporting TIFF pages,
// through the dispatch interface.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using V = Variant;
const std::string kHopper = TestDataPath("png/pillow/hopper.png");
const std::string kPages = TestDataPath("tiff/pillow/multipage.tiff");

bool Save(CVellumarkCtrl& c, const char* member, const std::string& path) {
  return Call(c, member, {V::String(path)}).AsBool();
}
bool Convert(CVellumarkCtrl& c, const char* member, const std::string& from, const std::string& to) {
  return Call(c, member, {V::String(from), V::String(to)}).AsBool();
}
uintmax_t Size(const std::string& path) { return std::filesystem::file_size(path); }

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
    ASSERT_TRUE(Save(*c, f.member, dir / "out.bmp")) << f.member;  // the extension is appended even so
    const auto back = LoadBitmapFromFile(dir / (std::string("out.bmp") + f.extension));
    ASSERT_TRUE(back->IsValid()) << f.member;
    EXPECT_EQ(back->GetWidth(), 128) << f.member;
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
  EXPECT_LT(Size(dir / "low.jpg") * 3, Size(dir / "high.jpg"));
  Put(*c, "JpgQuality", V::Long(150));  // passed on unclamped; the encoder refuses it
  EXPECT_FALSE(Save(*c, "SaveAsJpg", dir / "bad"));
}

TEST(SaveAsTif, FaxCompressionTurnsTheViewBlackAndWhite) {
  ScratchDir dir;
  auto c = LoadedControl();
  Put(*c, "TiffCompression", V::Long(2));  // CCITT4
  ASSERT_TRUE(Save(*c, "SaveAsTif", dir / "fax"));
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
  CtrlTestAccess::Document(*c).SetHostDirectory(host.Path());
  Put(*c, "TiffCompression", V::Long(0));
  ASSERT_TRUE(Save(*c, "SaveAsTif", out / "a"));
  EXPECT_EQ(host.Listing(), "");
  EXPECT_EQ(out.Listing(), "a.tiff ");
  EXPECT_EQ(c->Image()->GetWidth(), 128);
  CtrlTestAccess::Document(*c).SetHostDirectory(host / "does-not-exist");  // the system temporary folder serves instead
  EXPECT_TRUE(Save(*c, "SaveAsTif", out / "b"));
}

TEST(SaveAsTif, KeepsOnlyTheRememberedDescriptiveTags) {
  ScratchDir dir;
  auto c = LoadedControl();
  c->Image()->SetPropertyItem(PropertyItem{0x0131, PropertyTagTypeASCII, {'x', 0}});  // Software
  Call(*c, "SetImageArtist", {V::String("Ada")});
  ASSERT_TRUE(Save(*c, "SaveAsTif", dir / "tags"));
  const auto back = LoadBitmapFromFile(dir / "tags.tiff");
  ASSERT_TRUE(back->IsValid());
  const PropertyItem* artist = back->GetPropertyItem(0x013B);
  ASSERT_NE(artist, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(artist->Value.data())), "Ada");
  EXPECT_EQ(back->GetPropertyItem(0x0131), nullptr);
}

TEST(ConvertTo, ConvertsWithoutTouchingTheControl) {
  ScratchDir dir;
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
  EXPECT_FALSE(Convert(*c, "ConvertToJpg", dir / "photo.txt", dir / "e"));
}

TEST(ConvertToTif, FaxSettingsThresholdAbove128) {
  ScratchDir dir;
  auto source = Bitmap::Create(2, 1, PixelFormat24bppRGB);
  const uint8_t pixels[6] = {129, 129, 129, 128, 129, 129};  // B, G, R: (129,129,129) and R 129, G 129, B 128
  std::memcpy(source->Row(0), pixels, 6);
  ASSERT_EQ(SaveImageToFile(*source, dir / "two.png", FindEncoderClsid("image/png"), nullptr), Ok);
  auto c = MakeControl();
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
  ASSERT_TRUE(
      Call(*c, "ExportFrame", {V::String(kPages), V::String(dir / "t"), V::String("Tif"), V::Long(1)}).AsBool());
  EXPECT_EQ(LoadBitmapFromFile(dir / "t.tiff")->GetWidth(), 10);
  EXPECT_FALSE(
      Call(*c, "ExportFrame", {V::String(kPages), V::String(dir / "x"), V::String("xyz"), V::Long(2)}).AsBool());
  EXPECT_FALSE(
      Call(*c, "ExportFrame", {V::String(kPages), V::String(dir / "y"), V::String("png"), V::Long(4)}).AsBool());
  EXPECT_FALSE(
      Call(*c, "ExportFrame", {V::String(kHopper), V::String(dir / "z"), V::String("png"), V::Long(1)}).AsBool());
  EXPECT_EQ(dir.Listing().find("x."), std::string::npos);
}

}  // namespace
}  // namespace vellumark
