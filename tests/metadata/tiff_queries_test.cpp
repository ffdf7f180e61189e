// Image-structure getters over property items, resolution, and the TIFF
// file queries on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/property_items.h"

namespace vellumark {
namespace {

// Asks the control about image structure along two routes. The property getters read items from
// the installed image, which Ask builds anew for each question, while GetTifCompression and
// GetTifColorDepth take a path and answer from the file with no image installed. The tests fix
// which item types a getter accepts and what it answers on failure: -1 for numbers taken from
// tags, 0 for resolution and colour depth, an empty string for texts.
class TiffQueries : public ::testing::Test {
 protected:
  // Installs an image holding just these items, then calls the method without arguments. An empty
  // list therefore means a valid image without the tag, which is a different case from calling a
  // control that has no image.
  Variant Ask(const char* method, std::initializer_list<PropertyItem> items) {
    auto image = FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFFFFFFFF);
    for (const PropertyItem& item : items) image->SetPropertyItem(item);
    CtrlTestAccess::InstallImage(*ctrl, std::move(image));
    return Call(*ctrl, method);
  }
  std::unique_ptr<CVellumarkCtrl> ctrl = MakeControl(64, 64);
};

// An expected value of -1 marks an item the getter has to refuse.
struct LongCase {
  const char* method;
  PropertyItem item;
  int32_t expected;
};

// Width accepts long and short but not rational; SamplesPerPixel refuses a long and SubfileType
// refuses a short. The resolution getters take a rational and answer its numerator undivided, so
// 7200/100 gives 7200 and not 72. Only the first value counts (16, 99 gives 16), and an item with
// no values fails. The last row stores a width and asks for the height, which must not be found.
TEST_F(TiffQueries, LongGettersTakeTheFirstValueOfTheAcceptedTypes) {
  const LongCase cases[] = {
      {"GetImageWidth", WordsItem(0x0100, PropertyTagTypeLong, {70000}), 70000},
      {"GetImageHeight", WordsItem(0x0101, PropertyTagTypeLong, {50000}), 50000},
      {"GetImageWidth", ShortItem(0x0100, {40000}), 40000},
      {"GetImageWidth", WordsItem(0x0100, PropertyTagTypeRational, {4, 1}), -1},
      {"GetImageRowsPerStrip", ShortItem(0x0116, {16, 99}), 16},
      {"GetImageSamplesPerPixel", ShortItem(0x0115, {3}), 3},
      {"GetImageSamplesPerPixel", WordsItem(0x0115, PropertyTagTypeLong, {3}), -1},
      {"GetImagePhotoMetric", ShortItem(0x0106, {2}), 2},
      {"GetImagePageNumber", ShortItem(0x0129, {2, 5}), 2},
      {"GetImageSubfileType", WordsItem(0x00FE, PropertyTagTypeLong, {2}), 2},
      {"GetImageSubfileType", ShortItem(0x00FE, {2}), -1},
      {"GetImageXResolution", WordsItem(0x011A, PropertyTagTypeRational, {300, 1}), 300},
      {"GetImageXResolution", WordsItem(0x011A, PropertyTagTypeRational, {7200, 100}), 7200},
      {"GetImageYResolution", WordsItem(0x011B, PropertyTagTypeRational, {150, 1}), 150},
      {"GetImageYResolution", ShortItem(0x011B, {150}), -1},
      {"GetImageWidth", BytesItem(0x0100, PropertyTagTypeShort, {}), -1},
      {"GetImageHeight", ShortItem(0x0100, {10}), -1},
  };
  for (const LongCase& c : cases) EXPECT_EQ(Ask(c.method, {c.item}).AsLong(), c.expected) << c.method;
}

TEST_F(TiffQueries, ShortGettersHandOverTheSixteenBits) {
  EXPECT_EQ(Ask("GetImageOrientation", {ShortItem(0x0112, {6})}).AsShort(), 6);
  EXPECT_EQ(Ask("GetImageFillOrder", {ShortItem(0x010A, {2})}).AsShort(), 2);
  EXPECT_EQ(Ask("GetImagePlanarConfig", {ShortItem(0x011C, {1})}).AsShort(), 1);
  // The bits are passed on unchanged in a signed 16-bit result: 40000 arrives as 40000 - 65536 =
  // -25536.
  EXPECT_EQ(Ask("GetImagePredictor", {ShortItem(0x013D, {40000})}).AsShort(), static_cast<int16_t>(40000));
  // The value 2 would fit, but it is stored as a long and this getter takes shorts only.
  EXPECT_EQ(Ask("GetImageResolutionUnit", {WordsItem(0x0128, PropertyTagTypeLong, {2})}).AsShort(), -1);
  for (const char* m : {"GetImageFillOrder", "GetImagePredictor", "GetImageOrientation"})
    EXPECT_EQ(Ask(m, {}).AsShort(), -1) << m << " without the tag";
}

// The text holds as many values as SamplesPerPixel says or as the item has, whichever is fewer:
// one sample of 8, 8, 8 gives "8", and four samples with two values give "16,16". Without
// SamplesPerPixel, or with the bits stored as longs, the text is empty.
TEST_F(TiffQueries, BitsPerSampleJoinsOneValuePerSample) {
  EXPECT_EQ(Ask("GetImageBitsPerSample", {ShortItem(0x0115, {3}), ShortItem(0x0102, {8, 8, 8})}).AsString(), "8,8,8");
  EXPECT_EQ(Ask("GetImageBitsPerSample", {ShortItem(0x0115, {1}), ShortItem(0x0102, {8, 8, 8})}).AsString(), "8");
  EXPECT_EQ(Ask("GetImageBitsPerSample", {ShortItem(0x0115, {4}), ShortItem(0x0102, {16, 16})}).AsString(), "16,16");
  EXPECT_EQ(Ask("GetImageBitsPerSample", {ShortItem(0x0102, {8, 8, 8})}).AsString(), "") << "no SamplesPerPixel";
  EXPECT_EQ(Ask("GetImageBitsPerSample", {ShortItem(0x0115, {1})}).AsString(), "");
  EXPECT_EQ(
      Ask("GetImageBitsPerSample", {ShortItem(0x0115, {1}), WordsItem(0x0102, PropertyTagTypeLong, {8})}).AsString(),
      "");
}

TEST_F(TiffQueries, NoImageAnswersTheFailureValues) {
  // Nothing has been installed at this point; the fixture makes a new control for each test.
  for (const char* m :
       {"GetImageWidth", "GetImageHeight", "GetImageRowsPerStrip", "GetImageSamplesPerPixel", "GetImagePhotoMetric",
        "GetImagePageNumber", "GetImageSubfileType", "GetImageXResolution", "GetImageYResolution"})
    EXPECT_EQ(Call(*ctrl, m).AsLong(), -1) << m;
  for (const char* m : {"GetImageFillOrder", "GetImageOrientation", "GetImagePlanarConfig", "GetImagePredictor",
                        "GetImageResolutionUnit"})
    EXPECT_EQ(Call(*ctrl, m).AsShort(), -1) << m;
  EXPECT_EQ(Call(*ctrl, "GetImageBitsPerSample").AsString(), "");
  // The resolution getters answer 0 on failure, not the -1 of the tag getters.
  EXPECT_EQ(Call(*ctrl, "GetHResolution").AsLong(), 0);
  EXPECT_EQ(Call(*ctrl, "GetVResolution").AsLong(), 0);
}

TEST_F(TiffQueries, ResolutionIsTruncated) {
  auto image = FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFFFFFFFF);
  // The resolution is set on the bitmap itself and not as an XResolution item. 72.5 has to come
  // out as 72, where rounding half up would give 73.
  image->SetResolution(96.0f, 72.5f);
  CtrlTestAccess::InstallImage(*ctrl, std::move(image));
  EXPECT_EQ(Call(*ctrl, "GetHResolution").AsLong(), 96);
  EXPECT_EQ(Call(*ctrl, "GetVResolution").AsLong(), 72);
  CtrlTestAccess::InstallImage(*ctrl, Bitmap::Invalid());
  EXPECT_EQ(Call(*ctrl, "GetHResolution").AsLong(), 0);
}

