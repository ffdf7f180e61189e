// CUndoStore: the ten undo slots of the history, each holding a copy of the
// image that is restored pixel for pixel. The newest copy is held raw (taking
// it costs about a memcpy); it is compressed on a worker thread when a newer
// one arrives, so at most one raw copy is kept and one compression runs.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "platform/imaging/bitmap_snapshot.h"

namespace vellumark {

class CUndoStore {
 public:
  static constexpr int kSlots = 10;

  // Slot `slot` becomes a copy of `image`, or empty when copying fails (an
  // invalid image, no memory).
  void Store(int slot, const Bitmap& image);
  void Release(int slot) { slots_.at(slot) = BitmapSnapshot(); }
  void ReleaseAll();
  // Drops slot 0 and moves slots 1..9 down by one; slot 9 ends empty.
  void DropOldest();
  // A new bitmap equal to the copy in `slot`; null for an empty slot.
  std::unique_ptr<Bitmap> Restore(int slot) const { return slots_.at(slot).Restore(); }
  bool Holds(int slot) const { return !slots_.at(slot).IsEmpty(); }
  // Bytes held by all copies together.
  size_t HeldBytes() const;

 private:
  std::array<BitmapSnapshot, kSlots> slots_;
};

}  // namespace vellumark
