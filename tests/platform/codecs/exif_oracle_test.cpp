// Property items checked against programs that read TIFF structures on
// their own: exiv2 (every EXIF directory, rationals as exact fractions) and
// tiffdump (the raw directory of every TIFF page), for sample files and for
// files our encoders write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"
#include "support/property_items.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

// ---- What the oracles print ----

// One directory entry as an oracle lists it.
struct Entry {
  std::string dir;  // exiv2's group ("Image", "Photo", "GPSInfo", ...)
  uint32_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::string value;
};

uint16_t Exiv2TypeCode(const std::string& name) {
  static const std::map<std::string, uint16_t> codes = {
      {"Byte", 1},   {"Ascii", 2}, {"Short", 3},      {"Long", 4},   {"Rational", 5}, {"SByte", 6}, {"Undefined", 7},
      {"SShort", 8}, {"SLong", 9}, {"SRational", 10}, {"Float", 11}, {"Double", 12},  {"Ifd", 13}};
  const auto it = codes.find(name);
  return it == codes.end() ? 0 : it->second;
}

// `exiv2 -pv` lines: "0x010f Image  Make  Ascii  21  EASTMAN KODAK COMPANY".
// A line of another shape continues the text value before it. (Parsed by
// hand: std::regex recurses per character and overflows on long values.)
std::optional<Entry> Exiv2Line(const std::string& line) {
  if (line.size() < 7 || line.compare(0, 2, "0x") != 0 || line[6] != ' ') return std::nullopt;
  std::istringstream in(line);
  std::string tag, name, type;
  Entry e;
  if (!(in >> tag >> e.dir >> name >> type >> e.count)) return std::nullopt;
  char* end = nullptr;
  e.tag = uint32_t(std::strtoul(tag.c_str(), &end, 16));
  e.type = Exiv2TypeCode(type);
  if (*end != 0 || e.type == 0) return std::nullopt;
  std::getline(in, e.value);
  e.value.erase(0, std::min<size_t>(2, e.value.find_first_not_of(' ')));  // the two-space gap
  return e;
}

std::vector<Entry> ParseExiv2(const std::string& text) {
  std::vector<Entry> entries;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (std::optional<Entry> e = Exiv2Line(l))
      entries.push_back(std::move(*e));
    else if (!entries.empty())
      entries.back().value += "\n" + l;
  }
  return entries;
}

// A tiffdump entry: "ImageWidth (256) SHORT (3) 1<10>", or for tags and
// types without a name "700 (0x2bc) 0 (0) 3<0x3c 0x3f 00>".
std::optional<Entry> TiffdumpLine(const std::string& line) {
  const size_t open = line.find('<');
  if (open == std::string::npos || line.back() != '>') return std::nullopt;
  std::istringstream in(line.substr(0, open));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  const size_t n = words.size();
  auto inParens = [](const std::string& w) { return w.size() > 2 && w.front() == '(' && w.back() == ')'; };
  if (n < 5 || !inParens(words[n - 4]) || !inParens(words[n - 2])) return std::nullopt;
  const std::string tag = words[n - 4].substr(1, words[n - 4].size() - 2);
  Entry e;
  e.tag = uint32_t(std::stoul(tag.rfind("0x", 0) == 0 ? words[0] : tag));
  e.type = uint16_t(std::stoul(words[n - 2].substr(1)));
  e.count = uint32_t(std::stoul(words[n - 1]));
  e.value = line.substr(open + 1, line.size() - open - 2);
  return e;
}

// tiffdump prints "Directory 0: offset 8 (0x8) next 0 (0)" before the
// entries of each IFD.
std::vector<std::vector<Entry>> ParseTiffdump(const std::string& text) {
  std::vector<std::vector<Entry>> dirs;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("Directory ", 0) == 0)
      dirs.emplace_back();
    else if (std::optional<Entry> e = TiffdumpLine(l); e && !dirs.empty())
      dirs.back().push_back(std::move(*e));
  }
  return dirs;
}

// ---- Our items in the oracles' notation ----

unsigned ElementSize(uint16_t type) {
  static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(sizes) ? sizes[type] : 0;
}

uint32_t Count(const PropertyItem& p) {
  const unsigned unit = ElementSize(p.Type);
  return unit ? static_cast<uint32_t>(p.Value.size() / unit) : 0;
}

uint64_t Le(const PropertyItem& p, size_t at, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned k = 0; k < bytes; ++k) v |= uint64_t(p.Value[at + k]) << (8 * k);
  return v;
}

