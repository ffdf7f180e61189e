// The rows an in-place effect is about to change, saved just before it
// changes them, so that a cancelled run can put the image back as it was.
#pragma once

#include <atomic>
#include <memory>

#include "raster/raster_image.h"

namespace vellumark {

class RowJournal {
 public:
  // Room for every row of `raster` (pages are only used as rows are saved).
  // False when it cannot be reserved.
  bool Reset(const CRasterImage& raster);
  // Saves row y unless it is saved already; distinct rows may be saved from
  // several threads at once.
  void Save(const CRasterImage& raster, int y);
  void SaveAll(const CRasterImage& raster);
  // Writes every saved row back.
  void Restore(CRasterImage& raster) const;

 private:
  CRasterImage copy_;
  std::unique_ptr<std::atomic<bool>[]> saved_;
};

}  // namespace vellumark
