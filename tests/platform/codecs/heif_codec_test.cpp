// HEIF/HEIC: files made here by heif-enc from the checked-in PNGs, and
// grids, rotations and metadata assembled from the HEVC images it wrote,
// decode as heif-convert (libheif, run as a program) shows them; damaged
// and hostile files are refused cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/exif_writer.h"
#include "platform/codecs/heif_container.h"
#include "support/editing.h"
#include "support/heif_writer.h"
#include "support/icc_profiles.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using heif_test::Item;
using heif_test::Property;
using heif_test::Reference;

const std::string kPhotos = std::string(VELLUMARK_SOURCE_DIR) + "/tests/data/photos/";
constexpr uint32_t kOrientation = 0x0112;
// heif-convert (libheif 1.15) converts with its own integer arithmetic
// (measured: equal).
constexpr int kLevels = 1;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Largest channel difference, colours premultiplied by alpha; 256 when the
// sizes differ.
int Difference(const Bitmap& a, const Bitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 256;
  const std::vector<ARGB> pa = AllPixels(a), pb = AllPixels(b);
  int worst = 0;
  for (size_t i = 0; i < pa.size(); ++i) {
    const int aa = int(pa[i] >> 24), ab = int(pb[i] >> 24);
    worst = std::max(worst, std::abs(aa - ab));
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int(pa[i] >> shift & 0xFF) * aa - int(pb[i] >> shift & 0xFF) * ab) / 255);
  }
  return worst;
}

class HeifFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("heif-enc") || !OnPath("heif-convert")) GTEST_SKIP() << "heif-enc/heif-convert missing";
    const std::string probe = Encode("colours.png", {"--no-alpha"});
    if (LoadBitmapFromFile(probe)->GetDecodeNote() == "not a known image format")
      GTEST_SKIP() << "built without libde265";
  }

  // A HEIC file heif-enc makes of a checked-in PNG (or a file in dir).
  std::string Encode(const std::string& png, std::vector<std::string> options) {
    const std::string source = png.find('/') == std::string::npos ? kPhotos + png : png;
    const std::string out = dir / (std::to_string(++files_) + ".heic");
    std::vector<std::string> args = {"heif-enc", "-q", "90"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", out, source});
    const Output r = RunProgram(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }

  // How libheif shows the file: heif-convert's PNG.
  std::unique_ptr<Bitmap> HeifConvert(const std::string& heic) {
    const std::string png = heic + ".png";
    const Output r = RunProgram({"heif-convert", heic, png});
    EXPECT_EQ(r.status, 0) << r.err;
    return LoadBitmapFromFile(png);
  }

  // The primary coded image of a heif-enc file, as an item of ours
  // (heif-enc writes a one-tile grid when it pads the image to whole
  // coding blocks: then its tile, padding included).
  Item CodedItem(const std::string& heic, uint32_t id) {
    const std::vector<uint8_t> bytes = ReadBytes(heic);
    codecs::HeifFile file;
    std::string why;
    EXPECT_TRUE(codecs::ParseHeif(bytes.data(), bytes.size(), file, why)) << why;
    const codecs::HeifItem* primary = file.Find(file.primary);
    if (primary->type == "grid") primary = file.Find(primary->tiles.at(0));
    Item item{
        id, "hvc1", false, {}, {{"hvcC", primary->hvcC}, {"ispe", heif_test::Ispe(primary->width, primary->height)}}};
    EXPECT_TRUE(codecs::HeifItemData(bytes.data(), bytes.size(), file, *primary, bytes.size(), item.data));
    return item;
  }

  std::string Write(const std::vector<uint8_t>& bytes) {
    const std::string out = dir / (std::to_string(++files_) + ".heic");
    WriteBytes(out, bytes);
    return out;
  }

  ScratchDir dir;
  int files_ = 0;
};

TEST_F(HeifFiles, SingleImagesDecodeLikeHeifConvert) {
  struct Case {
    const char* what;
    const char* png;
    std::vector<std::string> options;
    bool alpha;
  };
  const Case cases[] = {
      {"opaque, 4:2:0", "colours.png", {"--no-alpha"}, false},
      {"opaque, 4:4:4", "colours.png", {"--no-alpha", "-p", "chroma=444"}, false},
      {"alpha as an auxiliary image", "checks.png", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string heic = Encode(c.png, c.options);
    const auto ours = LoadBitmapFromFile(heic);
    ASSERT_TRUE(ours->IsValid()) << ours->GetDecodeNote();
    EXPECT_EQ(ours->GetRawFormat(), "image/heif");
    EXPECT_EQ(IsAlphaPixelFormat(ours->GetPixelFormat()), c.alpha);
    EXPECT_LE(Difference(*ours, *HeifConvert(heic)), kLevels);
  }
}

// Phones store photos as a grid of tiles; the last column and row of
// tiles reach past the image and are cropped.
TEST_F(HeifFiles, GridTilesAssembleLikeHeifConvert) {
  // 64 x 64 tiles, as heif-enc codes them without padding.
  const Output crop = RunProgram({"convert", kPhotos + "colours.png", "-alpha", "off", "-resize", "128x128!", "-crop",
                                  "64x64", "+repage", dir / "tile%d.png"});
  ASSERT_EQ(crop.status, 0) << crop.err;
  std::vector<Item> items;
  Reference tiles{"dimg", 10, {}};
  for (uint32_t i = 0; i < 4; ++i) {
    Item tile = CodedItem(Encode(dir / ("tile" + std::to_string(i) + ".png"), {"--no-alpha"}), i + 1);
    tile.hidden = true;
    items.push_back(tile);
    tiles.to.push_back(i + 1);
  }
  items.push_back({10, "grid", false, heif_test::GridPayload(2, 2, 120, 100), {{"ispe", heif_test::Ispe(120, 100)}}});
  const std::string heic = Write(heif_test::WriteHeif(10, items, {tiles}));
  const auto ours = LoadBitmapFromFile(heic);
  ASSERT_TRUE(ours->IsValid()) << ours->GetDecodeNote();
  EXPECT_EQ(ours->GetWidth(), 120);
  EXPECT_EQ(ours->GetHeight(), 100);
  EXPECT_LE(Difference(*ours, *HeifConvert(heic)), kLevels);
}

// 'irot' and 'imir' are reported as the EXIF Orientation, so AutoOrient
// turns the image as heif-convert (which applies them) shows it; EXIF,
// the ICC profile and the rotation arrive as items.
TEST_F(HeifFiles, RotationMirrorAndExifBecomeItems) {
  const Item coded = CodedItem(Encode("colours.png", {"--no-alpha"}), 1);
  const std::vector<uint8_t> profile = BuildIccProfile(kDisplayP3);
  struct Case {
    int rotation, mirror;  // quarter turns anticlockwise; -1, 0 top-bottom, 1 left-right
    uint16_t orientation;
  };
  for (const Case& c : {Case{1, -1, 8}, Case{3, 1, 5}, Case{2, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << "irot " << c.rotation << " imir " << c.mirror);
    Item item = coded;
    std::vector<uint8_t> colr = {'p', 'r', 'o', 'f'};
    colr.insert(colr.end(), profile.begin(), profile.end());
    item.properties.push_back({"colr", colr});
    item.properties.push_back({"irot", {uint8_t(c.rotation)}});
    if (c.mirror >= 0) item.properties.push_back({"imir", {uint8_t(c.mirror)}});
    std::vector<uint8_t> exif = {0, 0, 0, 0};
    const FileBytes block = codecs::BuildExifBlock({codecs::AsciiItem(0x010F, "Vellumark")});
    exif.insert(exif.end(), block.begin(), block.end());
    const std::string heic =
        Write(heif_test::WriteHeif(1, {item, Item{2, "Exif", false, exif, {}}}, {Reference{"cdsc", 2, {1}}}));

    const auto raw = LoadBitmapFromFile(heic);
    ASSERT_TRUE(raw->IsValid()) << raw->GetDecodeNote();
    const PropertyItem* orientation = raw->GetPropertyItem(kOrientation);
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(codecs::FirstNumber(*orientation), c.orientation);
    const PropertyItem* make = raw->GetPropertyItem(0x010F);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(std::string(make->Value.begin(), make->Value.end() - 1), "Vellumark");
    const PropertyItem* icc = raw->GetPropertyItem(0x8773);
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(icc->Value, profile);

    auto ctrl = MakeControl(64, 64);
    ctrl->SetAutoOrient(true);
    ctrl->LoadImage(heic);
    ASSERT_TRUE(ctrl->Image()->IsValid());
    EXPECT_LE(Difference(*ctrl->Image(), *HeifConvert(heic)), kLevels);
  }
}

TEST_F(HeifFiles, DamagedAndHostileFilesAreRefused) {
  const std::vector<uint8_t> good = ReadBytes(Encode("checks.png", {}));
  ASSERT_TRUE(LoadBitmapFromMemory(good.data(), good.size())->IsValid());
  // Cut anywhere: refused, never decoded from bytes that are not there.
  for (size_t cut = 16; cut < good.size(); cut += std::max<size_t>(1, good.size() / 97)) {
    const auto b = LoadBitmapFromMemory(good.data(), cut);
    EXPECT_FALSE(b->IsValid()) << "cut at " << cut;
  }
  // Bytes flipped anywhere: decoded or refused, nothing worse (the sanitizer
  // builds and the fuzz target look closer).
  for (size_t at = 0; at < good.size(); at += 7) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x5A;
    (void)LoadBitmapFromMemory(bad.data(), bad.size());
  }

  const Item coded = CodedItem(Encode("colours.png", {"--no-alpha"}), 1);
  struct Case {
    const char* what;
    std::vector<Item> items;
    Status status;
    std::vector<Reference> refs = {};
  };
  // The size its sequence parameter set declares is what libde265 would
  // allocate: read before decoding, and refused when far beyond the item.
  codecs::HevcConfig config;
  ASSERT_TRUE(codecs::ParseHevcConfig(coded.properties[0].payload, config));
  uint32_t spsWidth = 0, spsHeight = 0;
  bool sawSps = false;
  for (const std::vector<uint8_t>& nal : config.parameterSets)
    if (codecs::HevcSpsSize(nal.data(), nal.size(), spsWidth, spsHeight)) sawSps = true;
  ASSERT_TRUE(sawSps);
  EXPECT_EQ(spsWidth, 64u);
  EXPECT_EQ(spsHeight, 64u);

  const Output big = RunProgram({"convert", "-size", "256x192", "gradient:red-blue", dir / "big.png"});
  ASSERT_EQ(big.status, 0) << big.err;
  Item huge = coded, small = CodedItem(Encode(dir / "big.png", {"--no-alpha"}), 1), noSize = coded;
  huge.properties[1].payload = heif_test::Ispe(200000, 200000);
  small.properties[1].payload = heif_test::Ispe(64, 48);  // its picture is 256 x 192
  noSize.properties.pop_back();
  const std::vector<uint8_t> bigGrid = heif_test::GridPayload(256, 256, 64, 64);
  const Case cases[] = {
      {"image beyond the decode limit", {huge}, OutOfMemory},
      {"coded picture larger than its item", {small}, OutOfMemory},
      {"no ispe", {noSize}, UnknownImageFormat},
      {"grid of 65536 tiles none of which exist",
       {Item{1, "grid", false, bigGrid, {{"ispe", heif_test::Ispe(64, 64)}}}},
       UnknownImageFormat},
      {"grid whose tiles reach a whole tile past the image",
       {Item{1, "grid", false, heif_test::GridPayload(2, 2, 64, 64), {{"ispe", heif_test::Ispe(64, 64)}}},
        Item{2, "hvc1", true, coded.data, coded.properties}},
       UnknownImageFormat,
       {Reference{"dimg", 1, {2, 2, 2, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = heif_test::WriteHeif(1, c.items, c.refs);
    const auto b = LoadBitmapFromMemory(file.data(), file.size());
    EXPECT_FALSE(b->IsValid());
    EXPECT_EQ(b->GetLastStatus(), c.status) << b->GetDecodeNote();
  }
}

}  // namespace
}  // namespace vellumark
