// The effect driver and the intermediate effect bases.
#include "raster/image_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/threads/parallel_rows.h"
#include "raster/row_journal.h"
#include "raster/table_pass.h"

namespace vellumark {

// Runs an effect over a raster and supplies the shared machinery of the table, warp and kernel
// effects. A run asks the effect whether it takes the raster, lets it prepare, then visits rows or
// makes one whole-image call, and finishes only if nobody asked to stop. Preparing comes first
// because it builds what the row code reads: level tables, a snapshot of the source or windows of
// source rows. The same snapshot can double as the means of undoing a stopped run, so its pristine
// flag must stay truthful. Rows go to several threads only when the effect declares them
// independent, which a kernel effect decides while preparing.
CImageEffect::~CImageEffect() = default;

void CImageEffect::TakeSnapshot(const CRasterImage& raster) {
  Snapshot = std::make_unique<CRasterImage>();
  SnapshotPristine = true;
  if (ThreadBudget() <= 1 || !raster.HasPixels() || raster.GetBitCount() <= 8) {
    Snapshot->CopyFrom(raster);
    return;
  }
  // With several threads the copy, and the first touch of its fresh pages,
  // is split by rows.
  RasterDescriptor d;
  d.header = raster.GetHeader();
  d.masks[0] = raster.GetRedMask();
  d.masks[1] = raster.GetGreenMask();
  d.masks[2] = raster.GetBlueMask();
  // On failure Snapshot stays set but without pixels, the state RunEffect looks for after Prepare
  // to skip the effect.
  if (!Snapshot->Create(d)) return;
  // The two rasters may pad their rows differently, so only the bytes both rows have are copied.
  const size_t rowBytes = size_t(std::min(Snapshot->GetStride(), raster.GetStride()));
  ParallelRows(raster.GetHeight(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) std::memcpy(Snapshot->GetRow(y), raster.GetRow(y), rowBytes);
  });
  Snapshot->OriginX = raster.OriginX;
  Snapshot->OriginY = raster.OriginY;
}

void CImageEffect::TakeReadOnlySnapshot(const CRasterImage& raster) {
  const CRasterImage* p = Pristine;
  // A view reads row y at GetRow(0) + y * stride.
  const bool viewable = p && p->HasPixels() && p->GetWidth() == raster.GetWidth() &&
                        p->GetHeight() == raster.GetHeight() && p->GetBitCount() == raster.GetBitCount() &&
                        p->GetRedMask() == raster.GetRedMask() && p->GetGreenMask() == raster.GetGreenMask() &&
                        p->GetBlueMask() == raster.GetBlueMask() &&
                        (p->GetHeight() == 1 || p->GetRow(1) == p->GetRow(0) + p->GetStride());
  // Any difference in size, depth or masks falls back to a copy, as does a raster whose row 1 does
  // not follow row 0 at plus one stride, since a view could not address it.
  if (!viewable) return TakeSnapshot(raster);
  RasterDescriptor d;
  d.header = p->GetHeader();
  d.masks[0] = p->GetRedMask();
  d.masks[1] = p->GetGreenMask();
  d.masks[2] = p->GetBlueMask();
  Snapshot = std::make_unique<CRasterImage>();
  if (!Snapshot->View(d, p->GetRow(0), p->GetStride())) return TakeSnapshot(raster);
  // The origin comes from the raster being processed, not from Pristine, whose match was checked
  // on shape and masks only.
  Snapshot->OriginX = raster.OriginX;
  Snapshot->OriginY = raster.OriginY;
  SnapshotPristine = true;
}

void CImageEffect::ApplyRowByPixels(CRasterImage& raster, int y) {
  const int w = raster.GetWidth();
  for (int x = 0; x < w; ++x) ApplyToPixel(raster, x, y, raster.PixelAddress(x, y));
}

void CImageEffect::ApplyToRow(CRasterImage& raster, int y) { ApplyRowByPixels(raster, y); }

