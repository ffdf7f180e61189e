// BitmapSnapshot: a lossless, compressed in-memory copy of a bitmap, for
// keeping several versions of a large image without holding them raw.
#pragma once

#include <atomic>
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
  // Dropping a snapshot whose compression is running stops the worker at
  // its next chunk of rows and waits for it.
  BitmapSnapshot& operator=(BitmapSnapshot&& other) noexcept;
  ~BitmapSnapshot() { Abandon(); }

  // Compresses the pixels, palette, resolution and property items of
  // `bitmap`. The snapshot stays empty when the bitmap is invalid or memory
  // runs out.
  static BitmapSnapshot Take(const Bitmap& bitmap);
  // The same copy held raw: it shares the bitmap's pixel store (the bitmap
  // copies it before its next write), or copies the rows when the store is
  // pinned. CompressInBackground makes it compact later.
  static BitmapSnapshot TakeRaw(const Bitmap& bitmap);
  // Starts compressing a raw snapshot on a worker thread and answers at
  // once; later calls on this snapshot wait for the worker where they need
  // its result. With `newer`, a raw snapshot of the same shape (the next
  // version of the image), pixels that most of the image shares with it
  // are stored as their difference to it: then Restore needs that version
  // again. The snapshot stays raw when no thread can be started or memory
  // runs out. Nothing happens to compressed or empty snapshots.
  void CompressInBackground(const BitmapSnapshot* newer = nullptr);
  // True while the pixels are held raw and no compression is running.
  bool IsRaw() const {
    Settle();
    return pixels_.store != nullptr;
  }
  // True when Restore needs the next version (see CompressInBackground).
  bool IsDifference() const {
    Settle();
    return pixels_.difference;
  }
  // Waits for a running compression to finish.
  void Settle() const;
  // Asks a running compression to stop and waits for it: the snapshot then
  // holds the raw rows again, or the compressed ones if it had ended.
  void StopCompressing() const;
  // True while a compression runs (answers at once, never waits).
  bool IsCompressing() const;
  // True when the pixels are held raw and no compression runs (answers at
  // once: a running compression counts as not raw).
  bool IsRawAndIdle() const { return !pending_.valid() && pixels_.store != nullptr; }

  bool IsEmpty() const { return width_ == 0; }
  // A new bitmap equal to the one taken, pixel for pixel; null when the
  // snapshot is empty, the bitmap cannot be allocated, or a difference is
  // restored without its raw next version `newer`. A raw snapshot hands out
  // its store, shared.
  std::unique_ptr<Bitmap> Restore(const BitmapSnapshot* newer = nullptr) const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes held for the pixels (after a running compression); a shared
  // store counts in full.
  size_t CompressedSize() const {
    Settle();
    return pixels_.store ? pixels_.store->size() : pixels_.bytes.size();
  }

 private:
  int width_ = 0, height_ = 0;
  PixelFormat format_ = PixelFormatUndefined;
  ColorPalette palette_;
  float dpiX_ = 0, dpiY_ = 0;
  std::vector<PropertyItem> properties_;
  std::string rawFormat_;
  // The pixel rows. Raw: a pixel store, rows DefaultStride apart, possibly
  // shared with bitmaps (none of which writes it while it is shared).
  // Compressed: the packed rows, each byte minus the same channel of the
  // pixel to its left, or (difference) each byte XOR the same byte of the
  // next version, streamed through zstd.
  struct Pixels {
    std::shared_ptr<PixelStore> store;
    std::vector<uint8_t> bytes;
    bool difference = false;
  };
  void CopyDescription(const Bitmap& bitmap);
  // `bitmap` (holding the pixels) with the palette, items and resolution.
  std::unique_ptr<Bitmap> Described(std::unique_ptr<Bitmap> bitmap) const;
  bool SameShape(const BitmapSnapshot& other) const {
    return width_ == other.width_ && height_ == other.height_ && format_ == other.format_;
  }
  // Stops a running compression and waits for the worker.
  void Abandon() noexcept;
  mutable Pixels pixels_;
  mutable std::future<Pixels> pending_;      // a worker compressing pixels_
  std::shared_ptr<std::atomic<bool>> stop_;  // asks that worker to give up
};

}  // namespace vellumark
