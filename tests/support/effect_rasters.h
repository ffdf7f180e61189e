// Raster builders beyond the shared effect fixtures: painted and textured
// rasters and a pixel comparison that answers instead of asserting.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "support/effect_fixtures.h"

namespace vellumark {

inline Px Grey(uint8_t v, uint8_t a = 255) { return Px{v, v, v, a}; }

// A raster whose pixel (x, y) is paint(x, y).
inline std::unique_ptr<CRasterImage> PaintRaster(int w, int h, int bpp, const std::function<Px(int, int)>& paint) {
  auto r = BlankRaster(w, h, bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(*r, x, y, paint(x, y));
  return r;
}

// Whether both rasters hold the same size and pixels (row padding ignored).
inline bool SamePixels(const CRasterImage& a, const CRasterImage& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBitCount() != b.GetBitCount())
    return false;
  const size_t row = size_t(a.GetWidth()) * a.GetBitCount() / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetRow(y), b.GetRow(y), row) != 0) return false;
  return true;
}

// Runs `effect` on `raster` in place.
inline void RunOn(CRasterImage& raster, CImageEffect&& effect) { raster.RunEffect(effect, nullptr); }

}  // namespace vellumark
