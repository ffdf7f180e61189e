// The undo history: pushing a copy after each edit, stepping back, and the
// store that holds the copies compressed in memory.
#include "document/undo.h"

#include <algorithm>
#include <utility>

#include "control/dispatch_binding.h"

namespace vellumark {

void CUndoStore::ReleaseAll() {
  for (BitmapSnapshot& s : slots_) s = BitmapSnapshot();
}

void CUndoStore::DropOldest() {
  std::move(slots_.begin() + 1, slots_.end(), slots_.begin());
  slots_.back() = BitmapSnapshot();
}

size_t CUndoStore::HeldBytes() const {
  size_t total = 0;
  for (const BitmapSnapshot& s : slots_) total += s.CompressedSize();
  return total;
}

void CVellumarkCtrl::PushUndo() {
  if (!CurrentImage) return;
  if (UndoTop >= kUndoSlots - 1) {
    // All slots in use: the oldest entry (the loaded image) goes.
    UndoImages.DropOldest();
    std::move(UndoRecords.begin() + 1, UndoRecords.end(), UndoRecords.begin());
    UndoRecords.back() = UndoRecord{};
    UndoTop = kUndoSlots - 2;
  }
  const int32_t w = CurrentImage->GetWidth(), h = CurrentImage->GetHeight();
  ++UndoTop;
  UndoImages.Store(UndoTop, *CurrentImage);
  UndoRecord& record = UndoRecords[UndoTop];
  if (!GeometryChanged) {
    record = UndoRecord{w, h, w, h, 0};
  } else {
    const UndoRecord& previous = UndoRecords[UndoTop - 1];
    record = UndoRecord{previous.BaseWidth, previous.BaseHeight, w, h, LastRotation};
    GeometryChanged = false;
  }
}

void CVellumarkCtrl::Undo() {
  if (!CurrentImage || UndoTop == 0) return;
  const int32_t angle = UndoRecords[UndoTop].Angle;
  UndoImages.Release(UndoTop);
  --UndoTop;
  TotalRotation -= angle;
  DisplayWidth = UndoRecords[UndoTop].Width;
  DisplayHeight = UndoRecords[UndoTop].Height;
  CurrentImage = UndoImages.Restore(UndoTop);
  UpdateScrollBars();
  Repaint();
}

int32_t CVellumarkCtrl::GetUndo() { return UndoTop; }

void CVellumarkCtrl::ReleaseUndoImages() { UndoImages.ReleaseAll(); }

void CVellumarkCtrl::StartUndoHistory() {
  UndoTop = 0;
  const int32_t w = CurrentImage ? CurrentImage->GetWidth() : 0;
  const int32_t h = CurrentImage ? CurrentImage->GetHeight() : 0;
  if (CurrentImage) UndoImages.Store(0, *CurrentImage);
  else UndoImages.Release(0);
  UndoRecords[0] = UndoRecord{w, h, w, h, 0};
}

void RegisterUndoMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Undo);
  VELLUMARK_BIND_METHOD(b, GetUndo);
}

}  // namespace vellumark
