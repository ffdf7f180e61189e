// Content fingerprints of bitmaps: a 64-bit hash of everything a drawing of
// the bitmap reads (size, pixel format, palette and pixel rows).
#pragma once

#include <cstdint>

#include "platform/imaging/bitmap.h"

namespace vellumark {

// Equal for bitmaps that draw the same; different (but for a 2^-64 chance)
// as soon as one pixel, the palette, the format or the size differs. Reads
// every pixel: about a millisecond per 8 MB.
uint64_t BitmapContentHash(const Bitmap& bitmap);

}  // namespace vellumark
