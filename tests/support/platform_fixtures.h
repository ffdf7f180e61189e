// Helpers of the imaging-platform tests: raw pixel access in any format and
// the list of formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

inline const std::vector<PixelFormat>& AllPixelFormats() {
  static const std::vector<PixelFormat> formats = {
      PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed,   PixelFormat16bppGrayScale,
      PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat16bppARGB1555, PixelFormat24bppRGB,
      PixelFormat32bppRGB,    PixelFormat32bppARGB,   PixelFormat32bppPARGB,    PixelFormat48bppRGB,
      PixelFormat64bppARGB,   PixelFormat64bppPARGB};
  return formats;
}

// The stored bits of pixel (x, y), whatever the format (DIB bit order for
// sub-byte formats, little-endian bytes otherwise).
inline uint64_t RawPixel(const Bitmap& b, int x, int y) {
  const int bpp = GetPixelFormatSize(b.GetPixelFormat());
  const uint8_t* row = b.Row(y);
  if (bpp < 8) {
    const int bit = x * bpp;
    return (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
  }
  uint64_t v = 0;
  std::memcpy(&v, row + static_cast<size_t>(x) * bpp / 8, bpp / 8);
  return v;
}

inline void SetRawPixel(Bitmap& b, int x, int y, uint64_t v) {
  const int bpp = GetPixelFormatSize(b.GetPixelFormat());
  uint8_t* row = b.Row(y);
  if (bpp < 8) {
    const int bit = x * bpp, shift = 8 - bpp - bit % 8;
    const unsigned mask = ((1u << bpp) - 1) << shift;
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
    return;
  }
  std::memcpy(row + static_cast<size_t>(x) * bpp / 8, &v, bpp / 8);
}

// A bitmap of `format` with random stored bits (valid premultiplied values
// and opaque 32bppRGB bytes, so that every pixel reads back as stored).
inline std::unique_ptr<Bitmap> RandomBitmap(int w, int h, PixelFormat format, unsigned seed = 1) {
  auto b = Bitmap::Create(w, h, format);
  std::mt19937_64 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint64_t v = rng();
      if (format == PixelFormat32bppRGB) v |= 0xFF000000u;
      if (format == PixelFormat32bppPARGB) {
        const uint64_t a = (v >> 24) & 0xFF;
        v = (a << 24) | ((v & 0xFF) * a / 255) | ((((v >> 8) & 0xFF) * a / 255) << 8) |
            ((((v >> 16) & 0xFF) * a / 255) << 16);
      }
      if (format == PixelFormat64bppPARGB) {
        const uint64_t a = v >> 48;
        v = (a << 48) | ((v & 0xFFFF) * a / 65535) | ((((v >> 16) & 0xFFFF) * a / 65535) << 16) |
            ((((v >> 32) & 0xFFFF) * a / 65535) << 32);
      }
      SetRawPixel(*b, x, y, v);
    }
  return b;
}

}  // namespace vellumark