bool IsSigned(uint16_t type) { return type == 6 || type == 8 || type == 9 || type == 10; }

int64_t Word(const PropertyItem& p, size_t at, unsigned bytes) {
  const uint64_t v = Le(p, at, bytes);
  if (!IsSigned(p.Type)) return static_cast<int64_t>(v);
  const unsigned shift = 64 - 8 * bytes;
  return static_cast<int64_t>(v << shift) >> shift;
}

bool IsFraction(uint16_t type) { return type == PropertyTagTypeRational || type == PropertyTagTypeSRational; }
bool IsReal(uint16_t type) { return type == 11 || type == 12; }

// Tags whose values exiv2 prints decoded as a comment ("charset=Ascii ...").
bool IsExiv2Comment(uint32_t tag) { return tag == 0x9286 || tag == 0x001B || tag == 0x001C; }

// Element i as a number: rationals as their quotient.
double Number(const PropertyItem& p, size_t i) {
  const unsigned unit = ElementSize(p.Type);
  if (p.Type == 11) {
    float f;
    const uint32_t bits = static_cast<uint32_t>(Le(p, i * 4, 4));
    std::memcpy(&f, &bits, 4);
    return f;
  }
  if (p.Type == 12) {
    double d;
    const uint64_t bits = Le(p, i * 8, 8);
    std::memcpy(&d, &bits, 8);
    return d;
  }
  if (IsFraction(p.Type)) return double(Word(p, i * 8, 4)) / double(Word(p, i * 8 + 4, 4));
  return double(Word(p, i * unit, unit));
}

// exiv2's plain value: text up to its first NUL, integers in decimal,
// rationals as "n/d", elements separated by one space.
std::string Exiv2Value(const PropertyItem& p) {
  if (p.Type == PropertyTagTypeASCII) return AsciiText(p);
  std::ostringstream s;
  const unsigned unit = ElementSize(p.Type);
  for (size_t i = 0; i < Count(p); ++i) {
    if (i) s << ' ';
    if (IsFraction(p.Type))
      s << Word(p, i * 8, 4) << '/' << Word(p, i * 8 + 4, 4);
    else if (IsReal(p.Type))
      s << Number(p, i);
    else
      s << Word(p, i * unit, unit);
  }
  return s.str();
}

// tiffdump's text: printable characters as they are, the others escaped.
std::string TiffdumpText(const std::vector<uint8_t>& bytes) {
  static const std::map<uint8_t, char> named = {{'\t', 't'}, {'\b', 'b'}, {'\r', 'r'}, {'\n', 'n'}, {'\v', 'v'}};
  std::string s;
  for (uint8_t c : bytes) {
    char octal[8];
    if (std::isprint(c))
      s += char(c);
    else if (named.count(c))
      s += std::string("\\") + named.at(c);
    else if (c == 0)
      s += "\\0";
    else
      s += (std::snprintf(octal, sizeof octal, "\\%03o", c), octal);
  }
  return s;
}

// Compares an item with an entry of either oracle; `exact` values are
// exiv2's, the others tiffdump's (numbers printed with six digits).
void ExpectSame(const PropertyItem* ours, const Entry& theirs, bool exact, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_NE(ours, nullptr) << "missing item";
  EXPECT_EQ(ours->Type, theirs.type);
  EXPECT_EQ(Count(*ours), theirs.count);
  if (exact) {
    if (IsReal(ours->Type) || IsExiv2Comment(theirs.tag)) return;  // printed reshaped
    EXPECT_EQ(Exiv2Value(*ours), theirs.value);
    return;
  }
  // tiffdump cuts long values short with " ...".
  const bool cut = theirs.value.size() >= 4 && theirs.value.compare(theirs.value.size() - 4, 4, " ...") == 0;
  const std::string shown = cut ? theirs.value.substr(0, theirs.value.size() - 4) : theirs.value;
  if (ours->Type == PropertyTagTypeASCII) {
    const std::string text = TiffdumpText(ours->Value);
    EXPECT_EQ(cut ? text.substr(0, shown.size()) : text, shown);
    return;
  }
  std::istringstream tokens(shown);
  size_t i = 0;
  for (std::string token; tokens >> token; ++i) {
    ASSERT_LT(i, Count(*ours)) << shown;
    const double want = std::strtod(token.c_str(), nullptr), got = Number(*ours, i);
    if (IsFraction(ours->Type) || IsReal(ours->Type))
      EXPECT_NEAR(got, want, 1e-5 * std::fabs(want)) << "element " << i;
    else
      EXPECT_EQ(got, want) << "element " << i;
  }
  if (!cut) {
    EXPECT_EQ(i, Count(*ours)) << shown;
  }
}

