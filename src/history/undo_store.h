// CUndoStore: the ten undo slots of the history, each holding a copy of the
// image that is restored pixel for pixel. The newest copy is held raw: it
// shares the image's pixel store, so taking it copies nothing (the image
// copies its store before it is next written in place, into pages a
// released store left behind where it can, and an edit that makes a new
// image leaves the old store to the history). When a newer copy arrives,
// the previous one is compressed on a worker thread, as its difference to
// the newer copy where that is smaller (an edit of part of the image). A
// push does not wait for the compression of the copy before unless
// kMaxCompressions are already running: each holds one raw copy until it
// ends. A copy held as a difference is restored from the copy above it,
// which stepping back has made raw again by then.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "platform/imaging/bitmap_snapshot.h"

namespace vellumark {

class CUndoStore {
 public:
  static constexpr int kSlots = 10;
  // Compressions running at once at most (back-to-back edits wait beyond).
  static constexpr int kMaxCompressions = 2;

  // Slot `slot` becomes a copy of `image`, or empty when copying fails (an
  // invalid image, no memory).
  void Store(int slot, const Bitmap& image);
  void Release(int slot) { slots_.at(slot) = BitmapSnapshot(); }
  void ReleaseAll();
  // Drops slot 0 and moves slots 1..9 down by one; slot 9 ends empty.
  void DropOldest();
  // A new bitmap equal to the copy in `slot`; null for an empty slot, or
  // for a difference whose copy above is not raw.
  std::unique_ptr<Bitmap> Restore(int slot) const;
  // Steps down from the newest copy `top`: answers a bitmap equal to the
  // copy in `top` - 1, which becomes the raw newest (shared with the answer),
  // and releases `top`. Null when that copy cannot be restored.
  std::unique_ptr<Bitmap> StepDown(int top);
  bool Holds(int slot) const { return !slots_.at(slot).IsEmpty(); }
  // Bytes held by all copies together.
  size_t HeldBytes() const;

 private:
  // Waits, oldest first, until fewer than `count` compressions run.
  void WaitForCompressionsBelow(int count);
  std::array<BitmapSnapshot, kSlots> slots_;
};

}  // namespace vellumark
