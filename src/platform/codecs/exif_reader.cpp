// TIFF structure reader: IFD chains, sub-IFDs and the thumbnail IFD of
// EXIF blocks as property items.
#include "platform/codecs/exif_reader.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "platform/codecs/codec_support.h"

namespace vellumark::codecs {
namespace {

// Walks TIFF directories in memory and turns their entries into property items. Open fixes the
// byte order that U16 and U32 then apply, IfdOffset finds a directory in the chain, and ReadIfd
// extracts its values as little-endian. Out-of-line values are claimed through TakeValueBytes,
// whose record lasts as long as the TiffStructure, so the order of reads decides which of two
// overlapping values survives. The item readers also share a set of seen identifiers, while
// TiffDirectoryWithinLimits only adds up declared sizes.
constexpr uint16_t kTagExifIfd = 0x8769, kTagGpsIfd = 0x8825;
constexpr uint16_t kTagJpegOffset = 0x0201, kTagJpegLength = 0x0202;
// Bounds the walk along a chain that never repeats an offset; repeated offsets are caught
// separately in IfdOffset.
constexpr uint32_t kMaxChainLength = 65536;

// IFD1 tags and the identifiers their thumbnail items take.
struct ThumbnailTag {
  uint16_t tag;
  uint32_t id;
};
constexpr ThumbnailTag kThumbnailTags[] = {
    {0x0100, 0x5020}, {0x0101, 0x5021}, {0x0102, 0x5022}, {0x0103, 0x5023}, {0x0106, 0x5024}, {0x010E, 0x5025},
    {0x010F, 0x5026}, {0x0110, 0x5027}, {0x0111, 0x5028}, {0x0112, 0x5029}, {0x0115, 0x502A}, {0x0116, 0x502B},
    {0x0117, 0x502C}, {0x011A, 0x502D}, {0x011B, 0x502E}, {0x011C, 0x502F}, {0x0128, 0x5030}, {0x012D, 0x5031},
    {0x0131, 0x5032}, {0x0132, 0x5033}, {0x013B, 0x5034}, {0x013E, 0x5035}, {0x013F, 0x5036}, {0x0211, 0x5037},
    {0x0212, 0x5038}, {0x0213, 0x5039}, {0x0214, 0x503A}, {0x8298, 0x503B}};
constexpr uint32_t kThumbnailFormat = 0x5012, kThumbnailCompressedSize = 0x5019, kThumbnailData = 0x501B;

PropertyItem ToItem(IfdEntry&& e) { return PropertyItem{e.Tag, e.Type, std::move(e.Value)}; }

// Reads little-endian whatever the file's byte order, because ReadIfd has already converted the
// value. Type 13 is the TIFF IFD pointer type. Other types give 0, which the callers take as no
// offset or length.
uint32_t EntryNumber(const IfdEntry& e) {
  if (e.Type == PropertyTagTypeShort && e.Value.size() >= 2) return Le16(e.Value.data());
  if ((e.Type == PropertyTagTypeLong || e.Type == 13) && e.Value.size() >= 4) return Le32(e.Value.data());
  return 0;
}

// The first item with an identifier wins, so the order of calls sets the precedence: main
// directory, then sub-IFDs, then thumbnail entries.
void AppendUnique(std::vector<PropertyItem>& items, std::set<uint32_t>& seen, PropertyItem item) {
  if (seen.insert(item.Id).second) items.push_back(std::move(item));
}

// Appends the entries of IFD `offset` and of its EXIF and GPS sub-IFDs.
void AppendIfdWithSubIfds(const TiffStructure& t, uint32_t offset, std::vector<PropertyItem>& items,
                          std::set<uint32_t>& seen) {
  std::vector<IfdEntry> main = t.ReadIfd(offset);
  // The pointers must be collected before the next loop, which moves the value bytes out of the
  // entries.
  std::vector<std::pair<uint16_t, uint32_t>> subIfds;
  for (const IfdEntry& e : main)
    if (e.Tag == kTagExifIfd || e.Tag == kTagGpsIfd) subIfds.emplace_back(e.Tag, EntryNumber(e));
  for (IfdEntry& e : main) AppendUnique(items, seen, ToItem(std::move(e)));
  for (const auto& [tag, sub] : subIfds) {
    // Reading the main directory again as its own sub-IFD would only repeat tags already seen.
    if (sub == 0 || sub == offset) continue;
    for (IfdEntry& s : t.ReadIfd(sub)) {
      // GPS tags start at 0; other sub-IFD pointers are not followed.
      if (tag == kTagExifIfd && s.Tag == 0xA005) continue;
      AppendUnique(items, seen, ToItem(std::move(s)));
    }
  }
}

}  // namespace

unsigned TiffTypeSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

bool TiffStructure::Open(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  if (data == nullptr || size < 8) return false;
  if (data[0] == 'I' && data[1] == 'I')
    bigEndian_ = false;
  else if (data[0] == 'M' && data[1] == 'M')
    bigEndian_ = true;
  else
    return false;
  // U16 depends on bigEndian_, so the magic number can be checked only after the byte order mark.
  return U16(2) == 42;
}

uint16_t TiffStructure::U16(size_t at) const {
  // Testing `at` first keeps the subtraction from wrapping. Reads outside the data give 0, which
  // ends a directory chain.
  if (at > size_ || size_ - at < 2) return 0;
  return bigEndian_ ? Be16(data_ + at) : Le16(data_ + at);
}

uint32_t TiffStructure::U32(size_t at) const {
  if (at > size_ || size_ - at < 4) return 0;
  return bigEndian_ ? Be32(data_ + at) : Le32(data_ + at);
}

uint32_t TiffStructure::IfdOffset(uint32_t index) const {
  std::set<uint32_t> visited;
  uint32_t offset = U32(4);
  for (uint32_t i = 0; offset != 0 && i < kMaxChainLength; ++i) {
    // An offset seen before means the chain loops, so the requested index does not exist.
    if (offset >= size_ || !visited.insert(offset).second) return 0;
    if (i == index) return offset;
    const uint32_t n = U16(offset);
    // The next offset follows the 2-byte count and the 12-byte entries: a directory at 8 with 3
    // entries keeps it at 8 + 2 + 36 = 46.
    offset = U32(static_cast<size_t>(offset) + 2 + 12 * static_cast<size_t>(n));
  }
  return 0;
}

std::vector<IfdEntry> TiffStructure::ReadIfd(uint32_t offset, uint32_t* next) const {
  std::vector<IfdEntry> entries;
  // Set before the early return, so a caller gets 0 for a directory that cannot be read.
  if (next) *next = 0;
  if (offset == 0 || offset > size_ || size_ - offset < 2) return entries;
  const uint32_t n = std::min<uint32_t>(U16(offset), kDecodeLimits.IfdEntries);
  std::set<uint16_t> seen;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(offset) + 2 + 12 * static_cast<size_t>(i);
    if (at + 12 > size_) break;
    IfdEntry e;
    e.Tag = U16(at);
    e.Type = U16(at + 2);
    e.Count = U32(at + 4);
    const unsigned unit = TiffTypeSize(e.Type);
    // The tag is marked as seen before its value is checked, so a later duplicate does not replace
    // an entry whose value is rejected below. An entry of unknown type is skipped without marking
    // its tag.
    if (unit == 0 || !seen.insert(e.Tag).second) continue;
    const uint64_t bytes = static_cast<uint64_t>(e.Count) * unit;
    // Values of up to 4 bytes sit in the entry itself: 2 SHORTs are read at `at + 8`, while 3
    // SHORTs take 6 bytes and the field holds their offset.
    const uint64_t where = bytes <= 4 ? at + 8 : U32(at + 8);
    if (where > size_ || bytes > size_ - where) continue;
    // Inline values are not charged to the budget. Reading the same directory twice through one
    // object loses its out-of-line values the second time, as their ranges are already claimed.
    if (bytes > 4 && !TakeValueBytes(where, bytes)) continue;
    e.Value.assign(data_ + where, data_ + where + bytes);
    if (bigEndian_ && unit > 1) {
      // Rationals are two LONGs; every other multi-byte type swaps whole.
      const unsigned swap = (e.Type == 5 || e.Type == 10) ? 4 : unit;
      for (size_t k = 0; k + swap <= e.Value.size(); k += swap)
        std::reverse(e.Value.begin() + k, e.Value.begin() + k + swap);
    }
    entries.push_back(std::move(e));
  }
  // Uses the stored count rather than `n`, since the link lies after all declared entries even
  // when fewer are read.
  if (next) *next = U32(static_cast<size_t>(offset) + 2 + 12 * static_cast<size_t>(U16(offset)));
  return entries;
}

