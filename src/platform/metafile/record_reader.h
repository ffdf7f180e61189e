// Bounds-checked little-endian reading of metafile records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vellumark::metafile {

// A window onto bytes. Every read past the end answers zero and marks the
// reader failed; a failed reader stays failed, so a record handler may read
// all its fields and check Ok() once.
class RecordReader {
 public:
  RecordReader() = default;
  RecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Ok() const { return ok_; }
  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  const uint8_t* Data() const { return data_; }

  void Seek(size_t pos) {
    if (pos > size_)
      ok_ = false;
    else
      pos_ = pos;
  }
  void Skip(size_t n) { Seek(n <= Remaining() ? pos_ + n : size_ + 1); }

  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

  // `n` bytes at the current position, or null (reader failed) when fewer remain.
  const uint8_t* Bytes(size_t n) {
    if (n > Remaining()) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

  // A reader over [offset, offset + length) of this one; a failed reader
  // when that range does not lie inside.
  RecordReader Sub(size_t offset, size_t length) const {
    if (offset > size_ || length > size_ - offset) {
      RecordReader bad;
      bad.ok_ = false;
      return bad;
    }
    return RecordReader(data_ + offset, length);
  }

 private:
  uint64_t Take(size_t n) {
    if (n > Remaining()) {
      ok_ = false;
      pos_ = size_;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace vellumark::metafile