std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// ---- Files read by our decoders ----

// The identifiers that the tags of an EXIF block's IFD1 take as items.
constexpr std::pair<uint16_t, uint32_t> kThumbnailIds[] = {
    {0x0100, 0x5020}, {0x0101, 0x5021}, {0x0102, 0x5022}, {0x0103, 0x5023}, {0x0106, 0x5024}, {0x010E, 0x5025},
    {0x010F, 0x5026}, {0x0110, 0x5027}, {0x0111, 0x5028}, {0x0112, 0x5029}, {0x0115, 0x502A}, {0x0116, 0x502B},
    {0x0117, 0x502C}, {0x011A, 0x502D}, {0x011B, 0x502E}, {0x011C, 0x502F}, {0x0128, 0x5030}, {0x012D, 0x5031},
    {0x0131, 0x5032}, {0x0132, 0x5033}, {0x013B, 0x5034}, {0x013E, 0x5035}, {0x013F, 0x5036}, {0x0211, 0x5037},
    {0x0212, 0x5038}, {0x0213, 0x5039}, {0x0214, 0x503A}, {0x8298, 0x503B}};

// The item an exiv2 entry stands for; none for what we do not expose as
// items: the interoperability IFD and its pointer, maker-note directories,
// and (in TIFF files) every page but the first.
std::optional<uint32_t> ItemIdOf(const Entry& e, bool exifBlock) {
  if (e.dir == "Image" || e.dir == "Photo" || e.dir == "GPSInfo")
    return e.tag == 0xA005 ? std::nullopt : std::optional<uint32_t>(e.tag);
  if (e.dir != "Thumbnail" || !exifBlock) return std::nullopt;
  for (const auto& [tag, id] : kThumbnailIds)
    if (tag == e.tag) return id;
  return std::nullopt;
}

// Items that exiv2 is not expected to list: the maker note (exiv2 shows its
// decoded directories instead), the ICC profile of a JPEG and the
// platform's own identifiers that are no tags of the thumbnail table.
bool Exiv2Lists(uint32_t id) {
  if (id == 0x927C || id == 0x8773) return false;
  if (id < 0x5000 || id > 0x5FFF) return true;
  return std::any_of(std::begin(kThumbnailIds), std::end(kThumbnailIds), [&](const auto& t) { return t.second == id; });
}

struct SampleFile {
  const char* path;
  const char* why;
};
void PrintTo(const SampleFile& f, std::ostream* os) { *os << f.path; }

// Byte orders, GPS, thumbnails, SHORT and LONG forms of the same tags,
// unreduced rationals, and a multi-page TIFF.
constexpr SampleFile kExifFiles[] = {
    {"exif/exif-samples/Canon_40D.jpg", "little-endian, maker note, thumbnail IFD"},
    {"exif/exif-samples/Kodak_CX7530.jpg", "GPS rationals, PixelXDimension as two SHORTs"},
    {"exif/exif-samples/Fujifilm_FinePix_E500.jpg", "big-endian, with a thumbnail IFD"},
    {"exif/oiio/tahoe-gps.jpg", "big-endian GPS IFD"},
    {"tiff/pillow/multipage.tiff", "three pages, SHORT RowsPerStrip, zero resolutions"},
    {"tiff/libtiffpic/smallliz.tif", "big-endian TIFF, three-element RATIONAL"},
    {"tiff/libtiffpic/jim___ah.tif", "LONG RowsPerStrip, rational resolutions"},
};

class ExifOracle : public testing::TestWithParam<SampleFile> {};