// A refused claim changes nothing. Both calls in the reader first check the range against the data
// size, so `where + bytes` cannot wrap.
bool TiffStructure::TakeValueBytes(uint64_t where, uint64_t bytes) const {
  if (bytes > valueBytesLeft_) return false;
  // taken_ maps the start of each value read so far to its end; the ranges
  // never overlap, so the neighbours of `where` decide.
  auto next = taken_.lower_bound(where);
  // With [100, 120) taken, 20 bytes at 90 fail here because 100 < 110, and a value at 110 fails on
  // the next line because 120 > 110. One starting at 120 only touches the range and passes.
  if (next != taken_.end() && next->first < where + bytes) return false;
  if (next != taken_.begin() && std::prev(next)->second > where) return false;
  taken_.emplace(where, where + bytes);
  valueBytesLeft_ -= bytes;
  return true;
}

std::vector<PropertyItem> ReadExifItems(const uint8_t* tiff, size_t size) {
  std::vector<PropertyItem> items;
  TiffStructure t;
  if (!t.Open(tiff, size)) return items;
  std::set<uint32_t> seen;
  const uint32_t ifd0 = t.IfdOffset(0);
  AppendIfdWithSubIfds(t, ifd0, items, seen);

  const uint32_t ifd1 = t.IfdOffset(1);
  if (ifd1 == 0) return items;
  uint32_t jpegOffset = 0, jpegLength = 0;
  for (IfdEntry& e : t.ReadIfd(ifd1)) {
    if (e.Tag == kTagJpegOffset) jpegOffset = EntryNumber(e);
    if (e.Tag == kTagJpegLength) jpegLength = EntryNumber(e);
    const auto* m = std::find_if(std::begin(kThumbnailTags), std::end(kThumbnailTags),
                                 [&](const ThumbnailTag& t) { return t.tag == e.Tag; });
    if (m != std::end(kThumbnailTags)) AppendUnique(items, seen, PropertyItem{m->id, e.Type, std::move(e.Value)});
  }
  // The length is compared with the remaining space, so the sum cannot overflow. The thumbnail is
  // claimed after the directory values and is left out if it overlaps one of them.
  if (jpegOffset != 0 && jpegLength != 0 && jpegOffset < size && jpegLength <= size - jpegOffset &&
      t.TakeValueBytes(jpegOffset, jpegLength)) {
    AppendUnique(items, seen, LongItem(kThumbnailFormat, {1}));  // 1: JPEG
    AppendUnique(items, seen, LongItem(kThumbnailCompressedSize, {jpegLength}));
    AppendUnique(items, seen,
                 ByteItem(kThumbnailData, std::vector<uint8_t>(tiff + jpegOffset, tiff + jpegOffset + jpegLength)));
  }
  return items;
}

