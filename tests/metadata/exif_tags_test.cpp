// The tag catalogue, the raw value texts by type and the display tables.
#include <gtest/gtest.h>

#include <set>

#include "support/fixtures.h"
#include "support/property_items.h"

namespace vellumark {
namespace {

// Checks the tag catalogue on its own, then the control's GetExifDisplayValue method from outside.
// The display tests put one raw item on a small bitmap, install that bitmap as the control's
// current image and ask by tag name, so a row passes only if name lookup, item lookup and
// formatting all agree. One table covers formatting by stored type and length, the next covers
// tags whose numbers turn into words. The remaining tests cover a missing image, a missing item
// and an image that has been replaced.
TEST(TagCatalogue, HoldsTheNamesHostsUseWithTheirIdentifiers) {
  const CTagCatalogue catalogue;
  std::set<std::string> names;
  for (const CTagEntry& e : catalogue.Entries()) names.insert(e.Name);
  // The vector and the set are checked against the same number: a name entered twice would leave
  // 213 entries but only 212 distinct names.
  EXPECT_EQ(catalogue.Entries().size(), 213u);
  EXPECT_EQ(names.size(), 213u) << "names are unique";

  const std::pair<const char*, uint32_t> rows[] = {
      {"NewSubfileType", 0x00FE},
      {"ColorTransferFunctio", 0x501A},
      {"ThreshHolding", 0x0107},
      {"StripBytesCount", 0x0117},
      {"ThumbnailCopyRight", 0x503B},
      {"REFBlackWhite", 0x0214},
      {"GpsVer", 0x0000},
      {"GpsIFD", 0x8825},
      {"Copyright", 0x8298},
      {"CfaPattern", 0xA302},
      {"PaletteHistogram", 0x5113},
      {"ThumbnailFormat", 0x5012},
  };
  // The expected identifier is wrapped in an optional because GpsVer has identifier 0, and a hit
  // on zero must differ from a miss.
  for (const auto& [name, id] : rows) EXPECT_EQ(catalogue.Find(name), std::optional<uint32_t>(id)) << name;
  // Lookup is exact. A lower-case first letter, a completed spelling and a trailing blank each
  // miss.
  EXPECT_FALSE(catalogue.Find("orientation"));
  EXPECT_FALSE(catalogue.Find("ColorTransferFunction"));
  EXPECT_FALSE(catalogue.Find("Orientation "));
}

// One row: the name asked for, the item stored, the answer expected. Name and item are
// independent, so a row can ask for an unknown name while the image holds a valid item.
struct DisplayCase {
  const char* name;
  PropertyItem item;
  const char* expected;
};

class ExifDisplayValue : public ::testing::Test {
 protected:
  // Builds a new bitmap for each call, so no item from an earlier row can linger. The image stays
  // installed after the return, and FollowsTheCurrentImage relies on that.
  std::string Show(const DisplayCase& c) {
    auto image = FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFF808080);
    image->SetPropertyItem(c.item);
    // The item has to be set before this move, since the control owns the bitmap afterwards.
    CtrlTestAccess::InstallImage(*ctrl, std::move(image));
    return Call(*ctrl, "GetExifDisplayValue", {Variant::String(c.name)}).AsString();
  }
  std::unique_ptr<CVellumarkCtrl> ctrl = MakeControl(64, 64);
};

// A rational is a pair of words, shown unreduced (10 and 600 give "10/600"); a zero denominator or
// a second pair gives an empty text. Shorts and longs are joined with commas and read as unsigned,
// so 40000 and 4000000000 must not turn negative. A signed long is shown only when it stands
// alone.
TEST_F(ExifDisplayValue, FormatsRawValuesByType) {
  // Byte items go by type and length: four Undefined bytes read as characters ("0220"), four of
  // type Byte as numbers with a blank before each, a single byte as a number, and none or five as
  // empty. ASCII ends at the first zero byte and needs no terminator.
  const DisplayCase cases[] = {
      {"XResolution", WordsItem(0x011A, PropertyTagTypeRational, {72, 1}), "72/1"},
      {"ExposureTime", WordsItem(0x829A, PropertyTagTypeRational, {10, 600}), "10/600"},
      {"XResolution", WordsItem(0x011A, PropertyTagTypeRational, {72, 0}), ""},
      {"ExposureBias", WordsItem(0x9204, PropertyTagTypeSRational, {-1, 3}), "-1/3"},
      {"ExposureBias", WordsItem(0x9204, PropertyTagTypeSRational, {-1, 0}), ""},
      {"GpsLatitude", WordsItem(0x0002, PropertyTagTypeRational, {52, 1, 30, 1, 0, 1}), ""},
      {"ImageWidth", WordsItem(0x0100, PropertyTagTypeLong, {70000}), "70000"},
      {"ImageWidth", ShortItem(0x0100, {40000}), "40000"},
      {"StripOffsets", WordsItem(0x0111, PropertyTagTypeLong, {8, 4000000000}), "8,4000000000"},
      {"BitsPerSample", ShortItem(0x0102, {8, 8, 8}), "8,8,8"},
      {"PixXDim", WordsItem(0xA002, PropertyTagTypeSLONG, {-7}), "-7"},
      {"PixXDim", WordsItem(0xA002, PropertyTagTypeSLONG, {1, 2}), ""},
      {"Ver", BytesItem(0x9000, PropertyTagTypeUndefined, {0x30, 0x32, 0x32, 0x30}), "0220"},
      {"GpsVer", BytesItem(0x0000, PropertyTagTypeByte, {2, 2, 0, 0}), " 2 2 0 0"},
      {"GpsAltitudeRef", BytesItem(0x0005, PropertyTagTypeByte, {200}), "200"},
      {"MakerNote", BytesItem(0x927C, PropertyTagTypeUndefined, {1, 2, 3, 4, 5}), ""},
      {"MakerNote", BytesItem(0x927C, PropertyTagTypeUndefined, {}), ""},
      {"ImageDescription", TextItem(0x010E, "A lake"), "A lake"},
      {"ImageDescription", BytesItem(0x010E, PropertyTagTypeASCII, {'a', 'b', 0, 'c'}), "ab"},
      {"ImageDescription", BytesItem(0x010E, PropertyTagTypeASCII, {'a', 'b'}), "ab"},
      // Codes above 10 (FLOAT, DOUBLE, ...) read as bytes; 6 and 8 only as one byte.
      {"Gamma", BytesItem(0x0301, 11, {0x41, 0x42}), "AB"},
      {"Gamma", BytesItem(0x0301, 8, {7}), "7"},
      {"Gamma", BytesItem(0x0301, 8, {7, 0}), ""},
      {"orientation", ShortItem(0x0112, {1}), ""},
      {"NoSuchTag", ShortItem(0x0112, {1}), ""},
  };
  for (const DisplayCase& c : cases) EXPECT_EQ(Show(c), c.expected) << c.name;
}

// A coded tag turns its number into a text that is compared letter for letter. Orientation has no
// text for 9 and refuses two values, while ColorSpace goes by the first of two. SceneType differs
// again, answering a fallback word for 0.
TEST_F(ExifDisplayValue, DescribesCodedValues) {
  // Flash values without a text come back as four hexadecimal digits, padded with zeros: 0x58
  // gives "0058". CompConfig translates byte by byte and joins the results, so 4, 5, 6, 0 give
  // "RGB" and the zero adds nothing.
  const DisplayCase cases[] = {
      {"Orientation", ShortItem(0x0112, {1}), "Top/Left"},
      {"Orientation", ShortItem(0x0112, {8}), "Left/Bottom"},
      {"Orientation", ShortItem(0x0112, {9}), ""},
      {"Orientation", ShortItem(0x0112, {1, 1}), ""},
      {"ResolutionUnit", ShortItem(0x0128, {2}), "Inch"},
      {"ResolutionYLengthUnit", ShortItem(0x5004, {5}), "Columns"},
      {"HalftoneShape", ShortItem(0x500D, {5}), ""},
      {"HalftoneScreen", ShortItem(0x500F, {1}), "Use printer's default screens"},
      {"Compression", ShortItem(0x0103, {32773}), "PackBits (aka Macintosh RLE)"},
      {"PhotometricInterp", ShortItem(0x0106, {32845}), "Logluv"},
      {"LightSource", ShortItem(0x9208, {2}), "Flourescent"},
      {"LightSource", ShortItem(0x9208, {13}), "Day White Fluorescent (N 4600-5400K)"},
      {"MeteringMode", ShortItem(0x9207, {255}), "Other"},
      {"FocalResUnit", ShortItem(0xA210, {1}), ""},
      {"SampleFormat", ShortItem(0x0153, {2}), "Two's complement signed integer"},
      {"JPEGProc", ShortItem(0x0200, {14}), "Lossless process with Huffman coding"},
      {"FileSource", BytesItem(0xA300, PropertyTagTypeUndefined, {3}), "Dsc"},
      {"Flash", ShortItem(0x9209, {0x19}), "Flash fired, auto mode"},
      {"Flash", ShortItem(0x9209, {0x0D}), "Flash fired, compulsory flash mode, return light not detected"},
      {"Flash", ShortItem(0x9209, {0x5F}), "Flash fired, auto mode, return light detected, red-eye reduction mode"},
      {"Flash", ShortItem(0x9209, {0x58}), "0058"},
      {"Flash", ShortItem(0x9209, {0x1234}), "1234"},
      {"ColorSpace", ShortItem(0xA001, {1}), "sRGB"},
      {"ColorSpace", ShortItem(0xA001, {65535}), "Uncalibrated"},
      {"ColorSpace", ShortItem(0xA001, {1, 2}), "sRGB"},
      {"SceneType", BytesItem(0xA301, PropertyTagTypeUndefined, {1}), "Directly photographed image"},
      {"SceneType", BytesItem(0xA301, PropertyTagTypeUndefined, {0}), "Unkown"},
      {"CompConfig", BytesItem(0x9101, PropertyTagTypeUndefined, {1, 2, 3, 0}), "YCbCr"},
      {"CompConfig", BytesItem(0x9101, PropertyTagTypeUndefined, {4, 5, 6, 0}), "RGB"},
      // A coded tag whose raw text is empty stays empty, whatever its rule.
      {"SceneType", BytesItem(0xA301, PropertyTagTypeUndefined, {1, 2, 3, 4, 5}), ""},
      {"ColorSpace", WordsItem(0xA001, PropertyTagTypeRational, {1, 0}), ""},
  };
  for (const DisplayCase& c : cases) EXPECT_EQ(Show(c), c.expected) << c.name;
}

TEST_F(ExifDisplayValue, AnswersEmptyWithoutImageOrItem) {
  // Asked before anything is installed, so this covers a control that has no image at all.
  EXPECT_EQ(Call(*ctrl, "GetExifDisplayValue", {Variant::String("Orientation")}).AsString(), "");
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFFFFFFFF));
  EXPECT_EQ(Call(*ctrl, "GetExifDisplayValue", {Variant::String("Orientation")}).AsString(), "");
  EXPECT_EQ(Call(*ctrl, "GetExifDisplayValue", {Variant::String("ColorSpace")}).AsString(), "");
  // An installed but invalid bitmap is a third state, apart from no image and from a valid image
  // without the item.
  CtrlTestAccess::InstallImage(*ctrl, Bitmap::Invalid());
  EXPECT_EQ(Call(*ctrl, "GetExifDisplayValue", {Variant::String("Flash")}).AsString(), "");
}

TEST_F(ExifDisplayValue, FollowsTheCurrentImage) {
  // Called only to install an image with Orientation 3; the returned text and the empty expected
  // field are not used.
  Show({"Orientation", ShortItem(0x0112, {3}), ""});
  EXPECT_EQ(Call(*ctrl, "GetExifDisplayValue", {Variant::String("Orientation")}).AsString(), "Bottom/Right");
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(4, 4, PixelFormat32bppARGB, 0xFFFFFFFF));
  // The new image carries no Orientation, so a text remembered from the previous one would show up
  // here.
  EXPECT_EQ(Call(*ctrl, "GetExifDisplayValue", {Variant::String("Orientation")}).AsString(), "");
}

}  // namespace
}  // namespace vellumark