// A null compression leaves that check out for the row. The depth counts bits per sample, not per
// pixel, so an RGB file with 8 bits per channel has depth 8 and not 24.
struct TiffFileCase {
  const char* file;
  const char* compression;
  int32_t depth;
};

// A compression without a name of its own, such as JPEG or deflate here, answers "Unknown" and
// still reports its depth.
TEST_F(TiffQueries, TiffFilesAnswerCompressionAndBitsPerSample) {
  const TiffFileCase cases[] = {
      {"tiff/image-tiff-seq/seq-1c-1b-fax3-71f6a21a.tiff", "CCITT Group 3 FAX", 1},
      {"tiff/image-tiff/fax4.tiff", "CCITT Group 4 FAX", 1},
      {"tiff/image-tiff-seq/seq-1c-8b-lzw-hpredict-20f3db0c.tiff", "LZW", 8},
      {"tiff/image-tiff-seq/seq-1c-8b-packbits-20f3db0c.tiff", "Packbits - Macintosh RLE", 8},
      {"tiff/libtiff/rgb-3c-8b.tiff", "Uncompressed", 8},
      {"tiff/image-tiff/tiled-jpeg-rgb-u8.tif", "Unknown", 8},
      {"tiff/image-tiff-seq/seq-1c-8b-deflate-20f3db0c.tiff", "Unknown", 8},
      {"tiff/libtiffpic-depth/flower-rgb-contig-04.tif", "Uncompressed", 4},
      {"tiff/libtiff/rgb-3c-16b.tiff", nullptr, 16},
  };
  for (const TiffFileCase& c : cases) {
    const std::string path = TestDataPath(c.file);
    // Stops at a missing file with its path, since the queries answer a missing file with an empty
    // text and 0 and the mismatch below would hide the cause.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Comparing a std::string with a null character pointer is undefined, so the check is skipped
    // and not run with null.
    if (c.compression) {
      EXPECT_EQ(Call(*ctrl, "GetTifCompression", {Variant::String(path)}).AsString(), c.compression) << c.file;
    }
    EXPECT_EQ(Call(*ctrl, "GetTifColorDepth", {Variant::String(path)}).AsLong(), c.depth) << c.file;
  }
}

