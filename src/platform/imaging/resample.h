// Reading bitmap areas as 32-bit BGRA rows and scaling them with a
// high-quality filter. Private to platform/ (thumbnails and drawing).
#pragma once

#include "platform/drawing/graphics.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/resample_filter.h"

namespace vellumark {

// Reads `area` (inside the bitmap) of `image` into rows of `outFormat`
// (32bppARGB or 32bppPARGB), `stride` bytes apart, passing the straight
// pixels through `attributes` when given.
Status ReadArea(const Bitmap& image, const Rect& area, PixelFormat outFormat, uint8_t* out, int32_t stride,
                const ImageAttributes* attributes);

// Scales the part `part` (pixel coordinates, fractions allowed) of the area
// `source` of `image` to outWidth x outHeight pixels of `outFormat`
// (32bppARGB or 32bppPARGB). `source` lies inside the bitmap; samples beyond
// its edges repeat its edge pixels, and only the pixels near `part` are read.
// Alpha is weighted (premultiplied) while filtering.
Status ResampleArea(const Bitmap& image, const RectF& source, const RectF& part, int outWidth, int outHeight,
                    PixelFormat outFormat, uint8_t* out, int32_t stride, const ImageAttributes* attributes,
                    ResampleFilter filter);

// Whether wholly opaque rows of straight-alpha input are scaled as opaque
// bytes (the same bytes, faster; on by default). Process-wide; tests
// compare the two ways.
void SetOpaqueRowsShortcut(bool on);

}  // namespace vellumark
