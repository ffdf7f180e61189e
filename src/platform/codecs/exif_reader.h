// Reading TIFF structures (a header and chained IFDs, as in TIFF files, JPEG
// APP1 "Exif" blocks and PNG eXIf chunks) into property items that keep
// each entry's type code, count and exact value bytes.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/codecs/decode_limits.h"
#include "platform/imaging/imaging_types.h"

namespace vellumark::codecs {

// One directory entry with its value bytes converted to little-endian.
struct IfdEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::vector<uint8_t> Value;
};

// Bytes of one element of a TIFF field type (1..13); 0 for unknown types.
unsigned TiffTypeSize(uint16_t type);

// A TIFF structure in memory (classic TIFF, either byte order). Every read
// is bounds-checked; damaged parts are skipped, never trusted. The value
// bytes that one structure hands out are bounded: a value that overlaps one
// already read (the way a small file would make thousands of entries out of
// one large block) is dropped, and so is any value once the values read add
// up to kDecodeLimits.PropertyItemBytes.
class TiffStructure {
 public:
  // False when `data` does not start with a TIFF header. The bytes must
  // outlive this object.
  bool Open(const uint8_t* data, size_t size);
  bool BigEndian() const { return bigEndian_; }
  // File offset of IFD `index` of the main chain; 0 when there is none.
  uint32_t IfdOffset(uint32_t index) const;
  // The entries of the IFD at `offset` in file order (duplicates after the
  // first dropped). `next` receives the offset of the following IFD.
  std::vector<IfdEntry> ReadIfd(uint32_t offset, uint32_t* next = nullptr) const;
  // Claims the out-of-line bytes [where, where + bytes) for one value;
  // false when they overlap bytes already claimed or exceed the budget.
  bool TakeValueBytes(uint64_t where, uint64_t bytes) const;

 private:
  uint16_t U16(size_t at) const;
  uint32_t U32(size_t at) const;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool bigEndian_ = false;
  mutable std::map<uint64_t, uint64_t> taken_;
  mutable uint64_t valueBytesLeft_ = kDecodeLimits.PropertyItemBytes;
};

// Items of an EXIF block (the TIFF structure after "Exif\0\0"): IFD0, its
// EXIF and GPS sub-IFDs, and IFD1 under the thumbnail identifiers
// 0x5012..0x503B (with the thumbnail JPEG as ThumbnailData 0x501B).
std::vector<PropertyItem> ReadExifItems(const uint8_t* tiff, size_t size);
// Items of IFD `page` of a TIFF file with its EXIF and GPS sub-IFDs.
std::vector<PropertyItem> ReadTiffPageItems(const uint8_t* tiff, size_t size, uint32_t page);

// Whether IFD `page` of a TIFF file stays within the decode limits (at most
// kDecodeLimits.IfdEntries entries declaring at most IfdValueBytes of values
// in all), checked before libtiff reads the directory, which would allocate
// every declared value. True for data that is not classic TIFF or has no
// such IFD: libtiff judges those itself.
bool TiffDirectoryWithinLimits(const uint8_t* tiff, size_t size, uint32_t page);

// An item's value as a number (first element), for codecs reading their
// own items back (resolution, orientation). 0 when absent or not numeric.
double FirstNumber(const PropertyItem& item);

}  // namespace vellumark::codecs
