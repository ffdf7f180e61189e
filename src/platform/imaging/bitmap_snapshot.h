// BitmapSnapshot: a lossless, compressed in-memory copy of a bitmap, for
// keeping several versions of a large image without holding them raw.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

class BitmapSnapshot {
 public:
  // An empty snapshot (Restore answers null).
  BitmapSnapshot() = default;
  BitmapSnapshot(BitmapSnapshot&&) noexcept = default;
  BitmapSnapshot& operator=(BitmapSnapshot&&) noexcept = default;

  // Compresses the pixels, palette, resolution and property items of
  // `bitmap`. The snapshot stays empty when the bitmap is invalid or memory
  // runs out.
  static BitmapSnapshot Take(const Bitmap& bitmap);

  bool IsEmpty() const { return width_ == 0; }
  // A new bitmap equal to the one taken, pixel for pixel; null when the
  // snapshot is empty or the bitmap cannot be allocated.
  std::unique_ptr<Bitmap> Restore() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes held for the pixels.
  size_t CompressedSize() const { return pixels_.size(); }

 private:
  int width_ = 0, height_ = 0;
  PixelFormat format_ = PixelFormatUndefined;
  ColorPalette palette_;
  float dpiX_ = 0, dpiY_ = 0;
  std::vector<PropertyItem> properties_;
  std::string rawFormat_;
  std::vector<uint8_t> pixels_;  // compressed, rows filtered by left differences
};

}  // namespace vellumark
