// Building small EMF and WMF files record by record for the metafile tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vellumark::testing {

// EMF record types the tests write.
enum Emr : uint32_t {
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_PIE = 47,
  EMR_MOVETOEX = 27,
  EMR_LINETO = 54,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTW = 84,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
};

// Little-endian byte buffer.
class Bytes {
 public:
  Bytes& U8(uint32_t v) {
    data.push_back(uint8_t(v));
    return *this;
  }
  // Bits above the low 16 are dropped, because U8 keeps one byte of each half. U32 relies on this
  // order to write the low word first, so 0x464D4520 becomes 20 45 4D 46, which reads " EMF".
  Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& I32(int32_t v) { return U32(uint32_t(v)); }
  Bytes& F32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return U32(b);
  }
  Bytes& Words(std::initializer_list<int32_t> values) {
    for (int32_t v : values) I32(v);
    return *this;
  }
  // Negative values wrap to two's complement, so -1 is written as FF FF.
  Bytes& Shorts(std::initializer_list<int> values) {
    for (int v : values) U16(uint32_t(v));
    return *this;
  }
  Bytes& Append(const Bytes& other) {
    data.insert(data.end(), other.data.begin(), other.data.end());
    return *this;
  }
  // Counts from the start of this buffer, so pad a payload before it is appended elsewhere; 5
  // bytes grow to 8, while 0 or 8 stay as they are.
  Bytes& Pad4() {
    while (data.size() % 4) U8(0);
    return *this;
  }
  size_t Size() const { return data.size(); }
  std::vector<uint8_t> data;
};

// An EMF on a 96 dpi reference device (1 logical unit = 1 pixel in
// MM_TEXT) whose frame is width x height pixels.
class EmfBuilder {
 public:
  EmfBuilder(int width, int height) : width_(width), height_(height) {}
  // A record with the given payload (after type and size).
  EmfBuilder& Record(uint32_t type, const Bytes& payload) {
    Bytes r;
    // The size field counts its own 8 bytes of type and size. The payload is not padded here, so a
    // caller with text or odd-sized data must call Pad4 first to keep the next record on a 4-byte
    // boundary.
    r.U32(type).U32(uint32_t(8 + payload.Size())).Append(payload);
    records_.push_back(r);
    return *this;
  }
  EmfBuilder& Record(uint32_t type, std::initializer_list<int32_t> words) {
    Bytes b;
    b.Words(words);
    return Record(type, b);
  }
  // An EMR_COMMENT holding EMF+ records.
  EmfBuilder& Plus(const Bytes& plusRecords) {
    Bytes c;
    // The comment's data size covers the 4-byte "EMF+" identifier and the records, but not the
    // size field itself.
    c.U32(uint32_t(4 + plusRecords.Size())).U32(0x2B464D45).Append(plusRecords);
    return Record(70, c);
  }
  std::vector<uint8_t> Build(bool withEof = true) const {
    Bytes out;
    // Frame units are 0.01 mm: 96 pixels give 2540, and 100 give 2645 after truncation.
    const auto hmm = [](int px) { return int32_t(px * 2540 / 96); };
    Bytes header;
    // Bounds are inclusive pixels, hence the - 1, while the frame takes the full extent.
    header.Words({0, 0, width_ - 1, height_ - 1, 0, 0, hmm(width_), hmm(height_)});
    header.U32(0x464D4520).U32(0x10000).U32(0).U32(0).U16(4).U16(0).U32(0).U32(0).U32(0);
    // 1920 pixels over 508 mm is what makes the device 96 dpi.
    header.Words({1920, 1440, 508, 381});
    Bytes h;
    h.U32(1).U32(uint32_t(8 + header.Size())).Append(header);
    out.Append(h);
    for (const Bytes& r : records_) out.Append(r);
    if (withEof) out.U32(14).U32(20).U32(0).U32(16).U32(20);
    std::vector<uint8_t> bytes = out.data;
    const uint32_t size = uint32_t(bytes.size());
    // The total is known only now. Its field lies at 48: 8 bytes of type and size, 32 of bounds
    // and frame, 8 of signature and version.
    std::memcpy(&bytes[48], &size, 4);
    return bytes;
  }

 private:
  int width_, height_;
  std::vector<Bytes> records_;
};

// One EMF+ record.
inline Bytes PlusRecord(uint16_t type, uint16_t flags, const Bytes& data) {
  Bytes r;
  // The first size includes the 12-byte header, the second only the data: 16 bytes of data give 28
  // and 16.
  r.U16(type).U16(flags).U32(uint32_t(12 + data.Size())).U32(uint32_t(data.Size())).Append(data);
  return r;
}

// A WMF, placeable with the given frame in logical units at `inch` units
// per inch, or plain when inch is 0.
class WmfBuilder {
 public:
  WmfBuilder(int left, int top, int right, int bottom, int inch)
      : left_(left), top_(top), right_(right), bottom_(bottom), inch_(inch) {}
  WmfBuilder& Record(uint16_t function, std::initializer_list<int> params) {
    Bytes b;
    b.Shorts(params);
    return Record(function, b);
  }
  WmfBuilder& Record(uint16_t function, const Bytes& params) {
    Bytes r;
    // WMF sizes count 16-bit words, 3 of them for size and function, so two parameters give 5.
    // Parameters must have an even byte length.
    r.U32(uint32_t(3 + params.Size() / 2)).U16(function).Append(params);
    records_.push_back(r);
    return *this;
  }
  std::vector<uint8_t> Build(bool withEof = true) const {
    Bytes out;
    if (inch_ > 0) {
      out.U32(0x9AC6CDD7).U16(0).Shorts({left_, top_, right_, bottom_}).U16(uint32_t(inch_)).U32(0);
      uint16_t sum = 0;
      // The checksum is the XOR of the ten words before it.
      for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(out.data[i] | out.data[i + 1] << 8);
      out.U16(sum);
    }
    Bytes body;
    for (const Bytes& r : records_) body.Append(r);
    if (withEof) body.U32(3).U16(0);
    // The file size, in words, leaves out the placeable header: with no records but the end record
    // it is 9 + 3 = 12.
    out.U16(1).U16(9).U16(0x300).U32(uint32_t(9 + body.Size() / 2)).U16(8).U32(0).U16(0);
    out.Append(body);
    return out.data;
  }

 private:
  int left_, top_, right_, bottom_, inch_;
  std::vector<Bytes> records_;
};

}  // namespace vellumark::testing