TEST_F(TiffQueries, OnlyExistingTiffFilesAreOpened) {
  // The process id keeps test runs that overlap from sharing a folder.
  const auto dir = std::filesystem::temp_directory_path() / ("vellumark_tiffq_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The extension is compared without regard to case.
  std::filesystem::copy_file(TestDataPath("tiff/libtiff/rgb-3c-8b.tiff"), dir / "COPY.TIF");
  // A PNG wearing a TIFF name is refused by the TIFF library.
  std::filesystem::copy_file(TestDataPath("png/pngsuite/basn2c08.png"), dir / "fake.tif");
  // A valid TIFF under another extension: its refusal below can only come from the name.
  std::filesystem::copy_file(TestDataPath("tiff/libtiff/rgb-3c-8b.tiff"), dir / "tiff.data");
  // Asks both queries about one path; a refusal is the pair of an empty text and 0.
  auto ask = [&](const std::string& path) {
    return std::pair(Call(*ctrl, "GetTifCompression", {Variant::String(path)}).AsString(),
                     Call(*ctrl, "GetTifColorDepth", {Variant::String(path)}).AsLong());
  };
  EXPECT_EQ(ask((dir / "COPY.TIF").string()), std::pair(std::string("Uncompressed"), 8));
  EXPECT_EQ(ask((dir / "fake.tif").string()), std::pair(std::string(), 0));
  EXPECT_EQ(ask((dir / "tiff.data").string()), std::pair(std::string(), 0));
  // The extension fits, but no such file was created.
  EXPECT_EQ(ask((dir / "x.TIFF").string()), std::pair(std::string(), 0));
  // A pipe or a folder with a TIFF name is not a file to read.
  ASSERT_EQ(mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so the kind of file must be
  // checked before opening or this call would never return.
  EXPECT_EQ(ask((dir / "pipe.tif").string()), std::pair(std::string(), 0));
  std::filesystem::create_directory(dir / "folder.tif");
  EXPECT_EQ(ask((dir / "folder.tif").string()), std::pair(std::string(), 0));
  // Makes sure the refusal below is due to the file being a JPEG and not to its absence.
  ASSERT_TRUE(std::filesystem::exists(TestDataPath("jpeg/libjpeg-turbo/monkey12.jpg")));
  EXPECT_EQ(ask(TestDataPath("jpeg/libjpeg-turbo/monkey12.jpg")), std::pair(std::string(), 0));
  EXPECT_EQ(ask(""), std::pair(std::string(), 0));
  std::filesystem::remove_all(dir);
}

// No answers are compared, because each file may fail in its own way; the test passes when every
// call returns. The folder has to exist, as directory_iterator throws without it.
TEST_F(TiffQueries, MalformedTiffFilesFailCleanly) {
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("tiff/image-tiff-fuzz"))) {
    const std::string path = entry.path().string();
    Call(*ctrl, "GetTifCompression", {Variant::String(path)});
    Call(*ctrl, "GetTifColorDepth", {Variant::String(path)});
  }
}

}  // namespace
}  // namespace vellumark
