// BitmapSnapshot: a lossless, compressed in-memory copy of a bitmap, for
// keeping several versions of a large image without holding them raw.
#pragma once

#include <cstddef>
#include <future>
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
  // The same copy held raw: the rows copied as they are, about the cost of
  // a memcpy of the image. CompressInBackground makes it compact later.
  static BitmapSnapshot TakeRaw(const Bitmap& bitmap);
  // Starts compressing a raw snapshot on a worker thread and answers at
  // once; later calls on this snapshot wait for the worker where they need
  // its result. The snapshot stays raw when no thread can be started or
  // memory runs out. Nothing happens to compressed or empty snapshots.
  void CompressInBackground();
  // True while the pixels are held raw and no compression is running.
  bool IsRaw() const {
    Settle();
    return pixels_.raw;
  }
  // Waits for a running compression to finish.
  void Settle() const;

  bool IsEmpty() const { return width_ == 0; }
  // A new bitmap equal to the one taken, pixel for pixel; null when the
  // snapshot is empty or the bitmap cannot be allocated.
  std::unique_ptr<Bitmap> Restore() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes held for the pixels (after a running compression).
  size_t CompressedSize() const {
    Settle();
    return pixels_.bytes.size();
  }

 private:
  int width_ = 0, height_ = 0;
  PixelFormat format_ = PixelFormatUndefined;
  ColorPalette palette_;
  float dpiX_ = 0, dpiY_ = 0;
  std::vector<PropertyItem> properties_;
  std::string rawFormat_;
  // The pixel rows. Compressed: filtered by left differences and streamed
  // through zstd. Raw (raw_): the rows as they are, packed.
  struct Pixels {
    std::vector<uint8_t> bytes;
    bool raw = false;
  };
  void CopyDescription(const Bitmap& bitmap);
  // `bitmap` (holding the pixels) with the palette, items and resolution.
  std::unique_ptr<Bitmap> Described(std::unique_ptr<Bitmap> bitmap) const;
  mutable Pixels pixels_;
  mutable std::future<Pixels> pending_;  // a worker compressing pixels_
};

}  // namespace vellumark
