// TIFF structure writer: IFDs with out-of-line values and EXIF/GPS
// sub-IFDs, for EXIF blocks and TIFF metadata.
#include "platform/codecs/exif_writer.h"

#include <algorithm>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"

namespace vellumark::codecs {
namespace {

// Writes property items as little-endian TIFF directories. HomeOfItem assigns each identifier to
// the main, EXIF or GPS directory or drops it, and EntriesFor gathers the entries of one home.
// WriteIfdTree works out all offsets from IfdSize before WriteIfd emits anything, so those two
// must agree on the layout byte for byte. BuildExifBlock starts a fresh block this way, while
// MergeItemsIntoTiff appends a new first directory to an existing file and redirects the header to
// it.
constexpr uint16_t kTagExifIfd = 0x8769, kTagGpsIfd = 0x8825;

// Tags that describe how pixels are stored; they come from the encoder,
// never from an image's items.
bool IsStorageTag(uint32_t id) {
  switch (id) {
    case 0x00FE:
    case 0x00FF:
    case 0x0100:
    case 0x0101:
    case 0x0102:
    case 0x0103:
    case 0x0106:
    case 0x0107:
    case 0x0108:
    case 0x0109:
    case 0x010A:
    case 0x0111:
    case 0x0115:
    case 0x0116:
    case 0x0117:
    case 0x0118:
    case 0x0119:
    case 0x011C:
    case 0x0122:
    case 0x0123:
    case 0x0124:
    case 0x0125:
    case 0x013D:
    case 0x0140:
    case 0x0142:
    case 0x0143:
    case 0x0144:
    case 0x0145:
    case 0x014A:
    case 0x0152:
    case 0x0153:
    case 0x0154:
    case 0x0155:
    case 0x015B:
    case kTagExifIfd:
    case kTagGpsIfd:
    case 0xA005:
      return true;
    default:
      return id >= 0x0200 && id <= 0x0209;  // old-style JPEG fields
  }
}

bool IsExifTag(uint32_t id) {
  return id == 0x829A || id == 0x829D || (id >= 0x8822 && id <= 0x8835 && id != kTagGpsIfd) ||
         (id >= 0x9000 && id <= 0x9FFF) || (id >= 0xA000 && id <= 0xAFFF);
}

// One entry to write; `value` is little-endian and a whole number of
// elements of `type`.
struct OutEntry {
  uint16_t tag;
  uint16_t type;
  std::vector<uint8_t> value;
  // The type must be a known one, or this divides by zero; EntriesFor and ReadIfd both drop
  // unknown types.
  uint32_t Count() const { return static_cast<uint32_t>(value.size() / TiffTypeSize(type)); }
};

std::vector<OutEntry> EntriesFor(const std::vector<PropertyItem>& items, TagHome home) {
  std::vector<OutEntry> out;
  for (const PropertyItem& p : items) {
    const unsigned unit = TiffTypeSize(p.Type);
    if (HomeOfItem(p.Id) != home || unit == 0 || p.Value.empty() || p.Value.size() % unit != 0) continue;
    // The cast loses nothing: HomeOfItem ignores identifiers above 0xFFFF.
    out.push_back({static_cast<uint16_t>(p.Id), p.Type, p.Value});
  }
  return out;
}

size_t Padded(size_t n) { return n + (n & 1); }

// Size of an IFD with its out-of-line values.
size_t IfdSize(const std::vector<OutEntry>& entries) {
  // Count, entries and next link: two entries, one with a 5-byte value, take 2 + 24 + 4 + 6 = 36
  // bytes.
  size_t n = 2 + 12 * entries.size() + 4;
  for (const OutEntry& e : entries)
    if (e.value.size() > 4) n += Padded(e.value.size());
  return n;
}

// Writes an IFD at the end of `out` (at an even offset), entries sorted by
// tag, values after the directory; `next` is the following IFD's offset.
void WriteIfd(FileBytes& out, std::vector<OutEntry> entries, uint32_t next) {
  // TIFF requires the entries of a directory in ascending tag order.
  std::sort(entries.begin(), entries.end(), [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
  const size_t start = out.size();
  // Offset of the first out-of-line value: 38 for two entries in a directory at 8. It advances by
  // padded sizes, so the loop that writes the values must keep the same order and padding.
  size_t data = start + 2 + 12 * entries.size() + 4;
  PutLe16(out, static_cast<uint32_t>(entries.size()));
  for (const OutEntry& e : entries) {
    PutLe16(out, e.tag);
    PutLe16(out, e.type);
    PutLe32(out, e.Count());
    if (e.value.size() <= 4) {
      std::vector<uint8_t> inline4 = e.value;
      inline4.resize(4, 0);
      out.insert(out.end(), inline4.begin(), inline4.end());
    } else {
      PutLe32(out, static_cast<uint32_t>(data));
      data += Padded(e.value.size());
    }
  }
  PutLe32(out, next);
  for (const OutEntry& e : entries) {
    if (e.value.size() <= 4) continue;
    out.insert(out.end(), e.value.begin(), e.value.end());
    if (e.value.size() & 1) out.push_back(0);
  }
}

OutEntry PointerEntry(uint16_t tag, size_t offset) {
  OutEntry e{tag, PropertyTagTypeLong, {}};
  PutLe32(e.value, static_cast<uint32_t>(offset));
  return e;
}

// Writes `main` followed by the EXIF and GPS sub-IFDs at the end of `out`.
// Answers false when the structure would not fit 32-bit offsets.
bool WriteIfdTree(FileBytes& out, std::vector<OutEntry> main, std::vector<OutEntry> exif, std::vector<OutEntry> gps,
                  uint32_t next) {
  if (out.size() & 1) out.push_back(0);
  // The pointers go in with offset 0 so that IfdSize counts their 12 bytes each; the real offsets
  // are known only afterwards. A main directory at 8 with one short value and an EXIF pointer
  // takes 30 bytes, which puts the EXIF directory at 38.
  if (!exif.empty()) main.push_back(PointerEntry(kTagExifIfd, 0));
  if (!gps.empty()) main.push_back(PointerEntry(kTagGpsIfd, 0));
  const size_t mainAt = out.size();
  const size_t exifAt = mainAt + IfdSize(main);
  const size_t gpsAt = exifAt + (exif.empty() ? 0 : IfdSize(exif));
  // Checked before any directory is written, so on failure `out` has gained at most the padding
  // byte.
  if (gpsAt + (gps.empty() ? 0 : IfdSize(gps)) > 0xFFFFFFF0u) return false;
  for (OutEntry& e : main) {
    if (e.tag == kTagExifIfd) e = PointerEntry(kTagExifIfd, exifAt);
    if (e.tag == kTagGpsIfd) e = PointerEntry(kTagGpsIfd, gpsAt);
  }
  WriteIfd(out, std::move(main), next);
  if (!exif.empty()) WriteIfd(out, std::move(exif), 0);
  if (!gps.empty()) WriteIfd(out, std::move(gps), 0);
  return true;
}

}  // namespace

TagHome HomeOfItem(uint32_t id) {
  // Storage tags are tested first, so the sub-IFD pointers and 0xA005 never reach the EXIF ranges
  // below. For example, 0x0112 goes to the main directory, 0x829A to EXIF and 0x0002 to GPS.
  if (id > 0xFFFF || IsStorageTag(id) || (id >= 0x5000 && id <= 0x5FFF)) return TagHome::Ignore;
  if (id <= 0x001F) return TagHome::Gps;
  if (IsExifTag(id)) return TagHome::Exif;
  return TagHome::Main;
}

FileBytes BuildExifBlock(const std::vector<PropertyItem>& items) {
  std::vector<OutEntry> main = EntriesFor(items, TagHome::Main);
  std::vector<OutEntry> exif = EntriesFor(items, TagHome::Exif);
  std::vector<OutEntry> gps = EntriesFor(items, TagHome::Gps);
  FileBytes out;
  if (main.empty() && exif.empty() && gps.empty()) return out;
  // Byte order mark, magic number 42 and a first directory at offset 8, directly after this
  // header.
  out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  if (!WriteIfdTree(out, std::move(main), std::move(exif), std::move(gps), 0)) out.clear();
  return out;
}

// Existing bytes stay where they are, so absolute offsets to pixel data remain valid. A big-endian
// file is refused because the writer emits only little-endian.
bool MergeItemsIntoTiff(FileBytes& tiff, const std::vector<PropertyItem>& items) {
  TiffStructure t;
  if (!t.Open(tiff.data(), tiff.size()) || t.BigEndian()) return false;
  const uint32_t first = t.IfdOffset(0);
  if (first == 0) return false;
  uint32_t next = 0;
  std::vector<OutEntry> main;
  // The old sub-IFD pointers are left out because WriteIfdTree adds its own. `next` is kept so
  // that later pages stay linked.
  for (IfdEntry& e : t.ReadIfd(first, &next))
    if (e.Tag != kTagExifIfd && e.Tag != kTagGpsIfd) main.push_back({e.Tag, e.Type, std::move(e.Value)});
  for (OutEntry& e : EntriesFor(items, TagHome::Main)) {
    // A tag the file already has wins over an item with the same identifier.
    const bool present = std::any_of(main.begin(), main.end(), [&](const OutEntry& m) { return m.tag == e.tag; });
    if (!present) main.push_back(std::move(e));
  }
  std::vector<OutEntry> exif = EntriesFor(items, TagHome::Exif);
  std::vector<OutEntry> gps = EntriesFor(items, TagHome::Gps);
  // Padding comes before `at` is taken; if WriteIfdTree added the byte instead, `at` would point
  // one byte before the directory.
  if (tiff.size() & 1) tiff.push_back(0);
  const size_t at = tiff.size();
  if (!WriteIfdTree(tiff, std::move(main), std::move(exif), std::move(gps), next)) return false;
  // Redirects the header only after the tree is written, so a failure leaves the old directory in
  // use. An offset of 0x00012345 is stored as 45 23 01 00.
  for (int i = 0; i < 4; ++i) tiff[4 + i] = static_cast<uint8_t>(at >> (8 * i));
  return true;
}

}  // namespace vellumark::codecs