TEST_P(ExifOracle, ItemsMatchWhatExiv2Reads) {
  if (!OnPath("exiv2")) GTEST_SKIP() << "exiv2 is not installed (Debian package exiv2)";
  VELLUMARK_SAMPLE(path, GetParam().path);
  const auto image = LoadBitmapFromFile(path);
  ASSERT_TRUE(image->IsValid());
  const bool exifBlock = image->GetRawFormat() != "image/tiff";
  const Output oracle = RunProgram({"exiv2", "-pv", path});
  ASSERT_EQ(oracle.status, 0) << oracle.err;

  std::set<uint32_t> listed;
  for (const Entry& e : ParseExiv2(oracle.out)) {
    const std::optional<uint32_t> id = ItemIdOf(e, exifBlock);
    if (!id) continue;
    listed.insert(*id);
    ExpectSame(image->GetPropertyItem(*id), e, true, e.dir + " " + Hex(e.tag) + " as item " + Hex(*id));
  }
  ASSERT_FALSE(listed.empty()) << oracle.out;
  // exiv2 leaves out tags that sit in the wrong directory; in these files
  // none does, so it lists every item we expose.
  for (const PropertyItem& p : image->GetAllPropertyItems()) {
    if (Exiv2Lists(p.Id)) {
      EXPECT_TRUE(listed.count(p.Id)) << "item " << Hex(p.Id) << " is not in the file";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ExifOracle, testing::ValuesIn(kExifFiles));

constexpr SampleFile kTiffFiles[] = {
    {"tiff/pillow/multipage.tiff", "three pages"},
    {"tiff/libtiffpic/smallliz.tif", "big-endian"},
    {"tiff/libtiffpic/jim___ah.tif", "LONG and SHORT storage tags"},
    {"tiff/pillow/g4-multi.tiff", "several fax pages"},
    {"tiff/image-tiff/cmyk-4c-8b.tiff", "EXIF IFD behind an IFD-typed pointer, long BYTE and ASCII values"},
};

// An IFD of a TIFF file as tiffdump lists it: the chain of pages, or the
// single directory at `offset` (as tiffdump reads it: decimal or 0x-hex).
std::vector<std::vector<Entry>> Tiffdump(const std::string& path, const std::string& offset = "") {
  std::vector<std::string> args = {"tiffdump", "-m", "1000000"};
  if (!offset.empty()) args.insert(args.end(), {"-o", offset});
  args.push_back(path);
  const Output oracle = RunProgram(args);
  EXPECT_EQ(oracle.status, 0) << oracle.err;
  return ParseTiffdump(oracle.out);
}

// A page's entries followed by those of the EXIF and GPS IFDs it points to
// (without the interoperability pointer, which we do not follow).
std::vector<Entry> WithSubIfds(const std::string& path, std::vector<Entry> entries) {
  const size_t own = entries.size();
  for (size_t i = 0; i < own; ++i) {
    if (entries[i].tag != 0x8769 && entries[i].tag != 0x8825) continue;
    const std::vector<std::vector<Entry>> sub = Tiffdump(path, entries[i].value);
    if (sub.empty()) {
      ADD_FAILURE() << "tiffdump shows no IFD at " << entries[i].value;
      continue;
    }
    for (const Entry& e : sub[0])
      if (e.tag != 0xA005) entries.push_back(e);
  }
  return entries;
}

class TiffdumpOracle : public testing::TestWithParam<SampleFile> {};

TEST_P(TiffdumpOracle, EveryPageMatchesItsDirectory) {
  if (!OnPath("tiffdump")) GTEST_SKIP() << "tiffdump is not installed (Debian package libtiff-tools)";
  VELLUMARK_SAMPLE(path, GetParam().path);
  const std::vector<std::vector<Entry>> pages = Tiffdump(path);
  ASSERT_FALSE(pages.empty());

  auto image = LoadBitmapFromFile(path);
  ASSERT_TRUE(image->IsValid());
  ASSERT_EQ(image->GetFrameCount(FrameDimensionPage), pages.size());
  for (uint32_t page = 0; page < pages.size(); ++page) {
    ASSERT_EQ(image->SelectActiveFrame(FrameDimensionPage, page), Ok);
    const std::vector<Entry> entries = WithSubIfds(path, pages[page]);
    for (const Entry& e : entries)
      ExpectSame(image->GetPropertyItem(e.tag), e, false, "page " + std::to_string(page) + " tag " + Hex(e.tag));
    EXPECT_EQ(image->GetAllPropertyItems().size(), entries.size()) << "page " << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TiffdumpOracle, testing::ValuesIn(kTiffFiles));

// ---- Files written by our encoders ----

struct WrittenItem {
  PropertyItem item;
  const char* dir;  // exiv2's group for it
};

std::vector<WrittenItem> ItemsToWrite() {
  return {
      {TextItem(0x013B, "Ada Lovelace"), "Image"},                                         // Artist
      {TextItem(0x010E, "line one\nline two"), "Image"},                                   // ImageDescription
      {ShortItem(0x8827, {100, 200}), "Photo"},                                            // ISOSpeedRatings
      {WordsItem(0xA002, PropertyTagTypeLong, {70000}), "Photo"},                          // PixelXDimension
      {WordsItem(0x829A, PropertyTagTypeRational, {10, 2500}), "Photo"},                   // ExposureTime
      {WordsItem(0x9204, PropertyTagTypeSRational, {-2, 6}), "Photo"},                     // ExposureBias
      {BytesItem(0x0000, PropertyTagTypeByte, {2, 3, 0, 0}), "GPSInfo"},                   // GPSVersionID
      {WordsItem(0x0002, PropertyTagTypeRational, {51, 1, 30, 1, 3001, 100}), "GPSInfo"},  // GPSLatitude
  };
}

class WrittenFileOracle : public testing::TestWithParam<const char*> {};

TEST_P(WrittenFileOracle, ItemsArriveWithTheirTypesCountsAndValues) {
  if (!OnPath("exiv2")) GTEST_SKIP() << "exiv2 is not installed (Debian package exiv2)";
  auto image = FilledBitmap(16, 16, PixelFormat24bppRGB, MakeARGB(255, 40, 80, 120));
  for (const WrittenItem& w : ItemsToWrite()) image->SetPropertyItem(w.item);
  ScratchDir dir;
  const std::string path = dir / "written";
  ASSERT_EQ(SaveImageToFile(*image, path, FindEncoderClsid(GetParam()), nullptr), Ok);

  const Output oracle = RunProgram({"exiv2", "-pv", path});
  ASSERT_EQ(oracle.status, 0) << oracle.err;
  EXPECT_EQ(oracle.err, "");  // no complaint about the structure
  std::map<std::pair<std::string, uint32_t>, Entry> byTag;
  for (const Entry& e : ParseExiv2(oracle.out))
    EXPECT_TRUE(byTag.emplace(std::make_pair(e.dir, e.tag), e).second)
        << "listed twice: " << e.dir << " " << Hex(e.tag);
  for (const WrittenItem& w : ItemsToWrite()) {
    const auto it = byTag.find({w.dir, w.item.Id});
    ASSERT_NE(it, byTag.end()) << w.dir << " " << Hex(w.item.Id) << " not in\n" << oracle.out;
    ExpectSame(&w.item, it->second, true, std::string(w.dir) + " " + Hex(w.item.Id));
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, WrittenFileOracle, testing::Values("image/jpeg", "image/tiff"));

TEST(WrittenTiffOracle, DirectoriesAreSortedAndHoldTheItems) {
  if (!OnPath("tiffdump")) GTEST_SKIP() << "tiffdump is not installed (Debian package libtiff-tools)";
  auto image = FilledBitmap(16, 16, PixelFormat24bppRGB, MakeARGB(255, 40, 80, 120));
  for (const WrittenItem& w : ItemsToWrite()) image->SetPropertyItem(w.item);
  ScratchDir dir;
  const std::string path = dir / "written.tif";
  ASSERT_EQ(SaveImageToFile(*image, path, FindEncoderClsid("image/tiff"), nullptr), Ok);

  const Output oracle = RunProgram({"tiffdump", path});
  ASSERT_EQ(oracle.status, 0);
  EXPECT_EQ(oracle.err, "");  // no complaint about the structure
  const std::vector<std::vector<Entry>> pages = ParseTiffdump(oracle.out);
  ASSERT_EQ(pages.size(), 1u) << oracle.out;
  std::vector<std::vector<Entry>> ifds = {pages[0]};
  for (uint32_t pointer : {0x8769u, 0x8825u}) {
    const auto e = std::find_if(pages[0].begin(), pages[0].end(), [&](const Entry& e) { return e.tag == pointer; });
    ASSERT_NE(e, pages[0].end()) << "no pointer " << Hex(pointer) << " in\n" << oracle.out;
    const std::vector<std::vector<Entry>> sub = Tiffdump(path, e->value);
    ASSERT_EQ(sub.size(), 1u) << Hex(pointer);
    ifds.push_back(sub[0]);
  }
  std::map<uint32_t, Entry> all;
  for (const std::vector<Entry>& ifd : ifds) {
    for (size_t i = 1; i < ifd.size(); ++i) EXPECT_LT(ifd[i - 1].tag, ifd[i].tag) << "entries out of order or twice";
    for (const Entry& e : ifd) all.emplace(e.tag, e);
  }
  for (const WrittenItem& w : ItemsToWrite()) {
    const auto it = all.find(w.item.Id);
    ASSERT_NE(it, all.end()) << Hex(w.item.Id) << " not written";
    ExpectSame(&w.item, it->second, false, "tag " + Hex(w.item.Id));
  }
}

}  // namespace
}  // namespace vellumark
