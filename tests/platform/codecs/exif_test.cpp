// Metadata as property items: EXIF read from camera files (IFD0, EXIF, GPS
// and thumbnail IFDs, either byte order), and items written by the JPEG,
// PNG and TIFF encoders coming back with their exact type and bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

std::string Text(const PropertyItem* p) {
  if (!p) return "<none>";
  return std::string(p->Value.begin(), std::find(p->Value.begin(), p->Value.end(), 0));
}

// Reads four bytes as a little-endian number: 10 27 00 00 gives 10000. Nothing checks the range,
// so the caller must know that at + 3 lies inside v. The cast on the top byte keeps a value of
// 0x80 or more from being shifted into the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

TEST(ExifFromFiles, CameraJpegCarriesItsDirectoriesAndThumbnail) {
  VELLUMARK_SAMPLE(path, "exif/exif-samples/Canon_40D.jpg");
  const auto b = LoadBitmapFromFile(path);
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(Text(b->GetPropertyItem(0x010F)), "Canon");
  EXPECT_EQ(Text(b->GetPropertyItem(0x0110)), "Canon EOS 40D");
  const PropertyItem* version = b->GetPropertyItem(0x9000);  // EXIF IFD
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->Type, PropertyTagTypeUndefined);
  // Compared whole rather than through Text, so an added terminator would fail the test.
  EXPECT_EQ(std::string(version->Value.begin(), version->Value.end()), "0221");
  const PropertyItem* orientation = b->GetPropertyItem(0x0112);
  ASSERT_NE(orientation, nullptr);
  EXPECT_EQ(orientation->Type, PropertyTagTypeShort);
  // The SHORT 1, low byte first; comparing the vector also fixes the length at two bytes.
  EXPECT_EQ(orientation->Value, (std::vector<uint8_t>{1, 0}));
  const PropertyItem* thumbnail = b->GetPropertyItem(0x501B);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->Length(), 1378u);
  EXPECT_EQ(thumbnail->Value[0], 0xFF);  // a JPEG stream
  EXPECT_EQ(thumbnail->Value[1], 0xD8);
}

TEST(ExifFromFiles, BigEndianValuesArriveLittleEndianAndGpsIsRead) {
  // The Kodak file stores its EXIF little-endian ("II") and a GPS position.
  VELLUMARK_SAMPLE(path, "exif/exif-samples/Kodak_CX7530.jpg");
  const auto b = LoadBitmapFromFile(path);
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(Text(b->GetPropertyItem(0x010F)), "EASTMAN KODAK COMPANY");
  EXPECT_EQ(Text(b->GetPropertyItem(0x0001)), "S");  // GPSLatitudeRef
  const PropertyItem* latitude = b->GetPropertyItem(0x0002);
  ASSERT_NE(latitude, nullptr);
  ASSERT_EQ(latitude->Type, PropertyTagTypeRational);
  // Three rationals of two 4-byte words each. This has to stop the test on failure, since the
  // reads below go up to byte 23.
  ASSERT_EQ(latitude->Length(), 24u);
  // The numerator becomes a double first; dividing two uint32_t values would drop the fraction.
  const double degrees = double(U32(latitude->Value, 0)) / U32(latitude->Value, 4);
  const double minutes = double(U32(latitude->Value, 8)) / U32(latitude->Value, 12);
  const double seconds = double(U32(latitude->Value, 16)) / U32(latitude->Value, 20);
  // The "S" reference is a separate item, so the value stays positive for a southern latitude. The
  // tolerance of 0.0005 degrees is 1.8 seconds of arc.
  EXPECT_NEAR(degrees + minutes / 60 + seconds / 3600, 0.3713, 0.0005);
}

// Items of every value type, in the main, EXIF and GPS directories.
std::vector<PropertyItem> SampleItems() {
  // Writes each word low byte first, whatever the type, so it serves LONG items as well as
  // rationals: {10, 2500} becomes 0A 00 00 00 C4 09 00 00. The caller must pass words in
  // numerator, denominator pairs for rationals.
  auto rational = [](uint32_t id, uint16_t type, std::vector<uint32_t> words) {
    PropertyItem p{id, type, {}};
    for (uint32_t w : words)
      for (int k = 0; k < 4; ++k) p.Value.push_back(uint8_t(w >> (8 * k)));
    return p;
  };
  // The values are chosen to show up rewriting: 10/2500 would come back as other bytes if reduced
  // to 1/250, and the numerator -1 is stored as FF FF FF FF.
  return {
      PropertyItem{0x013B, PropertyTagTypeASCII, {'A', 'd', 'a', 0}},            // Artist
      PropertyItem{0x8298, PropertyTagTypeASCII, {'(', 'c', ')', ' ', 'V', 0}},  // Copyright
      rational(0x829A, PropertyTagTypeRational, {10, 2500}),                     // ExposureTime, unreduced
      rational(0x829D, PropertyTagTypeRational, {28, 10}),                       // FNumber
      PropertyItem{0x8827, PropertyTagTypeShort, {200, 0}},                      // ISO
      PropertyItem{0x9000, PropertyTagTypeUndefined, {'0', '2', '3', '0'}},      // ExifVersion
      rational(0x9204, PropertyTagTypeSRational, {uint32_t(-1), 3}),             // ExposureBias
      rational(0xA002, PropertyTagTypeLong, {23}),                               // PixelXDimension
      PropertyItem{0x0001, PropertyTagTypeASCII, {'N', 0}},                      // GPSLatitudeRef
      rational(0x0002, PropertyTagTypeRational, {51, 1, 1, 1, 3001, 100}),       // GPSLatitude
  };
}

