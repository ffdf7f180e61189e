// Row conversions between pixel formats, used by LockBits, Clone and the
// drawing code. Kept in one place so that no other code switches on formats.
#pragma once

#include "platform/imaging_types.h"

namespace vellumark {

// Converts `width` pixels of one row from `srcFormat` to `dstFormat`.
// `palette` is the source palette for indexed sources (may be empty: grey
// ramp). Answers false when the pair is not supported (indexed destinations
// from other formats, undefined formats).
bool ConvertRow(PixelFormat srcFormat, const uint8_t* src, PixelFormat dstFormat, uint8_t* dst, int width,
                const ColorPalette& palette);
// Whether ConvertRow supports this pair.
bool CanConvert(PixelFormat srcFormat, PixelFormat dstFormat);

}  // namespace vellumark
