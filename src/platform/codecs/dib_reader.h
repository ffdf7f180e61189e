// Reading device-independent bitmaps, shared by the BMP codec and the
// metafile player: header versions, colour tables, bit-field masks and
// run-length rows. What each caller accepts and the pixels it builds stay
// with the caller.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codecs/sample_scaling.h"
#include "platform/imaging/imaging_types.h"

namespace vellumark::codecs {

// Compression values of the DIB header.
enum DibCompression : uint32_t {
  kDibRgb = 0,
  kDibRle8 = 1,
  kDibRle4 = 2,
  kDibBitFields = 3,
  kDibJpeg = 4,
  kDibPng = 5,
  kDibAlphaBitFields = 6,
};

// A DIB header of any version (core, info, OS/2 2.x, v2 to v5) as the fields
// the readers use. Fields a short header does not have are 0.
struct DibInfo {
  uint32_t headerSize = 0;
  // Offset of the colour table from the header's start: after the header and
  // the masks that follow a 40-byte header with bit fields.
  size_t tableOffset = 0;
  int64_t width = 0, height = 0;  // both positive; topDown tells the row order
  bool topDown = false;
  uint32_t planes = 0, bitCount = 0, compression = kDibRgb;
  uint32_t pelsX = 0, pelsY = 0, colorsUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool core = false;                 // 12-byte core header: 3-byte colour entries, 16-bit sizes
  bool os2 = false;                  // a core or OS/2 2.x header: compressions 3 and 4 mean other things there

  // Colour entries the header claims (bit counts up to 8): colorsUsed, or the
  // full table when that is 0 or too large.
  size_t ColorEntries() const {
    if (bitCount > 8) return 0;
    const size_t full = size_t(1) << bitCount;
    return colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
  }
  size_t ColorEntrySize() const { return core ? 3 : 4; }
};

// Parses the header at `p` (`avail` bytes) with any masks after it. False for
// a truncated header, a size no version has (below 16 except 12), or a width
// or height of 0; callers apply their own rules on top.
bool ReadDibHeader(const uint8_t* p, size_t avail, DibInfo& header);

// The whole colour entries of the table at `p` (`avail` bytes), at most
// ColorEntries(), as opaque ARGB.
std::vector<ARGB> ReadDibColorTable(const uint8_t* p, size_t avail, const DibInfo& header);

// Bytes of one stored row: padded to 32 bits.
inline size_t DibStride(uint64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// A bit-field mask as shift and maximum value.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint8_t Scale(uint32_t pixel) const {
    if (max == 0) return 0;
    return static_cast<uint8_t>(ScaleToRange((pixel & mask) >> shift, max, 255));
  }
};

// Walks BI_RLE8 (`four` false) or BI_RLE4 data and calls put(x, y, index)
// for each pixel it sets inside width x height, with y counted from the
// bottom row. Pixels the data never reaches are not visited, runs past a
// row's end are clipped, and the walk stops at the end-of-bitmap code or
// where the data runs out.
template <class PutIndex>
void ForEachRlePixel(const uint8_t* src, size_t size, bool four, int width, int height, PutIndex&& put) {
  auto nibble = [four](uint8_t byte, int k) -> uint8_t { return four ? (k % 2 ? byte & 0x0F : byte >> 4) : byte; };
  size_t i = 0;
  int x = 0, y = 0;
  while (i + 1 < size && y < height) {
    const uint8_t n = src[i], c = src[i + 1];
    i += 2;
    if (n > 0) {  // encoded run
      for (int k = 0; k < n && x < width; ++k, ++x) put(x, y, nibble(c, k));
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      ++y;
    } else if (c == 1) {  // end of bitmap
      return;
    } else if (c == 2) {  // delta
      if (i + 1 >= size) return;
      x += src[i];
      y += src[i + 1];
      i += 2;
    } else {  // absolute run of c pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (c + 1) / 2 : c;
      if (i + bytes > size) return;
      for (int k = 0; k < c; ++k, ++x)
        if (x < width && y < height) put(x, y, nibble(four ? src[i + k / 2] : src[i + k], k));
      i += bytes + (bytes & 1);
    }
  }
}

}  // namespace vellumark::codecs
