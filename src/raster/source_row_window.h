// The unmodified source rows around the row an effect is writing, for
// neighbourhood effects that work in place from the top down.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "raster/raster_image.h"

namespace vellumark {

// Rows y - m .. y + m of the source around row y (rows past an edge repeat
// the edge row), each with m repeated edge values on both sides. It holds
// 2m + 1 rows instead of a bordered copy of the whole image: row y + m is
// copied just before row y is written, so rows above it may already hold
// results. `Cell` is what one pixel becomes (bytes of the pixel, a grey
// level, ...) and `Convert(const uint8_t* sourceRow, Cell* out, int width)`
// fills one row of cells from one raster row.
template <typename Cell, int CellsPerPixel = 1>
class SourceRowWindow {
 public:
  // False when the rows cannot be allocated.
  bool Reset(const CRasterImage& raster, int margin) {
    margin_ = margin;
    width_ = raster.GetWidth();
    height_ = raster.GetHeight();
    next_ = 0;
    const size_t rowCells = (size_t(width_) + 2 * size_t(margin)) * CellsPerPixel;
    try {
      storage_.assign(rowCells * (2 * size_t(margin) + 1), Cell{});
      rows_.assign(2 * size_t(margin) + 1, nullptr);
    } catch (const std::bad_alloc&) {
      storage_.clear();
      rows_.clear();
      return false;
    }
    for (size_t r = 0; r < rows_.size(); ++r) rows_[r] = storage_.data() + r * rowCells;
    return true;
  }

  // Moves the window to row y; rows must be visited from 0 in order.
  template <typename Convert>
  void Advance(const CRasterImage& raster, int y, Convert&& convert) {
    if (y == 0 || y != next_) {
      for (int r = 0; r <= 2 * margin_; ++r) Load(raster, y - margin_ + r, rows_[size_t(r)], convert);
    } else {
      Cell* recycled = rows_.front();
      rows_.erase(rows_.begin());
      rows_.push_back(recycled);
      Load(raster, y + margin_, recycled, convert);
    }
    next_ = y + 1;
  }

  // Row r of the window (0 is y - m), at the first left margin cell: source
  // pixel x is at Row(r) + (x + m) * CellsPerPixel.
  const Cell* Row(int r) const { return rows_[size_t(r)]; }

 private:
  template <typename Convert>
  void Load(const CRasterImage& raster, int sourceY, Cell* row, Convert& convert) {
    sourceY = sourceY < 0 ? 0 : (sourceY >= height_ ? height_ - 1 : sourceY);
    Cell* body = row + size_t(margin_) * CellsPerPixel;
    convert(raster.GetRow(sourceY), body, width_);
    for (int i = 0; i < margin_; ++i) {
      std::memcpy(row + size_t(i) * CellsPerPixel, body, sizeof(Cell) * CellsPerPixel);
      std::memcpy(body + (size_t(width_) + i) * CellsPerPixel, body + (size_t(width_) - 1) * CellsPerPixel,
                  sizeof(Cell) * CellsPerPixel);
    }
  }

  std::vector<Cell> storage_;
  std::vector<Cell*> rows_;
  int margin_ = 0, width_ = 0, height_ = 0, next_ = 0;
};

}  // namespace vellumark
