// The undo history: entries pushed after edits, stepping back, and the
// rotation bookkeeping recorded with them.
#include "history/history.h"

#include <algorithm>
#include <utility>

namespace vellumark {

namespace {
// Adds a rotation to the accumulated angle; a sum above 360 wraps, a sum of
// exactly 360 stays.
int32_t AddRotation(int32_t total, int32_t degrees) {
  const int32_t sum = total + degrees;
  return sum > 360 ? sum - 360 : sum;
}
}  // namespace

void CUndoStore::Store(int slot, const Bitmap& image) {
  BitmapSnapshot& target = slots_.at(slot);
  target = BitmapSnapshot::TakeRaw(image);
  // The copy below the new one is its previous version.
  const BitmapSnapshot* newer = target.IsEmpty() ? nullptr : &target;
  for (int i = 0; i < kSlots; ++i) {
    if (i == slot || !slots_[i].IsRawAndIdle()) continue;
    WaitForCompressionsBelow(kMaxCompressions);
    slots_[i].CompressInBackground(i + 1 == slot ? newer : nullptr);
  }
}

void CUndoStore::WaitForCompressionsBelow(int count) {
  // Slots are in order of age: the oldest running compression is waited
  // for first.
  for (BitmapSnapshot& s : slots_) {
    int running = 0;
    for (const BitmapSnapshot& t : slots_) running += t.IsCompressing();
    if (running < count) return;
    if (s.IsCompressing()) s.Settle();
  }
}

std::unique_ptr<Bitmap> CUndoStore::Restore(int slot) const {
  const BitmapSnapshot* above = slot + 1 < kSlots ? &slots_[slot + 1] : nullptr;
  return slots_.at(slot).Restore(above);
}

std::unique_ptr<Bitmap> CUndoStore::StepDown(int top) {
  // A copy still being compressed is about to be needed raw: its rows are
  // taken back as they are instead of being compressed and unpacked again.
  slots_.at(top - 1).StopCompressing();
  std::unique_ptr<Bitmap> image = Restore(top - 1);
  slots_.at(top - 1) = image ? BitmapSnapshot::TakeRaw(*image) : BitmapSnapshot();
  Release(top);
  return image;
}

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

void CHistory::EndRotationSequence() {
  rotateSourceHeld_ = false;
  totalRotation_ = -1;
}

void CHistory::Start(const Bitmap* image) {
  top_ = 0;
  const int32_t w = image ? image->GetWidth() : 0, h = image ? image->GetHeight() : 0;
  if (image)
    store_.Store(0, *image);
  else
    store_.Release(0);
  newestGeneration_ = image && store_.Holds(0) ? image->Generation() : 0;
  records_[0] = UndoRecord{w, h, w, h, 0};
  EndRotationSequence();
}

void CHistory::Clear() {
  store_.ReleaseAll();
  newestGeneration_ = 0;
  top_ = 0;
  records_[0] = UndoRecord{};
  EndRotationSequence();
}

void CHistory::Push(const Bitmap& image) {
  if (top_ >= kSlots - 1) {
    // All slots in use: the oldest entry (the loaded image) goes.
    store_.DropOldest();
    std::move(records_.begin() + 1, records_.end(), records_.begin());
    records_.back() = UndoRecord{};
    top_ = kSlots - 2;
  }
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  ++top_;
  store_.Store(top_, image);
  newestGeneration_ = store_.Holds(top_) ? image.Generation() : 0;
  UndoRecord& record = records_[top_];
  if (!geometryChanged_) {
    record = UndoRecord{w, h, w, h, 0};
  } else {
    const UndoRecord& previous = records_[top_ - 1];
    record = UndoRecord{previous.BaseWidth, previous.BaseHeight, w, h, lastRotation_};
    geometryChanged_ = false;
  }
}

std::optional<CHistory::Step> CHistory::StepBack() {
  if (top_ == 0) return std::nullopt;
  const int32_t angle = records_[top_].Angle;
  std::unique_ptr<Bitmap> image = store_.StepDown(top_);
  --top_;
  newestGeneration_ = 0;
  totalRotation_ -= angle;
  return Step{std::move(image), records_[top_].Width, records_[top_].Height};
}

bool CHistory::HoldsNewestCopyOf(const Bitmap& image) const {
  return newestGeneration_ != 0 && store_.Holds(top_) && image.Generation() == newestGeneration_;
}

void CHistory::NoteQuarterTurn(int32_t degrees) {
  lastRotation_ = degrees;
  totalRotation_ = AddRotation(totalRotation_, degrees);
  geometryChanged_ = true;
}

bool CHistory::NoteAngleRotation(int32_t angle) {
  geometryChanged_ = true;
  lastRotation_ = angle;
  if (!rotateSourceHeld_) {
    rotateSourceHeld_ = true;
    totalRotation_ = angle;
    return true;
  }
  totalRotation_ = AddRotation(totalRotation_, angle);
  return false;
}

}  // namespace vellumark
