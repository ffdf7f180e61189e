// Device-independent bitmaps as metafile records embed them.
#pragma once

#include "platform/metafile/gdi_state.h"
#include "platform/metafile/record_reader.h"

namespace vellumark::metafile {

// Largest bitmap a record may carry, in pixels; larger ones are skipped.
constexpr uint64_t kMaxDibPixels = uint64_t(1) << 25;

// Decodes a DIB whose header and colour table are in `info` and whose rows
// are in `bits`. `usage` is DIB_RGB_COLORS (0) or DIB_PAL_COLORS (1).
// Pixels come out opaque (GDI blits ignore the fourth byte). False for a
// malformed or oversized bitmap.
bool DecodeDib(RecordReader info, RecordReader bits, uint32_t usage, DibImage& out);
// A compressed image stream (PNG, JPEG, ...) in premultiplied pixels; a
// nonzero width or height must match.
bool DecodeEmbedded(RecordReader bytes, int width, int height, DibImage& out);
// The same for a packed DIB: header, colour table and rows in one block.
bool DecodePackedDib(RecordReader packed, uint32_t usage, DibImage& out);

}  // namespace vellumark::metafile
