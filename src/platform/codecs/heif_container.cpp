// HEIF boxes: ftyp, meta (hdlr, pitm, iinf/infe, iloc, idat, iref,
// iprp/ipco/ipma) and the item properties the decoder needs.
#include "platform/codecs/heif_container.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/decode_limits.h"

namespace vellumark::codecs {
namespace {

// One cap for several counts: boxes in a list, declared items, and the running totals of extents,
// references and property associations. It bounds the memory and loops that a count field in a
// small file can ask for.
constexpr uint32_t kMaxEntries = kDecodeLimits.ContainerEntries;

// Packs the letters in the order Reader::U32 reads them, so "ftyp" gives 0x66747970 and compares
// directly with a box type.
uint32_t FourCc(const char* s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

std::string FourCcText(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Big-endian reads within [p, end); any read past the end sets `failed`
// and yields 0, so a parser checks once after a group of reads.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  uint64_t Read(int bytes) {
    // iloc leaves out fields by giving them size 0; such a field reads as 0 and is no failure,
    // even at the end of the data.
    if (bytes == 0) return 0;
    if (Left() < static_cast<size_t>(bytes)) {
      failed_ = true;
      // Moving to the end makes later non-empty reads fail too, so nothing is parsed from a
      // misaligned position after a short read.
      p_ = end_;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | *p_++;
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
  // A NUL-terminated string (the rest when there is no NUL).
  std::string String() {
    const uint8_t* nul = std::find(p_, end_, 0);
    std::string s(p_, nul);
    p_ = nul == end_ ? end_ : nul + 1;
    return s;
  }
  void Skip(size_t n) {
    if (Left() < n) failed_ = true;
    // Clamped so that p_ cannot pass end_; Left() would otherwise wrap to a huge size.
    p_ += std::min(n, Left());
  }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  const uint8_t* Here() const { return p_; }
  bool Failed() const { return failed_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool failed_ = false;
};

// A view into the caller's buffer: payload is not owned and is valid only as long as that buffer.
struct Box {
  uint32_t type = 0;
  const uint8_t* payload = nullptr;
  size_t size = 0;
  uint64_t offset = 0;  // of the payload, from `base`
};

// The boxes one after another in [p, p + n). False for a box whose size
// runs past its parent or is smaller than its own header.
bool ReadBoxes(const uint8_t* p, size_t n, const uint8_t* base, std::vector<Box>& out) {
  // Boxes are appended to `out` as they are found and stay there on failure; ParseHeif relies on
  // that for cut files.
  Reader r(p, n);
  while (r.Left() > 0) {
    const uint8_t* start = r.Here();
    uint64_t size = r.U32();
    const uint32_t type = r.U32();
    // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes instead of 8;
    // `header` is therefore measured from what was read.
    if (size == 1) size = r.Read(8);
    if (r.Failed()) return false;
    const size_t header = static_cast<size_t>(r.Here() - start);
    if (size == 0) size = header + r.Left();  // to the end of the parent
    // The first test keeps the subtraction from wrapping. A size of 24 with an 8-byte header
    // leaves a 16-byte payload; a size of 4 is refused.
    if (size < header || size - header > r.Left()) return false;
    if (out.size() >= kMaxEntries) return false;
    out.push_back({type, r.Here(), static_cast<size_t>(size - header), static_cast<uint64_t>(r.Here() - base)});
    r.Skip(static_cast<size_t>(size - header));
  }
  return true;
}

// The pointer is good until file.items grows. ParseMeta finishes iinf, which adds the items,
// before the parsers that look them up to fill them in.
HeifItem* FindItem(HeifFile& file, uint32_t id) {
  for (HeifItem& item : file.items)
    if (item.id == id) return &item;
  return nullptr;
}

bool ParseInfe(const Box& box, HeifFile& file) {
  Reader r(box.payload, box.size);
  const uint8_t version = r.U8();
  const uint32_t flags = static_cast<uint32_t>(r.Read(3));
  if (version < 2) return true;  // version 0/1 entries describe no images
  HeifItem item;
  // Version 2 has 16-bit item ids, later ones 32-bit.
  item.id = version == 2 ? r.U16() : r.U32();
  r.U16();  // protection index
  item.type = FourCcText(r.U32());
  // The name is not kept, but it has to be consumed because the content type of a "mime" item
  // follows it.
  r.String();  // name
  if (item.type == "mime") item.contentType = r.String();
  item.hidden = flags & 1;
  // Lookups return the first match, so a second item with the same id could not be reached; the
  // file is refused instead.
  if (r.Failed() || FindItem(file, item.id)) return false;
  file.items.push_back(std::move(item));
  return true;
}

bool ParseIinf(const Box& box, HeifFile& file) {
  Reader r(box.payload, box.size);
  const uint8_t version = r.U8();
  r.Read(3);
  // The declared count is held to the cap, while the entries themselves come from walking the
  // child boxes.
  const uint32_t count = version == 0 ? r.U16() : r.U32();
  if (r.Failed() || count > kMaxEntries) return false;
  std::vector<Box> entries;
  if (!ReadBoxes(r.Here(), r.Left(), box.payload, entries)) return false;
  for (const Box& e : entries)
    if (e.type == FourCc("infe") && !ParseInfe(e, file)) return false;
  return true;
}

bool ParseIloc(const Box& box, HeifFile& file) {
  Reader r(box.payload, box.size);
  const uint8_t version = r.U8();
  r.Read(3);
  if (version > 2) return false;
  // Four field sizes in bytes, one per nibble: 0x44 means 4-byte offsets and 4-byte lengths. The
  // last nibble counts as the index size from version 1 on.
  const uint8_t sizes = r.U8(), more = r.U8();
  const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
  const int indexSize = version >= 1 ? more & 15 : 0;
  for (int s : {offsetSize, lengthSize, baseSize, indexSize})
    if (s != 0 && s != 4 && s != 8) return false;
  const uint32_t count = version < 2 ? r.U16() : r.U32();
  if (r.Failed() || count > kMaxEntries) return false;
  uint64_t extentsSeen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = version < 2 ? r.U16() : r.U32();
    // Construction method: 0 takes offsets from the start of the file, 1 from the idat payload.
    // Higher values are refused below.
    const uint16_t method = version >= 1 ? r.U16() & 15 : 0;
    r.U16();  // data reference: 0 (this file)
    const uint64_t base = r.Read(baseSize);
    const uint16_t extents = r.U16();
    // With all field sizes 0 an extent occupies no bytes, so the length of the box does not limit
    // the loop below; this total over all items does.
    if (r.Failed() || method > 1 || (extentsSeen += extents) > kMaxEntries) return false;
    HeifItem* item = FindItem(file, id);
    std::vector<HeifExtent> list;
    for (uint16_t e = 0; e < extents; ++e) {
      r.Read(indexSize);
      const uint64_t offset = r.Read(offsetSize), length = r.Read(lengthSize);
      // Checked before the addition, so base + offset cannot wrap round to a small, plausible
      // offset.
      if (r.Failed() || offset > UINT64_MAX - base) return false;
      list.push_back({base + offset, length});
    }
    // Extents of an unknown id are still read, which keeps the reader aligned for the next entry,
    // and then dropped.
    if (item) {
      item->inIdat = method == 1;
      item->extents = std::move(list);
    }
  }
  return !r.Failed();
}

bool ParseIref(const Box& box, HeifFile& file) {
  Reader r(box.payload, box.size);
  const uint8_t version = r.U8();
  r.Read(3);
  if (r.Failed()) return false;
  // Version 0 has 16-bit ids for both ends of a reference, later versions 32-bit.
  const int idSize = version == 0 ? 2 : 4;
  std::vector<Box> refs;
  if (!ReadBoxes(r.Here(), r.Left(), box.payload, refs)) return false;
  uint64_t seen = 0;
  for (const Box& ref : refs) {
    Reader e(ref.payload, ref.size);
    const auto from = static_cast<uint32_t>(e.Read(idSize));
    const uint16_t count = e.U16();
    if (e.Failed() || (seen += count) > kMaxEntries) return false;
    HeifItem* item = FindItem(file, from);
    for (uint16_t i = 0; i < count; ++i) {
      const auto to = static_cast<uint32_t>(e.Read(idSize));
      if (e.Failed()) return false;
      // Tested after the read, so a truncated list is refused even when its item is unknown.
      if (!item) continue;
      // The order matters: HeifPainter::Paint places tile i at column i % columns and row i /
      // columns. The other reference types keep the last target given.
      if (ref.type == FourCc("dimg"))
        item->tiles.push_back(to);
      else if (ref.type == FourCc("thmb"))
        item->thumbnailOf = to;
      else if (ref.type == FourCc("auxl"))
        item->auxiliaryOf = to;
      else if (ref.type == FourCc("cdsc"))
        item->describes = to;
    }
  }
  return true;
}

// One property box applied to `item`; unknown ones are ignored.
bool ApplyProperty(const Box& p, HeifItem& item) {
  Reader r(p.payload, p.size);
  if (p.type == FourCc("hvcC")) {
    // Kept whole: ParseHevcConfig takes the parameter sets from it later, and BitDepthOf reads the
    // bit depth at byte 17.
    item.hvcC.assign(p.payload, p.payload + p.size);
  } else if (p.type == FourCc("ispe")) {
    r.U32();  // version, flags
    item.width = r.U32();
    item.height = r.U32();
  } else if (p.type == FourCc("colr")) {
    // colr has no version and flags word, unlike ispe, pixi and auxC, so its kind is the first
    // field.
    const uint32_t kind = r.U32();
    if (kind == FourCc("nclx")) {
      item.nclx.present = true;
      item.nclx.primaries = r.U16();
      item.nclx.transfer = r.U16();
      item.nclx.matrix = r.U16();
      item.nclx.fullRange = r.U8() & 0x80;
    } else if ((kind == FourCc("prof") || kind == FourCc("rICC")) && item.icc.empty()) {
      // The first ICC profile stays. An nclx description is stored separately, so an item can have
      // both.
      item.icc.assign(r.Here(), r.Here() + r.Left());
    }
  } else if (p.type == FourCc("irot")) {
    // Quarter turns anticlockwise, 0 to 3; OrientationOfTransform converts them to EXIF's
    // clockwise ones.
    item.rotation = r.U8() & 3;
  } else if (p.type == FourCc("imir")) {
    item.mirror = r.U8() & 1;
  } else if (p.type == FourCc("pixi")) {
    r.U32();
    const uint8_t channels = r.U8();
    // The assign below copies straight from the buffer, past the Reader's own checks, so the
    // length is tested here.
    if (r.Left() < channels) return false;
    item.bitsPerChannel.assign(r.Here(), r.Here() + channels);
  } else if (p.type == FourCc("auxC")) {
    r.U32();
    item.auxType = r.String();
  }
  return !r.Failed();
}

bool ParseIprp(const Box& box, HeifFile& file) {
  std::vector<Box> children, properties;
  if (!ReadBoxes(box.payload, box.size, box.payload, children)) return false;
  // ipma refers to properties by their position in ipco, so ipco is read in full before any
  // association, whatever the order of the children.
  const Box* ipco = nullptr;
  for (const Box& c : children)
    if (c.type == FourCc("ipco")) ipco = &c;
  if (!ipco || !ReadBoxes(ipco->payload, ipco->size, ipco->payload, properties)) return false;
  uint64_t associations = 0;
  for (const Box& c : children) {
    if (c.type != FourCc("ipma")) continue;
    Reader r(c.payload, c.size);
    const uint8_t version = r.U8();
    const uint32_t flags = static_cast<uint32_t>(r.Read(3));
    const uint32_t count = r.U32();
    if (r.Failed() || count > kMaxEntries) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t id = version < 1 ? r.U16() : r.U32();
      const uint8_t n = r.U8();
      if (r.Failed() || (associations += n) > kMaxEntries) return false;
      HeifItem* item = FindItem(file, id);
      for (uint8_t a = 0; a < n; ++a) {
        // Flag bit 0 selects 16-bit entries. The top bit marks a property as essential and is
        // masked off: 0x83 gives index 3, which is properties[2].
        const uint32_t index = flags & 1 ? r.U16() & 0x7FFF : r.U8() & 0x7F;
        // Indices count from 1, so one equal to properties.size() is still valid; 0 means no
        // property and is skipped below.
        if (r.Failed() || index > properties.size()) return false;
        if (index != 0 && item && !ApplyProperty(properties[index - 1], *item)) return false;
      }
    }
  }
  return true;
}

bool ParseMeta(const Box& meta, const uint8_t* file, HeifFile& out, std::string& why) {
  // meta starts with 4 bytes of version and flags, and its child boxes follow them. The comma
  // expression sets the reason and returns false.
  if (meta.size < 4) return why = "damaged heif meta box", false;
  std::vector<Box> boxes;
  // With the start of the file as base, the offset of idat becomes a file offset, as HeifItemData
  // needs it.
  if (!ReadBoxes(meta.payload + 4, meta.size - 4, file, boxes)) return why = "damaged heif meta box", false;
  auto find = [&](const char* type) -> const Box* {
    for (const Box& b : boxes)
      if (b.type == FourCc(type)) return &b;
    return nullptr;
  };
  const Box* hdlr = find("hdlr");
  // The handler type follows the version and flags and one further 4-byte field, hence offset 8
  // and at least 12 bytes.
  if (!hdlr || hdlr->size < 12 || std::memcmp(hdlr->payload + 8, "pict", 4) != 0)
    return why = "heif file without a picture handler", false;
  const Box* pitm = find("pitm");
  if (!pitm) return why = "heif file without a primary item", false;
  Reader p(pitm->payload, pitm->size);
  const uint8_t version = p.U8();
  p.Read(3);
  out.primary = version == 0 ? p.U16() : p.U32();
  if (p.Failed()) return why = "damaged heif pitm box", false;
  const Box* iinf = find("iinf");
  const Box* iloc = find("iloc");
  const Box* iprp = find("iprp");
  if (!iinf || !iloc || !iprp) return why = "heif file without item information", false;
  // iinf comes first because it creates the items. The other parsers look them up by id and skip
  // unknown ids, so in another order their data would be lost without an error.
  if (!ParseIinf(*iinf, out)) return why = "damaged heif iinf box", false;
  if (!ParseIloc(*iloc, out)) return why = "damaged heif iloc box", false;
  if (const Box* iref = find("iref"); iref && !ParseIref(*iref, out)) return why = "damaged heif iref box", false;
  if (!ParseIprp(*iprp, out)) return why = "damaged heif iprp box", false;
  if (const Box* idat = find("idat")) {
    out.idatOffset = idat->offset;
    out.idatSize = idat->size;
  }
  return true;
}

// The brands of an 'ftyp' payload that say the file holds HEVC images.
bool HevcBrand(const uint8_t* b) {
  for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx"})
    if (std::memcmp(b, brand, 4) == 0) return true;
  return false;
}

// A reader over RBSP bits (emulation prevention bytes removed by the caller).
class BitReader {
 public:
  // Holds a reference: `bytes` must outlive the reader.
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= bytes_.size() * 8) return failed_ = true, 0;
      v = v << 1 | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  // Unsigned Exp-Golomb code: n zeros, a one, then n bits, giving 2^n - 1 plus those bits. For
  // 00101, n is 2 and the last bits are 1, so the value is 3 + 1 = 4.
  uint32_t Golomb() {
    int zeros = 0;
    while (Bits(1) == 0) {
      // Past the end Bits yields 0, so the failure test is what ends the loop there. At most 31
      // zeros keep the result within 32 bits.
      if (failed_ || ++zeros > 31) return failed_ = true, 0;
    }
    return static_cast<uint32_t>((uint64_t(1) << zeros) - 1 + Bits(zeros));
  }
  bool Failed() const { return failed_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

const HeifItem* HeifFile::Find(uint32_t id) const {
  for (const HeifItem& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

bool LooksLikeHeif(const uint8_t* h, size_t n) {
  if (n < 16 || std::memcmp(h + 4, "ftyp", 4) != 0) return false;
  // Limited to the n bytes at hand, so the brand loop stays inside both the box and the buffer.
  const uint32_t boxSize = std::min<uint32_t>(uint32_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3], uint32_t(n));
  // Any AVIF brand makes it an AVIF file (the AVIF decoder's); else the
  // major brand or a compatible one must name HEVC.
  bool hevc = false;
  // The major brand is at 8 and the minor version at 12, which is no brand; the step of 8 jumps to
  // the compatible brands from 16 on.
  for (uint32_t at = 8; at + 4 <= boxSize; at += at == 8 ? 8 : 4) {
    if (std::memcmp(h + at, "avif", 4) == 0 || std::memcmp(h + at, "avis", 4) == 0) return false;
    hevc = hevc || HevcBrand(h + at);
  }
  return hevc;
}

bool ParseHeif(const uint8_t* data, size_t size, HeifFile& out, std::string& why) {
  out = HeifFile{};
  std::vector<Box> top;
  if (!ReadBoxes(data, size, data, top)) {
    // A cut file: the boxes before the cut may still hold everything.
    if (top.empty()) return why = "damaged heif file", false;
  }
  if (top.empty() || top[0].type != FourCc("ftyp")) return why = "not a heif file", false;
  const Box* meta = nullptr;
  for (const Box& b : top)
    if (b.type == FourCc("meta")) {
      if (meta) return why = "heif file with two meta boxes", false;
      meta = &b;
    }
  if (!meta) return why = "heif file without a meta box", false;
  if (!ParseMeta(*meta, data, out, why)) return false;
  // DecodeHeif dereferences Find(primary) without a test and depends on this check.
  if (!out.Find(out.primary)) return why = "heif primary item missing", false;
  return true;
}

bool HeifItemData(const uint8_t* data, size_t size, const HeifFile& file, const HeifItem& item, uint64_t limit,
                  std::vector<uint8_t>& out) {
  // Extent offsets count from the start of this area: the idat payload or the whole file.
  const uint64_t areaStart = item.inIdat ? file.idatOffset : 0;
  const uint64_t areaSize = item.inIdat ? file.idatSize : size;
  if (areaStart > size || areaSize > size - areaStart) return false;
  uint64_t total = 0;
  for (const HeifExtent& e : item.extents) {
    if (e.offset > areaSize) return false;
    // Length 0 means the rest of the area. The copying loop below has to resolve it the same way,
    // or the reserved total would not match.
    const uint64_t length = e.length == 0 ? areaSize - e.offset : e.length;
    // Extents may overlap, so their sum can exceed the size of the file. The limit is tested after
    // each addition, before anything is allocated; on failure `out` is left as it was.
    if (length > areaSize - e.offset || (total += length) > limit) return false;
  }
  if (item.extents.empty()) return false;
  out.clear();
  out.reserve(static_cast<size_t>(total));
  for (const HeifExtent& e : item.extents) {
    const uint8_t* from = data + areaStart + e.offset;
    const uint64_t length = e.length == 0 ? areaSize - e.offset : e.length;
    out.insert(out.end(), from, from + length);
  }
  return true;
}

bool ParseHeifGrid(const std::vector<uint8_t>& payload, HeifGrid& out) {
  Reader r(payload.data(), payload.size());
  if (r.U8() != 0) return false;  // version
  const uint8_t flags = r.U8();
  // Stored minus one: 0 is one row, 255 is 256.
  out.rows = r.U8() + 1u;
  out.columns = r.U8() + 1u;
  // Flag bit 0 selects 32-bit sizes instead of 16-bit ones.
  const int fieldBytes = flags & 1 ? 4 : 2;
  out.width = static_cast<uint32_t>(r.Read(fieldBytes));
  out.height = static_cast<uint32_t>(r.Read(fieldBytes));
  return !r.Failed() && out.width > 0 && out.height > 0;
}

bool ParseHevcConfig(const std::vector<uint8_t>& hvcC, HevcConfig& out) {
  Reader r(hvcC.data(), hvcC.size());
  // Byte 21 holds the NAL length size minus one in its low two bits, and byte 22 the number of
  // arrays.
  r.Skip(21);
  out.lengthSize = (r.U8() & 3) + 1;
  const uint8_t arrays = r.U8();
  out.parameterSets.clear();
  for (uint8_t a = 0; a < arrays; ++a) {
    r.U8();  // completeness, NAL unit type
    const uint16_t count = r.U16();
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t length = r.U16();
      if (r.Failed() || r.Left() < length) return false;
      out.parameterSets.emplace_back(r.Here(), r.Here() + length);
      r.Skip(length);
    }
  }
  // A length size of 3 is not allowed by the format; 1, 2 and 4 remain for PaintCoded's length
  // loop.
  return !r.Failed() && out.lengthSize != 3;
}

bool HevcSpsSize(const uint8_t* nal, size_t size, uint32_t& width, uint32_t& height) {
  // NAL unit type 33 is a sequence parameter set: a first byte of 0x42 gives 0x21.
  if (size < 3 || ((nal[0] >> 1) & 0x3F) != 33) return false;
  std::vector<uint8_t> rbsp;
  rbsp.reserve(std::min<size_t>(size, 256));
  int zeros = 0;
  // The size fields come within the first bytes; 256 are plenty.
  for (size_t i = 2; i < size && rbsp.size() < 256; ++i) {
    // After two zero bytes an encoder inserts a 3 that is not part of the data: 00 00 03 01 stands
    // for 00 00 01. Left in, it would shift all the bits after it.
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  BitReader b(rbsp);
  b.Bits(4);  // video parameter set
  const uint32_t subLayers = b.Bits(3);
  b.Bits(1);
  // 88 bits of profile and 8 of level, skipped in pieces because Bits collects into 32 bits.
  b.Bits(32), b.Bits(32), b.Bits(24), b.Bits(8);  // general profile, tier and level
  std::vector<std::pair<bool, bool>> present(subLayers);
  for (auto& [profile, level] : present) profile = b.Bits(1), level = b.Bits(1);
  // Once there are sub-layers, the flags are padded to eight pairs: with 2 sub-layers, 6 unused
  // pairs follow. Without this the size fields would be read from the wrong bits.
  if (subLayers > 0)
    for (uint32_t i = subLayers; i < 8; ++i) b.Bits(2);
  for (const auto& [profile, level] : present) {
    if (profile) b.Bits(32), b.Bits(32), b.Bits(24);
    if (level) b.Bits(8);
  }
  b.Golomb();  // sequence parameter set id
  // Chroma format 3 (4:4:4) is followed by one extra flag.
  if (b.Golomb() == 3) b.Bits(1);
  // The coded size before cropping, which may exceed the item's; SpsFits allows kMaxPadding for
  // that.
  width = b.Golomb();
  height = b.Golomb();
  return !b.Failed();
}

uint16_t OrientationOfTransform(int rotation, int mirror) {
  // Anticlockwise to clockwise: rotation 1 becomes 3 turns, orientation 8, and the outer % 4
  // brings 0 back to 0. A negative mirror means none; otherwise the mirroring applies after the
  // rotation.
  int clockwise = (4 - rotation % 4) % 4;
  static constexpr uint16_t kTurned[4] = {1, 6, 3, 8}, kTurnedThenFlippedX[4] = {2, 5, 4, 7};
  if (mirror < 0) return kTurned[clockwise];
  if (mirror == 0) clockwise = (clockwise + 2) % 4;  // top-bottom = half turn, then left-right
  return kTurnedThenFlippedX[clockwise];
}

void SkipExifItemHeader(const uint8_t*& p, size_t& n) {
  if (n >= 4) {
    // The item starts with a big-endian offset to the TIFF header, counted from after that field.
    // An offset of 6, leaving room for "Exif\0\0", gives a skip of 10.
    const uint32_t skip = (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) + 4u;
    // The sum can wrap: an offset of 0xFFFFFFFE gives 2, which skip >= 4 rejects.
    const bool tiffThere = skip >= 4 && skip < n && n - skip >= 2 &&
                           (std::memcmp(p + skip, "II", 2) == 0 || std::memcmp(p + skip, "MM", 2) == 0);
    // Not an offset after all when no TIFF header is there: the block is bare.
    if (tiffThere) p += skip, n -= skip;
  }
  // Reached with the prefix in place when the block has no offset field: "Exif" read as a number
  // is far too large to be one, so p has not moved.
  if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
}

}  // namespace vellumark::codecs
