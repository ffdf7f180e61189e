// CHistory: the undo history of the control (copies of the image with one
// record each) and the rotation bookkeeping that geometry and undo share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "history/undo_store.h"

namespace vellumark {

// Per undo entry: the size before the chain of rotations that led to it,
// the size when the copy was taken, and the quarter-turn (or any-angle)
// rotation that produced it (0 for other edits).
struct UndoRecord {
  int32_t BaseWidth = 0, BaseHeight = 0, Width = 0, Height = 0, Angle = 0;
};

class CHistory {
 public:
  static constexpr int kSlots = CUndoStore::kSlots;

  // Whether every edit pushes a copy (the SumbitUndo property); turning it
  // off keeps the history as it is.
  bool SubmitsEdits() const { return submitsEdits_; }
  void SetSubmitsEdits(bool submit) { submitsEdits_ = submit; }

  // Releases every copy; the records and counters stay until Start or Clear.
  void ReleaseCopies() { store_.ReleaseAll(); }
  // A new history whose only entry is a copy of `image` (an empty entry for
  // none), with no rotation sequence running and TotalRotation -1.
  void Start(const Bitmap* image);
  // The history of a cleared control: no copies, a zero record 0, no
  // rotation sequence, TotalRotation -1.
  void Clear();
  // Adds a copy of `image` as the newest entry (dropping the oldest when all
  // slots are in use); a pending geometry change is recorded with it.
  void Push(const Bitmap& image);

  struct Step {
    std::unique_ptr<Bitmap> Image;  // null when the entry holds no copy
    int32_t Width = 0, Height = 0;  // the entry's recorded size
  };
  // Drops the newest entry, takes its angle off TotalRotation and answers a
  // new copy of the entry now on top; empty when there is nothing to undo.
  std::optional<Step> StepBack();

  // Whether the newest entry holds exactly `image` as it is now (nothing
  // changed it since it was copied: its edit generation is the same). An
  // edit that works in place then restores from NewestCopy when it is
  // cancelled half way.
  bool HoldsNewestCopyOf(const Bitmap& image) const;
  // A new bitmap equal to the newest entry's copy; null when it holds none.
  std::unique_ptr<Bitmap> NewestCopy() const { return store_.Restore(top_); }

  // Undo steps available (the index of the newest entry).
  int32_t Steps() const { return top_; }
  const UndoRecord& Record(int slot) const { return records_.at(slot); }
  bool Holds(int slot) const { return store_.Holds(slot); }
  size_t HeldBytes() const { return store_.HeldBytes(); }

  // ---- Rotation bookkeeping ----
  // A quarter turn by 90, 180 or 270 degrees.
  void NoteQuarterTurn(int32_t degrees);
  // A mirror: geometry changed, no angle.
  void NoteFlip() { geometryChanged_ = true; }
  // A rotation by any angle. Answers true when it starts a new sequence: the
  // caller then hands over the image it rotated with HoldRotateSource.
  bool NoteAngleRotation(int32_t angle);
  // The unrotated image every later rotation of the sequence redraws from.
  void HoldRotateSource(std::unique_ptr<Bitmap> source) { rotateSource_ = std::move(source); }
  const Bitmap* RotateSource() const { return rotateSource_.get(); }
  bool InRotationSequence() const { return rotateSourceHeld_; }

  // Sum of the rotations since the load (wrapping above 360), starting at -1
  // after a load, reduced by undo.
  int32_t TotalRotation() const { return totalRotation_; }
  int32_t LastRotation() const { return lastRotation_; }
  // A rotation or flip happened since the last push.
  bool GeometryChanged() const { return geometryChanged_; }

 private:
  void EndRotationSequence();

  bool submitsEdits_ = true;
  CUndoStore store_;
  uint64_t newestGeneration_ = 0;  // of the image copied into the newest entry; 0 for none
  std::array<UndoRecord, kSlots> records_{};
  int32_t top_ = 0;
  int32_t lastRotation_ = 0, totalRotation_ = 0;
  bool geometryChanged_ = false;
  std::unique_ptr<Bitmap> rotateSource_;
  bool rotateSourceHeld_ = false;
};

}  // namespace vellumark
