// The table pass: every row of a bitmap rewritten from its own bytes (Invert,
// the level tables of the tone effects), in place, or, when the bitmap's
// store is shared with an undo copy, from the shared store into a fresh one,
// so that the pass is the copy a first write would otherwise make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/imaging/bitmap.h"

namespace vellumark {

// Rows split over the call's threads. `row(source, target, y)` writes the
// first `rowBytes` bytes of row y of `target` from those of `source` (the
// same pointer in place); the rest of the stride is copied when they differ.
// Throws std::bad_alloc when the fresh store cannot be had (the image then
// stays as it was).
void RewriteRows(Bitmap& image, size_t rowBytes,
                 const std::function<void(const uint8_t* source, uint8_t* target, int y)>& row);

// 255 - c for `count` bytes; `source` may be `target`.
void InvertBytes(const uint8_t* source, uint8_t* target, size_t count);

// table[c] for `count` bytes; `source` may be `target`. Processors with
// AVX-512 VBMI look 64 bytes up at once (the same bytes: a lookup).
void MapBytes(const uint8_t* source, uint8_t* target, size_t count, const uint8_t* table);
// The same without vector lanes, the reference of the tests.
void MapBytesWithoutVectors(const uint8_t* source, uint8_t* target, size_t count, const uint8_t* table);

}  // namespace vellumark