bool CRasterImage::RunEffect(CImageEffect& effect, ProgressSink* progress, RowJournal* journal) {
  // True means "not stopped", not "changed": a refused raster also answers true, with no Start
  // reported and no pixel touched.
  if (!effect.AcceptsImage(*this)) return true;
  effect.Prepare(*this);
  // An effect that took an untouched copy of a raster with pixels but holds
  // an empty one could not allocate it: without its source it leaves the
  // pixels as they are rather than reading what is not there.
  if (effect.Snapshot && !effect.Snapshot->HasPixels() && HasPixels()) return true;
  if (progress) progress->Start();
  // An untouched snapshot of the whole raster serves as the journal.
  const CRasterImage* before = effect.Snapshot.get();
  // The snapshot replaces the journal only when the caller passed one. With a null journal both
  // end up null, stop() restores nothing, and putting the pixels back is left to the caller.
  if (!journal || !effect.SnapshotPristine || !before || before->GetWidth() != GetWidth() ||
      before->GetHeight() != GetHeight() || before->GetBitCount() != GetBitCount())
    before = nullptr;
  if (before) journal = nullptr;
  auto stop = [&] {
    if (journal) journal->Restore(*this);
    if (before)
      for (int y = 0; y < GetHeight(); ++y)
        std::memcpy(GetRow(y), before->GetRow(y), size_t(std::min(GetStride(), before->GetStride())));
    return false;
  };
  // An effect that throws (out of memory half way) leaves the rows as they
  // were too, where they can be put back.
  try {
    const int mode = effect.IterationMode();
    if (mode == 0) {
      // A whole-image effect may write rows in any order, so all of them are saved before it
      // starts.
      if (journal) journal->SaveAll(*this);
      effect.ApplyToImage(*this, progress);
    } else if (mode == 1) {
      // Rows go to the call's threads when the effect allows it; one thread
      // visits them from the top, reporting after each.
      const ThreadBudgetScope threads(effect.RowsIndependent() ? ThreadBudget() : 1);
      const int h = GetHeight();
      const bool finished = ParallelRows(
          h,
          [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
              // The row must be saved before ApplyToRow overwrites it, or a stop would restore
              // changed pixels.
              if (journal) journal->Save(*this, y);
              effect.ApplyToRow(*this, y);
            }
          },
          [&](int done) {
            if (!progress) return true;
            // Widened to 64 bits so that 100 * done cannot overflow; 120 of 480 rows reports 25.
            progress->Report(static_cast<int>(100 * int64_t(done) / h));
            return !progress->Cancelled();
          });
      if (!finished) return stop();
    }
  } catch (...) {
    stop();
    throw;
  }
  // ApplyToImage returns nothing, so a stop during mode 0 is noticed here. Finish is then skipped,
  // because the pixels have been put back.
  if (progress && progress->Cancelled()) return stop();
  effect.Finish(*this);
  return true;
}

// Each stage fills an equal share of the percentage: stage 1 of 4 with 100 of 200 rows done
// reports 100 * (200 + 100) / 800 = 37. A stop already requested is noticed before any work of the
// stage begins.
bool RunStage(ProgressSink* progress, int stage, int stages, int count, const std::function<void(int, int)>& work) {
  if (!progress) return ParallelRows(count, work);
  if (progress->Cancelled()) return false;
  const int64_t total = int64_t(stages) * count;
  return ParallelRows(count, work, [&](int done) {
    progress->Report(static_cast<int>(100 * (int64_t(stage) * count + done) / total));
    return !progress->Cancelled();
  });
}

bool CTrueColorEffect::AcceptsImage(const CRasterImage& raster) {
  return raster.HasPixels() && raster.GetBitCount() >= 24;
}

CLookupEffect::CLookupEffect(int channels)
    : Red((channels & 1) != 0), Green((channels & 2) != 0), Blue((channels & 4) != 0) {}

// Evaluates MapLevel once per level, so the row loops make no virtual calls. MapLevel should
// answer 0 to 255, as the cast to bytes keeps only the low eight bits.
void CLookupEffect::Prepare(CRasterImage& raster) {
  for (int i = 0; i < 256; ++i) Table[i] = MapLevel(i);
  const bool selected[3] = {Blue, Green, Red};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) ChannelBytes[c][i] = static_cast<uint8_t>(selected[c] ? Table[i] : i);
}

// With all channels selected the three byte tables are equal, so the first serves every byte.
// Four-byte pixels are refused because their alpha would go through the table too; false sends
// ApplyToRow to its pixel loop.
bool CLookupEffect::MapRow(uint8_t* row, int width, int step) const {
  if (step != 3 || !(Red && Green && Blue)) return false;
  MapBytes(row, row, size_t(width) * 3, ChannelBytes[0]);
  return true;
}

auto CLookupEffect::PointFunction() const {
  // The captures are pointers into ChannelBytes, not copies of the tables, so the callable must
  // not outlive the effect.
  return [blue = ChannelBytes[0], green = ChannelBytes[1], red = ChannelBytes[2]](uint8_t* p) {
    const uint8_t b = blue[p[0]], g = green[p[1]], r = red[p[2]];
    p[0] = b, p[1] = g, p[2] = r;
  };
}
// Has to follow the definition of PointFunction, whose return type is deduced from its body.
template class CPointEffect<CLookupEffect>;

