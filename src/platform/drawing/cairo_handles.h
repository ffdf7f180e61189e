// Owners of Cairo handles and the conversions between our drawing types and
// Cairo's. Private to platform/.
#pragma once

#include <cairo.h>

#include <array>
#include <memory>

#include "platform/drawing/graphics.h"

namespace vellumark {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct CairoPatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoContext = std::unique_ptr<cairo_t, CairoContextDeleter>;
using CairoPattern = std::unique_ptr<cairo_pattern_t, CairoPatternDeleter>;

// A world transform (m11, m12, m21, m22, dx, dy) as a Cairo matrix.
inline cairo_matrix_t ToCairoMatrix(const std::array<float, 6>& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t[0], t[1], t[2], t[3], t[4], t[5]);
  return m;
}

// Appends the figures of `path` to the current Cairo path.
void AppendPath(cairo_t* cr, const GraphicsPath& path);

// The pixels of `region` under `transform` as an A8 mask of width x height
// device pixels (255 inside, 0 outside). Null when it cannot be made.
CairoSurface RegionMask(const Region& region, int width, int height, const cairo_matrix_t& transform);

}  // namespace vellumark
