// Small raster builders and pixel helpers for the effect tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "raster/image_effect.h"

namespace vellumark::rasters {

struct Bgra {
  uint8_t b = 0, g = 0, r = 0, a = 255;
  friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline Bgra Grey(uint8_t v, uint8_t a = 255) { return Bgra{v, v, v, a}; }

// A w x h raster of `bits` (24 or 32) bits per pixel, every pixel `fill`.
inline std::unique_ptr<CRasterImage> MakeRaster(int w, int h, int bits, Bgra fill = {}) {
  auto raster = std::make_unique<CRasterImage>();
  RasterDescriptor d;
  d.header.biWidth = w;
  d.header.biHeight = h;
  d.header.biBitCount = static_cast<uint16_t>(bits);
  if (!raster->Create(d)) return raster;
  const uint8_t bytes[4] = {fill.b, fill.g, fill.r, fill.a};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(raster->PixelAddress(x, y), bytes, size_t(bits / 8));
  return raster;
}

// A raster whose pixel (x, y) is paint(x, y).
inline std::unique_ptr<CRasterImage> PaintRaster(int w, int h, int bits, const std::function<Bgra(int, int)>& paint) {
  auto raster = MakeRaster(w, h, bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Bgra c = paint(x, y);
      const uint8_t bytes[4] = {c.b, c.g, c.r, c.a};
      std::memcpy(raster->PixelAddress(x, y), bytes, size_t(bits / 8));
    }
  return raster;
}

// A deterministic textured raster (no two neighbours alike).
inline std::unique_ptr<CRasterImage> TexturedRaster(int w, int h, int bits) {
  return PaintRaster(w, h, bits, [](int x, int y) {
    const uint32_t v = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u + 0x9E37u);
    return Bgra{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(128 + (v >> 25))};
  });
}

inline Bgra PixelAt(const CRasterImage& raster, int x, int y) {
  const uint8_t* p = raster.PixelAddress(x, y);
  return Bgra{p[0], p[1], p[2], raster.GetBitCount() == 32 ? p[3] : uint8_t(255)};
}

inline void SetPixel(CRasterImage& raster, int x, int y, Bgra c) {
  const uint8_t bytes[4] = {c.b, c.g, c.r, c.a};
  std::memcpy(raster.PixelAddress(x, y), bytes, size_t(raster.GetBitCount() / 8));
}

// Whether both rasters hold the same size and pixels (padding ignored).
inline bool SamePixels(const CRasterImage& a, const CRasterImage& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBitCount() != b.GetBitCount())
    return false;
  const size_t row = size_t(a.GetWidth()) * a.GetBitCount() / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetRow(y), b.GetRow(y), row) != 0) return false;
  return true;
}

// Whether every pixel's alpha byte equals the one of `before`.
inline bool SameAlpha(const CRasterImage& a, const CRasterImage& before) {
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (a.PixelAddress(x, y)[3] != before.PixelAddress(x, y)[3]) return false;
  return true;
}

inline std::unique_ptr<CRasterImage> Copy(const CRasterImage& raster) {
  auto copy = std::make_unique<CRasterImage>();
  copy->CopyFrom(raster);
  return copy;
}

// Runs `effect` on `raster` and answers the raster for chaining.
inline CRasterImage& Apply(CImageEffect&& effect, CRasterImage& raster) {
  raster.RunEffect(effect, nullptr);
  return raster;
}

}  // namespace vellumark::rasters