bool CWarpEffect::AcceptsImage(const CRasterImage& raster) {
  return raster.HasPixels() && raster.GetBitCount() >= 24 && raster.GetWidth() > 1 && raster.GetHeight() > 1;
}

// Source positions may lie anywhere, including in rows already written, so sampling needs the
// pixels as they were.
void CWarpEffect::Prepare(CRasterImage& raster) { TakeSnapshot(raster); }

void CWarpEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  double sx, sy;
  // A false answer leaves the destination pixel with the value it already has.
  if (!MapToSource(x, y, sx, sy)) return;
  SampleInto(sx, sy, pixel);
}

void CWarpEffect::SampleInto(double sx, double sy, uint8_t* pixel) const {
  // Keeps the conversion to long, and the + 1 for the right and lower neighbours, in range even
  // where long has 32 bits.
  constexpr double kLimit = 2147483392.0;
  sx = std::clamp(sx, -kLimit, kLimit);
  sy = std::clamp(sy, -kLimit, kLimit);
  // Subtracting 1 before truncating rounds negatives down: -0.25 gives -1 with fraction 0.75. A
  // whole negative such as -2 gives -3 with fraction 1, which puts all the weight on -2 again.
  const long x0 = sx >= 0 ? static_cast<long>(sx) : static_cast<long>(sx - 1);
  const long y0 = sy >= 0 ? static_cast<long>(sy) : static_cast<long>(sy - 1);
  const double fx = sx - x0, fy = sy - y0;

  const CRasterImage& s = *Snapshot;
  const int w = s.GetWidth(), h = s.GetHeight(), bpp = s.GetBitCount() / 8;
  // Beyond the edge lies transparent white: a 24-bit raster blends towards white there, a 32-bit
  // one towards transparency.
  static const uint8_t kOutside[4] = {255, 255, 255, 0};
  auto fetch = [&](long px, long py) -> const uint8_t* {
    if (px < 0 || py < 0 || px >= w || py >= h) return kOutside;
    return s.PixelAddress(static_cast<int>(px), static_cast<int>(py));
  };
  const uint8_t* p00 = fetch(x0, y0);
  const uint8_t* p10 = fetch(x0 + 1, y0);
  const uint8_t* p01 = fetch(x0, y0 + 1);
  const uint8_t* p11 = fetch(x0 + 1, y0 + 1);
  // Outside pixels read as 4 bytes even on a 24-bit raster; compare what the
  // raster holds.
  const int compared = bpp == 4 ? 4 : 3;
  uint8_t result[4] = {255, 255, 255, 255};
  const bool allEqual = std::memcmp(p00, p10, compared) == 0 && std::memcmp(p00, p01, compared) == 0 &&
                        std::memcmp(p00, p11, compared) == 0;
  // Equal neighbours or a position practically on a pixel need no blending, and copying avoids
  // losing a level to truncation.
  if (allEqual || (fx < 1.1920929e-7 && fy < 1.1920929e-7)) {
    std::memcpy(result, p00, compared);
  } else if (bpp == 4 && !(p00[3] == 255 && p10[3] == 255 && p01[3] == 255 && p11[3] == 255)) {
    // Colours are weighted by alpha so that transparent neighbours lend no colour. Halfway between
    // an opaque 100 and an outside pixel, alpha is 127 and the colour 12750 / 127 = 100, not a mix
    // with white.
    const double aTop = fx * (p10[3] - p00[3]) + p00[3];
    const double aBottom = fx * (p11[3] - p01[3]) + p01[3];
    const int a = static_cast<int>(aTop + fy * (aBottom - aTop));
    // Avoids dividing by a zero alpha; the colour stays at the white set above.
    if (a == 0) {
      result[3] = 0;
    } else {
      for (int c = 0; c < 3; ++c) {
        const double c00 = p00[c] * p00[3], c10 = p10[c] * p10[3], c01 = p01[c] * p01[3], c11 = p11[c] * p11[3];
        const double top = fx * (c10 - c00) + c00;
        const double bottom = fx * (c11 - c01) + c01;
        // The weighted sum is truncated before the division by the
        // truncated alpha, so the quotient can pass 255 (a = 1.9 becomes 1).
        result[c] = static_cast<uint8_t>(std::min(static_cast<int>(top + fy * (bottom - top)) / a, 255));
      }
      result[3] = static_cast<uint8_t>(a);
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      const double top = fx * (p10[c] - p00[c]) + p00[c];
      const double bottom = fx * (p11[c] - p01[c]) + p01[c];
      result[c] = static_cast<uint8_t>(static_cast<int>(top + fy * (bottom - top)));
    }
  }
  std::memcpy(pixel, result, bpp);
}