std::vector<PropertyItem> ReadTiffPageItems(const uint8_t* tiff, size_t size, uint32_t page) {
  std::vector<PropertyItem> items;
  TiffStructure t;
  if (!t.Open(tiff, size)) return items;
  std::set<uint32_t> seen;
  // A missing page has offset 0, for which ReadIfd returns nothing, so the result is empty.
  AppendIfdWithSubIfds(t, t.IfdOffset(page), items, seen);
  return items;
}

bool TiffDirectoryWithinLimits(const uint8_t* tiff, size_t size, uint32_t page) {
  TiffStructure t;
  if (!t.Open(tiff, size)) return true;
  const uint32_t offset = t.IfdOffset(page);
  if (offset == 0 || size - offset < 2) return true;
  // Reads the raw directory instead of calling ReadIfd, whose entry cap and dropped values would
  // hide what the directory declares.
  const uint32_t n = t.BigEndian() ? Be16(tiff + offset) : Le16(tiff + offset);
  if (n > kDecodeLimits.IfdEntries) return false;
  uint64_t declared = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(offset) + 2 + 12 * static_cast<size_t>(i);
    if (at + 12 > size) break;
    const uint16_t type = t.BigEndian() ? Be16(tiff + at + 2) : Le16(tiff + at + 2);
    const uint32_t count = t.BigEndian() ? Be32(tiff + at + 4) : Le32(tiff + at + 4);
    const uint32_t where = t.BigEndian() ? Be32(tiff + at + 8) : Le32(tiff + at + 8);
    const uint64_t bytes = uint64_t(count) * TiffTypeSize(type);
    // libtiff keeps only values it could read: one past the end of the file
    // is dropped (and its buffer freed) at once.
    if (bytes > 4 && (where > size || bytes > size - where)) continue;
    // Overlapping values each count in full: 65 entries naming the same 1 MiB block declare 65 MiB
    // and exceed the product limit of 64 MiB.
    declared += bytes;
    if (declared > kDecodeLimits.IfdValueBytes) return false;
  }
  return true;
}

double FirstNumber(const PropertyItem& item) {
  const uint8_t* v = item.Value.data();
  const size_t n = item.Value.size();
  switch (item.Type) {
    case PropertyTagTypeByte:
      return n >= 1 ? v[0] : 0;
    case PropertyTagTypeShort:
      return n >= 2 ? Le16(v) : 0;
    case PropertyTagTypeLong:
      return n >= 4 ? Le32(v) : 0;
    case PropertyTagTypeSLONG:
      return n >= 4 ? static_cast<int32_t>(Le32(v)) : 0;
    case PropertyTagTypeRational:
      // The bytes hold numerator then denominator, so 72000 and 1000 give 72. A zero denominator
      // gives 0 instead of a division by zero.
      return n >= 8 && Le32(v + 4) != 0 ? double(Le32(v)) / Le32(v + 4) : 0;
    case PropertyTagTypeSRational:
      return n >= 8 && Le32(v + 4) != 0 ? double(int32_t(Le32(v))) / int32_t(Le32(v + 4)) : 0;
    default:
      return 0;
  }
}

}  // namespace vellumark::codecs