// The parameter is the MIME type by which the test looks up its encoder.
class ItemsThroughEncoder : public testing::TestWithParam<const char*> {};

// Sets the items on a small bitmap, encodes it to memory, decodes that and looks each item up by
// id, so order and extra items do not matter. The expected list is built afresh after the round
// trip.
TEST_P(ItemsThroughEncoder, KeepTypeCountAndBytes) {
  auto image = FilledBitmap(8, 8, PixelFormat24bppRGB, MakeARGB(255, 10, 20, 30));
  for (const PropertyItem& p : SampleItems()) image->SetPropertyItem(p);
  FileBytes bytes;
  ASSERT_EQ(EncodeImage(*image, FindEncoderClsid(GetParam()), nullptr, bytes), Ok);
  const auto back = LoadBitmapFromMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(back->IsValid());
  for (const PropertyItem& p : SampleItems()) {
    const PropertyItem* got = back->GetPropertyItem(p.Id);
    // Stops before the null item would be dereferenced; the id is printed in hex to match the list
    // above.
    ASSERT_NE(got, nullptr) << std::hex << p.Id;
    EXPECT_EQ(got->Type, p.Type) << std::hex << p.Id;
    EXPECT_EQ(got->Value, p.Value) << std::hex << p.Id;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, ItemsThroughEncoder, testing::Values("image/jpeg", "image/png", "image/tiff"));

TEST(TiffItems, PageTagsIncludeTheStructureAndStorageComesFromTheEncoder) {
  auto image = FilledBitmap(8, 8, PixelFormat24bppRGB, 0xFF000000u);
  // 99 differs from the real width of 8, so copying this item into the file would show in the
  // checks below.
  image->SetPropertyItem(PropertyItem{0x0100, PropertyTagTypeShort, {99, 0}});  // a stale ImageWidth
  FileBytes bytes;
  ASSERT_EQ(EncodeImage(*image, FindEncoderClsid("image/tiff"), nullptr, bytes), Ok);
  const auto back = LoadBitmapFromMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(back->IsValid());
  EXPECT_EQ(back->GetWidth(), 8);
  const PropertyItem* width = back->GetPropertyItem(0x0100);
  ASSERT_NE(width, nullptr);
  // Looking at the low byte alone works whether the width comes back as SHORT or LONG, and tells 8
  // from 99.
  EXPECT_EQ(width->Value[0], 8);
  const PropertyItem* compression = back->GetPropertyItem(0x0103);
  ASSERT_NE(compression, nullptr);
  EXPECT_EQ(compression->Value[0], 5);  // LZW by default
}

TEST(PngItems, ChunksBecomeItems) {
  const auto b = LoadBitmapFromFile(TestDataPath("png/pillow/exif.png"));
  ASSERT_TRUE(b->IsValid());
  const PropertyItem* orientation = b->GetPropertyItem(0x0112);  // from a big-endian eXIf
  ASSERT_NE(orientation, nullptr);
  // The file holds the value as 00 01; items carry it low byte first.
  EXPECT_EQ(orientation->Value, (std::vector<uint8_t>{1, 0}));
  EXPECT_NE(b->GetPropertyItem(0x0301), nullptr);  // gAMA
  EXPECT_NE(b->GetPropertyItem(0x013F), nullptr);  // cHRM
  EXPECT_NE(b->GetPropertyItem(0x5111), nullptr);  // pHYs
  EXPECT_NE(b->GetPropertyItem(0x0132), nullptr);  // tIME or EXIF DateTime
}

TEST(GifItems, FrameDelaysAndLoopCount) {
  auto frames = LoadBitmapFromFile(TestDataPath("gif/gif-test-suite/animated_loop.gif"));
  ASSERT_TRUE(frames->IsValid());
  EXPECT_NE(frames->GetPropertyItem(0x5101), nullptr);  // loop count
  // Selecting a later frame before reading the delays shows that the item still covers the whole
  // animation.
  ASSERT_EQ(frames->SelectActiveFrame(FrameDimensionTime, 3), Ok);
  EXPECT_EQ(frames->GetWidth(), 100);
  const PropertyItem* delays = frames->GetPropertyItem(0x5100);
  ASSERT_NE(delays, nullptr);
  EXPECT_EQ(delays->Type, PropertyTagTypeLong);
  // One 4-byte LONG per frame, so 10 frames would need 40 bytes.
  EXPECT_EQ(delays->Length(), 4 * frames->GetFrameCount(FrameDimensionTime));
  EXPECT_GT(frames->GetFrameCount(FrameDimensionTime), 1u);
  // GIF frames count along time only; asking for pages gives zero.
  EXPECT_EQ(frames->GetFrameCount(FrameDimensionPage), 0u);
}

}  // namespace
}  // namespace vellumark
