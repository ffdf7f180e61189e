// Pixel access inside rows of any bit depth, in DIB order: in 1- and 4-bit
// rows pixel 0 is the most significant bits of byte 0. Private to platform/.
#pragma once

#include <cstdint>
#include <cstring>

namespace vellumark {

// Index of pixel x in a row of `bpp` (1, 4 or 8) bits per pixel.
inline unsigned GetPackedIndex(const uint8_t* row, int x, int bpp) {
  if (bpp == 8) return row[x];
  const int perByte = 8 / bpp;
  const int shift = 8 - bpp - (x % perByte) * bpp;
  return (row[x / perByte] >> shift) & ((1u << bpp) - 1);
}

inline void SetPackedIndex(uint8_t* row, int x, int bpp, unsigned value) {
  if (bpp == 8) {
    row[x] = static_cast<uint8_t>(value);
    return;
  }
  const int perByte = 8 / bpp;
  const int shift = 8 - bpp - (x % perByte) * bpp;
  const unsigned mask = ((1u << bpp) - 1) << shift;
  uint8_t& b = row[x / perByte];
  b = static_cast<uint8_t>((b & ~mask) | ((value << shift) & mask));
}

// Copies `count` pixels of `bpp` bits from pixel srcX of `src` to pixel dstX
// of `dst`. Pixels of dst outside the copied span keep their bits, also in a
// shared partial byte.
inline void CopyPixels(const uint8_t* src, int srcX, uint8_t* dst, int dstX, int count, int bpp) {
  if (count <= 0) return;
  if (bpp >= 8) {
    const size_t bytes = static_cast<size_t>(bpp / 8);
    std::memmove(dst + dstX * bytes, src + srcX * bytes, count * bytes);
    return;
  }
  const int64_t srcBit = static_cast<int64_t>(srcX) * bpp, dstBit = static_cast<int64_t>(dstX) * bpp;
  if (srcBit % 8 == 0 && dstBit % 8 == 0) {
    const int64_t bits = static_cast<int64_t>(count) * bpp;
    std::memmove(dst + dstBit / 8, src + srcBit / 8, static_cast<size_t>(bits / 8));
    if (bits % 8) {
      const uint8_t keep = static_cast<uint8_t>(0xFF >> (bits % 8));
      uint8_t& last = dst[dstBit / 8 + bits / 8];
      last = static_cast<uint8_t>((last & keep) | (src[srcBit / 8 + bits / 8] & ~keep));
    }
    return;
  }
  for (int i = 0; i < count; ++i) SetPackedIndex(dst, dstX + i, bpp, GetPackedIndex(src, srcX + i, bpp));
}

}  // namespace vellumark
