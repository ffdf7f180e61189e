// RowJournal: saved rows of an in-place effect.
#include "raster/row_journal.h"

#include <cstring>
#include <new>

#include "platform/threads/parallel_rows.h"

namespace vellumark {

// Keeps a second raster of the same format plus one flag per row. Reset must succeed before Save,
// which copies a row only the first time, so a later call cannot replace the original with changed
// pixels. Restore copies back just the flagged rows, and does nothing when Reset failed.
bool RowJournal::Reset(const CRasterImage& raster) {
  copy_.Clear();
  saved_.reset();
  if (!raster.HasPixels()) return false;
  RasterDescriptor d;
  d.header = raster.GetHeader();
  d.masks[0] = raster.GetRedMask();
  d.masks[1] = raster.GetGreenMask();
  d.masks[2] = raster.GetBlueMask();
  if (!copy_.Create(d)) return false;
  saved_.reset(new (std::nothrow) std::atomic<bool>[size_t(raster.GetHeight())]);
  if (!saved_) {
    copy_.Clear();
    return false;
  }
  for (int y = 0; y < raster.GetHeight(); ++y) saved_[size_t(y)].store(false, std::memory_order_relaxed);
  return true;
}

void RowJournal::Save(const CRasterImage& raster, int y) {
  if (saved_[size_t(y)].load(std::memory_order_relaxed)) return;
  // The two strides can differ when the raster is a view. A negative view stride turns into a huge
  // size_t, so the minimum then falls to the copy's stride.
  const size_t bytes = std::min<size_t>(size_t(raster.GetStride()), size_t(copy_.GetStride()));
  std::memcpy(copy_.GetRow(y), raster.GetRow(y), bytes);
  saved_[size_t(y)].store(true, std::memory_order_relaxed);
}

void RowJournal::SaveAll(const CRasterImage& raster) {
  ParallelRows(raster.GetHeight(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) Save(raster, y);
  });
}

void RowJournal::Restore(CRasterImage& raster) const {
  if (!saved_) return;
  const size_t bytes = std::min<size_t>(size_t(raster.GetStride()), size_t(copy_.GetStride()));
  for (int y = 0; y < raster.GetHeight(); ++y)
    if (saved_[size_t(y)].load(std::memory_order_relaxed)) std::memcpy(raster.GetRow(y), copy_.GetRow(y), bytes);
}

}  // namespace vellumark