// Kernel is released with delete[], so a deriving class must allocate it with new[] and not free
// it itself.
CKernelEffect::~CKernelEffect() { delete[] Kernel; }

void CKernelEffect::Prepare(CRasterImage& raster) {
  // Clears what an earlier run left behind, so the same effect object can be prepared again for
  // another raster.
  Windows.clear();
  WindowRows.clear();
  WindowRow = -1;
  BordersReady = false;
  if (Kernel == nullptr || KernelSize <= 0) return;
  const int threads = ThreadBudget();
  if (threads > 1) {
    // The rows of other threads change under a window: read an untouched
    // snapshot (which also puts the image back after a stop).
    TakeReadOnlySnapshot(raster);
    bool ready = Snapshot->HasPixels();
    if (ready) {
      Windows.resize(size_t(threads));
      for (auto& w : Windows) ready = ready && w.Reset(*Snapshot, KernelSize / 2);
    }
    if (ready) {
      // No row is numbered -1, so a thread's first ApplyToPixel always moves its window.
      WindowRows.assign(size_t(threads), -1);
      BordersReady = true;
      return;
    }
    // Falls back to the single window. Empty Windows makes RowsIndependent false, which keeps the
    // run on one thread, and the snapshot must go because RunEffect skips an effect that holds an
    // empty one.
    Windows.clear();
    Snapshot.reset();
    SnapshotPristine = false;
  }
  // Without its rows (they could not be allocated) the kernel leaves the pixels.
  BordersReady = Window.Reset(raster, KernelSize / 2);
}

const SourceRowWindow<uint8_t, 3>& CKernelEffect::CurrentWindow() const {
  return Windows.empty() ? Window : Windows[size_t(ParallelWorkerIndex())];
}

// Window rows hold three bytes per pixel whatever the raster's depth; alpha is dropped here, and
// ApplyToPixel leaves it unchanged in the raster.
void CKernelEffect::AdvanceWindow(const CRasterImage& raster, int y) {
  const int bpp = raster.GetBitCount() / 8;
  auto convert = [bpp](const uint8_t* s, uint8_t* out, int width) {
    if (bpp == 3) {
      std::memcpy(out, s, 3 * size_t(width));
      return;
    }
    for (int x = 0; x < width; ++x, s += bpp, out += 3) {
      out[0] = s[0];
      out[1] = s[1];
      out[2] = s[2];
    }
  };
  if (Windows.empty()) {
    // This window reads the raster being overwritten, so it has to take in source rows before they
    // are written, which is why rows must come from the top in order.
    Window.Advance(raster, y, convert);
    WindowRow = y;
  } else {
    const size_t thread = size_t(ParallelWorkerIndex());
    // Reads Snapshot rather than the raster, whose rows other threads may be changing.
    Windows[thread].Advance(*Snapshot, y, convert);
    WindowRows[thread] = y;
  }
}

void CKernelEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* p) {
  if (!BordersReady) return;
  const int row = Windows.empty() ? WindowRow : WindowRows[size_t(ParallelWorkerIndex())];
  if (y != row) AdvanceWindow(raster, y);
  const SourceRowWindow<uint8_t, 3>& window = CurrentWindow();
  int sum[3] = {0, 0, 0};
  const int32_t* weight = Kernel;
  for (int r = 0; r < KernelSize; ++r) {
    const uint8_t* s = window.Row(r) + 3 * size_t(x);
    for (int c = 0; c < KernelSize; ++c, s += 3, ++weight) {
      sum[0] += *weight * s[0];
      sum[1] += *weight * s[1];
      sum[2] += *weight * s[2];
    }
  }
  // Integer division truncates towards zero before Bias is added: a sum of -5 with Divisor 2 and
  // Bias 128 gives 126. Divisor must not be zero.
  for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::clamp(sum[i] / Divisor + Bias, 0, 255));
}

void CKernelEffect::ApplyToRow(CRasterImage& raster, int y) {
  if (!BordersReady) return;
  AdvanceWindow(raster, y);
  const int step = raster.GetBitCount() / 8, w = raster.GetWidth();
  uint8_t* p = raster.GetRow(y);
  // The qualified call bypasses virtual dispatch, so an ApplyToPixel overridden in a deriving
  // class is not reached from here. The window is already at row y, so no pixel moves it again.
  for (int x = 0; x < w; ++x, p += step) CKernelEffect::ApplyToPixel(raster, x, y, p);
}

}  // namespace vellumark
