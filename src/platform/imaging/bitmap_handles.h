// Bitmap handles for hosts: CopyToHBITMAP hands out a 32-bit number that
// names a bitmap the host then owns; the host reads it and releases it with
// the calls below. The table stands in for a pointer, which a 32-bit
// automation long cannot hold. The calls are safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

using BitmapHandle = int32_t;

// Most bitmaps alive at once; CreateBitmapHandle refuses more, so that a host
// that never releases its handles cannot exhaust memory unnoticed.
constexpr size_t kMaxBitmapHandles = 10000;

// Takes ownership of `bitmap` and answers a new handle for it (never 0 and
// never reused while the process lives). Answers 0 for a null or invalid
// bitmap or when kMaxBitmapHandles are alive.
BitmapHandle CreateBitmapHandle(std::unique_ptr<Bitmap> bitmap);

// ---- Host side ----

// Size of the bitmap named by `handle`; false for an unknown or released handle.
bool GetBitmapHandleSize(BitmapHandle handle, int& width, int& height);
// The pixels as top-down rows of 32-bit BGRA (byte 0 blue), width * 4 bytes
// a row; false for an unknown or released handle.
bool ReadBitmapHandle(BitmapHandle handle, std::vector<uint8_t>& bgra, int& width, int& height);
// Hands the bitmap itself to the caller and ends the handle; null for an
// unknown or released handle.
std::unique_ptr<Bitmap> TakeBitmapHandle(BitmapHandle handle);
// Releases the bitmap; false for an unknown or already released handle.
bool DeleteBitmapHandle(BitmapHandle handle);
// Number of handles alive.
size_t LiveBitmapHandles();

}  // namespace vellumark
