// Row conversions between pixel formats, used by LockBits, Clone and the
// drawing code. Kept in one place so that no other code switches on formats.
#pragma once

#include "platform/imaging/imaging_types.h"

namespace vellumark {

// Converts `width` pixels of one row from `srcFormat` to `dstFormat`.
// `palette` is the source palette for indexed sources (may be empty: grey
// ramp). Every known format converts to every non-indexed one; answers false
// for the other pairs (indexed destinations from other formats, undefined
// formats). Rounding and bit-widening rules are listed in pixel_convert.cpp.
// Source and destination may be the same memory when both formats have the
// same pixel size.
bool ConvertRow(PixelFormat srcFormat, const uint8_t* src, PixelFormat dstFormat, uint8_t* dst, int width,
                const ColorPalette& palette);
// Whether ConvertRow supports this pair.
bool CanConvert(PixelFormat srcFormat, PixelFormat dstFormat);

}  // namespace vellumark
