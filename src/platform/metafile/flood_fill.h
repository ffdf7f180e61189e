// GDI flood fills on the output surface: which pixels a fill from one point
// reaches.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/metafile/gdi_state.h"

namespace vellumark::metafile {

// The pixels (one byte each, 255 = filled) that a flood fill starting at
// (x, y) reaches through 4-connected neighbours, on premultiplied ARGB
// rows of `stride` pixels. With `surface` (FLOODFILLSURFACE) it spreads over
// pixels of `colour`; otherwise (FLOODFILLBORDER) over pixels up to a border
// of `colour`. Transparent pixels count as white paper. Antialiased edges
// are sorted to whichever of the two colours (the border's, the start's) a
// pixel is nearer, so that a fill does not leak through a smooth line.
// Empty when the start is outside or nothing is to be filled.
std::vector<uint8_t> FloodFillArea(const uint32_t* pixels, int width, int height, int stride, int x, int y,
                                   ColorRef colour, bool surface);

}  // namespace vellumark::metafile
