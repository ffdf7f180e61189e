// Neighbourhood filters: Sharp, EdgeDetect, Emboss, MedianFilter, OilPaint
// and Noisy.
#include "effects/neighbourhood.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "control/dispatch_binding.h"
#include "effects/neighbourhood_rows.h"
#include "effects/random_seed.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// The 8-bit grey copy of a 24- or 32-bit raster, Y per pixel, made on the
// call's threads; empty when it cannot be allocated.
void MakeGreyCopy(const CRasterImage& colour, CRasterImage& grey) {
  grey.Clear();
  if (!colour.HasPixels()) return;
  RasterDescriptor d;
  d.header.biWidth = colour.GetWidth();
  d.header.biHeight = colour.GetHeight();
  d.header.biBitCount = 8;
  if (!grey.Create(d)) return;
  const int w = colour.GetWidth(), step = colour.GetBitCount() / 8;
  ParallelRows(colour.GetHeight(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) GreyBytes(colour.GetRow(y), step, w, grey.GetRow(y));
  });
}

// Row y of a 3 x 3 kernel of -1 around a centre of centreWeight - 1 over
// the window of source rows at y: straight into the row of a 24-bit raster,
// through `scratch` into a 32-bit one (whose alpha stays).
void CentreMinusBoxInto(const SourceRowWindow<uint8_t, 3>& window, const CentreMinusBox& kernel, CRasterImage& raster,
                        int y, std::vector<uint8_t>& scratch) {
  const int w = raster.GetWidth();
  const size_t bytes = 3 * size_t(w);
  uint8_t* row = raster.GetRow(y);
  if (raster.GetBitCount() == 24) {
    kernel.Row(window.Row(0), window.Row(1), window.Row(2), bytes, row);
    return;
  }
  scratch.resize(bytes);
  kernel.Row(window.Row(0), window.Row(1), window.Row(2), bytes, scratch.data());
  const int step = raster.GetBitCount() / 8;
  for (int x = 0; x < w; ++x) std::memcpy(row + size_t(x) * step, scratch.data() + 3 * size_t(x), 3);
}

}  // namespace

// ---- Sharp ----

CSharpEffect::CSharpEffect(int value) {
  KernelSize = 3;
  Kernel = new int32_t[9];
  std::fill(Kernel, Kernel + 9, -1);
  Kernel[4] = value + 8;
  Divisor = std::max(value, 1);
}

void CSharpEffect::Prepare(CRasterImage& raster) {
  CKernelEffect::Prepare(raster);
  rows_.emplace(Kernel[4] + 1, Divisor);
  scratch_.assign(size_t(ThreadBudget()), {});
}

void CSharpEffect::ApplyToRow(CRasterImage& raster, int y) {
  if (!BordersReady) return;
  AdvanceWindow(raster, y);
  CentreMinusBoxInto(CurrentWindow(), *rows_, raster, y, scratch_[size_t(ParallelWorkerIndex())]);
}

// ---- EdgeDetect ----

CEdgeDetectEffect::CEdgeDetectEffect(int halfSize) {
  const int64_t side = 2 * int64_t(halfSize) + 1;
  if (side * side * int64_t(sizeof(int32_t)) > int64_t(kMaxKernelBytes)) return;
  Kernel = new (std::nothrow) int32_t[size_t(side * side)];
  if (Kernel == nullptr) return;
  KernelSize = static_cast<int>(side);
  std::fill(Kernel, Kernel + side * side, -1);
  Kernel[side * side / 2] = static_cast<int32_t>(side * side - 1);
}

bool CEdgeDetectEffect::AcceptsImage(const CRasterImage& raster) {
  return Kernel != nullptr && CKernelEffect::AcceptsImage(raster);
}

void CEdgeDetectEffect::Prepare(CRasterImage& raster) {
  if (KernelSize == 3) {
    // The 3 x 3 kernel is Sharp's with a centre of 8: its row over the
    // base's window of rows.
    CKernelEffect::Prepare(raster);
    rows_.emplace(9, 1);
    scratch_.assign(size_t(ThreadBudget()), {});
    return;
  }
  // Running column sums read every row of the window at once: a bordered
  // copy of the image rather than the base's window of rows.
  TakeSnapshot(raster);
  const int m = KernelSize / 2;
  Snapshot->ExtendBorders(true, m, m, m, m);
  // A snapshot whose margins could not be allocated leaves the image as it is.
  if (Snapshot->GetWidth() != raster.GetWidth() + KernelSize - 1) Snapshot->Clear();
  columns_.assign(size_t(ThreadBudget()), ColumnSums{});
}

void CEdgeDetectEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  if (KernelSize == 3) return CKernelEffect::ApplyToPixel(raster, x, y, pixel);
  if (!Snapshot || !Snapshot->HasPixels()) return;
  const int k = KernelSize, m = k / 2, bpp = Snapshot->GetBitCount() / 8;
  int64_t box[3] = {0, 0, 0};
  for (int r = 0; r < k; ++r) {
    const uint8_t* s = Snapshot->PixelAddress(x, y + r);
    for (int c = 0; c < k; ++c, s += bpp)
      for (int i = 0; i < 3; ++i) box[i] += s[i];
  }
  const uint8_t* centre = Snapshot->PixelAddress(x + m, y + m);
  for (int i = 0; i < 3; ++i) pixel[i] = ClampByte(int64_t(k) * k * centre[i] - box[i]);
}

const std::vector<int64_t>& CEdgeDetectEffect::SumColumns(int y) {
  const CRasterImage& s = *Snapshot;
  const int width = s.GetWidth(), bpp = s.GetBitCount() / 8;
  ColumnSums& mine = columns_[size_t(ParallelWorkerIndex())];
  std::vector<int64_t>& sums = mine.sums;
  auto addRow = [&](int row, int sign) {
    const uint8_t* p = s.GetRow(row);
    for (int x = 0; x < width; ++x, p += bpp)
      for (int c = 0; c < 3; ++c) sums[3 * size_t(x) + c] += sign * p[c];
  };
  if (mine.row >= 0 && y == mine.row + 1) {
    addRow(y - 1, -1);
    addRow(y + KernelSize - 1, +1);
  } else {
    sums.assign(3 * size_t(width), 0);
    for (int r = 0; r < KernelSize; ++r) addRow(y + r, +1);
  }
  mine.row = y;
  return sums;
}

void CEdgeDetectEffect::ApplyToRow(CRasterImage& raster, int y) {
  if (KernelSize == 3) {
    if (!BordersReady) return;
    AdvanceWindow(raster, y);
    CentreMinusBoxInto(CurrentWindow(), *rows_, raster, y, scratch_[size_t(ParallelWorkerIndex())]);
    return;
  }
  if (!Snapshot || !Snapshot->HasPixels()) return;
  const std::vector<int64_t>& sums = SumColumns(y);
  const int k = KernelSize, m = k / 2, w = raster.GetWidth();
  const int step = raster.GetBitCount() / 8, sstep = Snapshot->GetBitCount() / 8;
  const int64_t area = int64_t(k) * k;
  int64_t box[3] = {0, 0, 0};
  for (int c = 0; c < k; ++c)
    for (int i = 0; i < 3; ++i) box[i] += sums[3 * size_t(c) + i];
  const uint8_t* centre = Snapshot->PixelAddress(m, y + m);
  uint8_t* p = raster.GetRow(y);
  for (int x = 0; x < w; ++x, p += step, centre += sstep) {
    // Every weight is -1 except the centre's area - 1: the sum is
    // area * centre - box.
    for (int i = 0; i < 3; ++i) p[i] = ClampByte(area * centre[i] - box[i]);
    if (x + 1 == w) break;
    for (int i = 0; i < 3; ++i) box[i] += sums[3 * (size_t(x) + k) + i] - sums[3 * size_t(x) + i];
  }
}

// ---- Emboss ----

CEmbossEffect::CEmbossEffect(int angleDegrees) : Angle(angleDegrees) {
  const double a = Angle * 0.017453292519943295;
  const double w[9] = {std::cos(a + 0.7853981633974483),
                       std::cos(a + 1.5707963267948966),
                       std::cos(a + 2.356194490192345),
                       std::cos(a),
                       0.0,
                       std::cos(a + 3.141592653589793),
                       std::cos(a - 0.7853981633974483),
                       std::cos(a - 1.5707963267948966),
                       std::cos(a - 2.356194490192345)};
  std::copy(w, w + 9, Weights);
}

void CEmbossEffect::Prepare(CRasterImage& raster) {
  const int threads = ThreadBudget();
  GreyCopy.reset();
  Snapshot.reset();
  SnapshotPristine = false;
  if (threads > 1) {
    // The rows of other threads change under a window: each thread reads the
    // untouched image instead. Where the caller holds it, as a view of it
    // (nothing copied; it also puts the image back after a stop); else as
    // grey levels, copied once for all threads.
    if (Pristine) {
      TakeReadOnlySnapshot(raster);
      if (!Snapshot->HasPixels()) {
        Snapshot.reset();
        SnapshotPristine = false;
      }
    } else {
      GreyCopy = std::make_unique<CRasterImage>();
      MakeGreyCopy(raster, *GreyCopy);
      if (!GreyCopy->HasPixels()) GreyCopy.reset();
    }
  }
  GreyRows.resize(GreyCopy || Snapshot ? size_t(threads) : 1);
  GreyRow.assign(GreyRows.size(), -1);
  Ready = true;
  for (auto& rows : GreyRows) Ready = Ready && rows.Reset(raster, 1);
  try {
    Levels.assign(GreyRows.size(), std::vector<uint8_t>(size_t(raster.GetWidth())));
  } catch (const std::bad_alloc&) {
    Levels.clear();
    Ready = false;
  }
}

const SourceRowWindow<double>& CEmbossEffect::AdvanceTo(const CRasterImage& raster, int y) {
  const size_t thread = GreyRows.size() > 1 ? size_t(ParallelWorkerIndex()) : 0;
  if (GreyRow[thread] == y) return GreyRows[thread];
  if (GreyCopy) {
    GreyRows[thread].Advance(*GreyCopy, y,
                             [](const uint8_t* g, double* out, int width) { WidenLevels(g, width, out); });
  } else {
    const CRasterImage& source = Snapshot ? *Snapshot : raster;
    const int step = source.GetBitCount() / 8;
    GreyRows[thread].Advance(source, y,
                             [step](const uint8_t* s, double* out, int width) { GreyLevels(s, step, width, out); });
  }
  GreyRow[thread] = y;
  return GreyRows[thread];
}

void CEmbossEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  if (!Ready) return;
  pixel[0] = pixel[1] = pixel[2] = Relief(AdvanceTo(raster, y), x);
}

// The weighted sum in the same order as a plain 3 x 3 loop (row by row), so
// the doubles round identically; each grey is computed (and made a double)
// once per row.
uint8_t CEmbossEffect::Relief(const SourceRowWindow<double>& rows, int x) const {
  double sum = 0.0;
  for (int r = 0; r < 3; ++r) {
    const double* g = rows.Row(r) + x;
    for (int c = 0; c < 3; ++c) sum += Weights[3 * r + c] * g[c];
  }
  return ClampByte(static_cast<int64_t>(sum) + 128);
}

void CEmbossEffect::ApplyToRow(CRasterImage& raster, int y) {
  if (!Ready) return;
  const SourceRowWindow<double>& rows = AdvanceTo(raster, y);
  std::vector<uint8_t>& levels = Levels[Levels.size() > 1 ? size_t(ParallelWorkerIndex()) : 0];
  const int w = raster.GetWidth();
  ReliefLevels(rows.Row(0), rows.Row(1), rows.Row(2), w, Weights, levels.data());
  SpreadGreyLevels(levels.data(), w, raster.GetRow(y), raster.GetBitCount() / 8);
}

// ---- MedianFilter ----
//
// The window reads the image with its edges replicated. Instead of an
// extended copy (which for a window far larger than the image would be far
// larger than the image), the window is a span of distinct rows and columns
// whose first and last entries count once for every replicated pixel they
// stand for. Memory stays at the image's size, and the work per pixel at
// the window side or the image side, whichever is smaller.

namespace {
// The distinct image rows (or columns) under a window of `n` starting at
// `start` (image coordinates, may be negative), over an image of `size`.
struct WindowSpan {
  int lo = 0, hi = 0;
  uint32_t weightLo = 1, weightHi = 1;  // replicated entries the edge rows stand for
  WindowSpan(int64_t start, int n, int size) {
    const int64_t end = start + n - 1;
    lo = static_cast<int>(std::max<int64_t>(start, 0));
    hi = static_cast<int>(std::min<int64_t>(end, size - 1));
    weightLo = static_cast<uint32_t>(lo - start + 1);
    weightHi = static_cast<uint32_t>(end - hi + 1);
    if (lo == hi) weightLo = weightHi = static_cast<uint32_t>(n);
  }
  uint32_t Weight(int i) const { return i == lo ? weightLo : i == hi ? weightHi : 1u; }
};

int ClampTo(int64_t v, int size) { return static_cast<int>(std::clamp<int64_t>(v, 0, size - 1)); }

// The grey level at position `rank` (0-based) of the sorted window.
int LevelAtRank(const uint32_t* histogram, int64_t rank) {
  int64_t below = 0;
  int level = 0;
  while (below + histogram[level] <= rank) below += histogram[level++];
  return level;
}
}  // namespace

CMedianFilterEffect::CMedianFilterEffect(int windowSize) : WindowSize(std::max(windowSize, 2)) {}

void CMedianFilterEffect::Prepare(CRasterImage& raster) {
  if (WindowSize == 3) {
    // Windows of three source rows instead of copies of the image: over the
    // raster itself with one thread (each row is read before it is
    // written), over an untouched snapshot with several.
    const int threads = ThreadBudget();
    ready3x3_ = false;
    if (threads > 1) {
      TakeReadOnlySnapshot(raster);
      if (!Snapshot->HasPixels()) return;
    }
    const CRasterImage& source = Snapshot ? *Snapshot : raster;
    windows3x3_.resize(size_t(threads));
    ready3x3_ = true;
    for (Window3x3& w : windows3x3_) ready3x3_ = ready3x3_ && w.colours.Reset(source, 1) && w.greys.Reset(source, 1);
    return;
  }
  TakeSnapshot(raster);
  GreyCopy = std::make_unique<CRasterImage>();
  MakeGreyCopy(*Snapshot, *GreyCopy);
  rowStarts_.assign(size_t(ThreadBudget()), RowStart{});
}

bool CMedianFilterEffect::Ready() const {
  if (WindowSize == 3) return ready3x3_;
  return Snapshot && Snapshot->HasPixels() && GreyCopy->HasPixels();
}

void CMedianFilterEffect::TakeColour(int x, int y, int median, uint8_t* pixel) const {
  const int w = GreyCopy->GetWidth(), h = GreyCopy->GetHeight(), half = WindowSize / 2;
  const WindowSpan rows(int64_t(y) - half, WindowSize, h), cols(int64_t(x) - half, WindowSize, w);
  // Replicated rows and columns repeat their edge, so the first match in
  // the window's row-major order is the first among the distinct ones.
  for (int i = rows.lo; i <= rows.hi; ++i) {
    const uint8_t* g = GreyCopy->GetRow(i) + cols.lo;
    const auto* hit = static_cast<const uint8_t*>(std::memchr(g, median, size_t(cols.hi - cols.lo + 1)));
    if (hit == nullptr) continue;
    std::memcpy(pixel, Snapshot->PixelAddress(cols.lo + int(hit - g), i), 3);
    return;
  }
}

void CMedianFilterEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  if (!Ready()) return;
  if (WindowSize == 3) {
    const Window3x3& w = Advance3x3(raster, y);
    uint8_t greys[9], sorted[9];
    for (int p = 0; p < 9; ++p) greys[p] = w.greys.Row(p / 3)[x + p % 3];
    std::copy(greys, greys + 9, sorted);
    std::nth_element(sorted, sorted + 4, sorted + 9);
    const int at = int(std::find(greys, greys + 9, sorted[4]) - greys);
    std::memcpy(pixel, w.colours.Row(at / 3) + 3 * size_t(x + at % 3), 3);
    return;
  }
  const int w = GreyCopy->GetWidth(), h = GreyCopy->GetHeight(), half = WindowSize / 2;
  const WindowSpan rows(int64_t(y) - half, WindowSize, h), cols(int64_t(x) - half, WindowSize, w);
  uint32_t histogram[256] = {};
  for (int i = rows.lo; i <= rows.hi; ++i) {
    const uint8_t* g = GreyCopy->GetRow(i);
    const uint32_t wr = rows.Weight(i);
    for (int j = cols.lo; j <= cols.hi; ++j) histogram[g[j]] += wr * cols.Weight(j);
  }
  TakeColour(x, y, LevelAtRank(histogram, int64_t(WindowSize) * WindowSize / 2), pixel);
}

const CMedianFilterEffect::Window3x3& CMedianFilterEffect::Advance3x3(const CRasterImage& raster, int y) {
  Window3x3& w = windows3x3_[Snapshot ? size_t(ParallelWorkerIndex()) : 0];
  if (w.row == y) return w;
  const CRasterImage& source = Snapshot ? *Snapshot : raster;
  const int step = source.GetBitCount() / 8;
  w.colours.Advance(source, y, [step](const uint8_t* s, uint8_t* out, int width) {
    if (step == 3) {
      std::memcpy(out, s, 3 * size_t(width));
      return;
    }
    for (int x = 0; x < width; ++x, s += step, out += 3) std::memcpy(out, s, 3);
  });
  w.greys.Advance(source, y, [step](const uint8_t* s, uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, s += step) out[x] = static_cast<uint8_t>(GreyOf(s));
  });
  w.row = y;
  return w;
}

// The 3 x 3 window: the median grey of the nine and its first position, in
// vector lanes over the padded grey rows of the window.
void CMedianFilterEffect::ApplyToRow3x3(CRasterImage& raster, int y) {
  Window3x3& w = windows3x3_[Snapshot ? size_t(ParallelWorkerIndex()) : 0];
  Advance3x3(raster, y);
  const int width = raster.GetWidth();
  const size_t padded = size_t(width) + 2;
  w.scratch.resize(4 * padded);
  uint8_t* firstAt = w.scratch.data();
  Median3x3Row(w.greys.Row(0), w.greys.Row(1), w.greys.Row(2), width, firstAt + padded, firstAt);
  // Position p of the window of pixel x is at corner[p] + 3 x.
  const uint8_t* corner[9];
  for (int at = 0; at < 9; ++at) corner[at] = w.colours.Row(at / 3) + 3 * (at % 3);
  const int step = raster.GetBitCount() / 8;
  uint8_t* p = raster.GetRow(y);
  for (int x = 0; x < width; ++x, p += step) std::memcpy(p, corner[firstAt[x]] + 3 * size_t(x), 3);
}

void CMedianFilterEffect::ApplyToRow(CRasterImage& raster, int y) {
  if (!Ready()) return;
  if (WindowSize == 3) return ApplyToRow3x3(raster, y);
  const int n = WindowSize, half = n / 2, w = GreyCopy->GetWidth(), h = GreyCopy->GetHeight();
  const int step = raster.GetBitCount() / 8;
  const int64_t rank = int64_t(n) * n / 2;
  const WindowSpan rows(int64_t(y) - half, n, h), firstCols(-int64_t(half), n, w);
  // The histogram of the row's first window follows the rows down: one row
  // leaves and one enters, unless the rows come out of order.
  RowStart& start = rowStarts_[size_t(ParallelWorkerIndex())];
  uint32_t* counts = start.counts;
  if (start.Y >= 0 && y == start.Y + 1) {
    const int leaving = ClampTo(int64_t(y) - 1 - half, h), entering = ClampTo(int64_t(y) - half + n - 1, h);
    if (leaving != entering) {
      const uint8_t *out = GreyCopy->GetRow(leaving), *in = GreyCopy->GetRow(entering);
      for (int j = firstCols.lo; j <= firstCols.hi; ++j) {
        counts[out[j]] -= firstCols.Weight(j);
        counts[in[j]] += firstCols.Weight(j);
      }
    }
  } else {
    std::fill(counts, counts + 256, 0u);
    for (int i = rows.lo; i <= rows.hi; ++i) {
      const uint8_t* g = GreyCopy->GetRow(i);
      for (int j = firstCols.lo; j <= firstCols.hi; ++j) counts[g[j]] += rows.Weight(i) * firstCols.Weight(j);
    }
  }
  start.Y = y;
  uint32_t histogram[256];
  std::copy(counts, counts + 256, histogram);
  // The median moves little between neighbours: keep it with the count of
  // window pixels below it and walk it up or down after each slide.
  int median = LevelAtRank(histogram, rank);
  int64_t below = 0;
  for (int l = 0; l < median; ++l) below += histogram[l];
  uint8_t* p = raster.GetRow(y);
  for (int x = 0; x < w; ++x, p += step) {
    TakeColour(x, y, median, p);
    if (x + 1 == w) break;
    const int out = ClampTo(int64_t(x) - half, w), in = ClampTo(int64_t(x) - half + n, w);
    if (out == in) continue;
    for (int i = rows.lo; i <= rows.hi; ++i) {
      const uint8_t* g = GreyCopy->GetRow(i);
      const uint8_t leaves = g[out], enters = g[in];
      const uint32_t wr = rows.Weight(i);
      histogram[leaves] -= wr;
      histogram[enters] += wr;
      below += int64_t(wr) * ((enters < median) - (leaves < median));
    }
    while (below > rank) below -= histogram[--median];
    while (below + histogram[median] <= rank) below += histogram[median++];
  }
}

// ---- OilPaint ----
//
// The window reads the source at clamped coordinates instead of a bordered
// copy: a window far larger than the image costs the image's memory, and
// time per pixel proportional to the image's rows and columns under it.
// Replicated pixels come in runs in visiting order (a column repeated across
// the left or right margin, a whole row repeated across the top or bottom
// margin), and a run gives what visiting its pixels one by one gives:
// - k copies of one pixel in a row raise its level's counter by k; the
//   remembered colour changes only to that same pixel.
// - t passes over one row end as the last pass leaves them: if the counters
//   after all t passes stay at or under the best count, only the counters
//   change; otherwise the best count rises during the last pass (the level
//   that leads after t - 1 passes, or any that passes the old best, rises
//   again in it), so the counters are advanced by t - 1 passes and the last
//   pass is visited.

COilPaintEffect::COilPaintEffect(int radius) : Radius(std::max(radius, 1)), WindowSize(2 * Radius + 1) {}

void COilPaintEffect::Prepare(CRasterImage& raster) {
  TakeSnapshot(raster);
  GreyCopy = std::make_unique<CRasterImage>();
  MakeGreyCopy(*Snapshot, *GreyCopy);
}

namespace {

// Runs of equal source columns (or rows) under a window from `first` to
// `last` (clamped coordinates), in visiting order: (index, count).
template <class Visit>
void ClampedRuns(int64_t first, int64_t last, int size, Visit visit) {
  int64_t i = first;
  while (i <= last) {
    int64_t end;
    if (size == 1 || i >= size - 1)
      end = last;
    else if (i <= 0)
      end = std::min<int64_t>(last, 0);
    else
      end = std::min<int64_t>(last, size - 2);  // interior indices one by one below
    if (i > 0 && i < size - 1) {
      for (int64_t j = i; j <= end; ++j) visit(static_cast<int>(j), int64_t(1));
    } else {
      visit(static_cast<int>(std::clamp<int64_t>(i, 0, size - 1)), end - i + 1);
    }
    i = end + 1;
  }
}

}  // namespace

void COilPaintEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  if (!GreyCopy->HasPixels()) return;
  const int r = Radius, w = GreyCopy->GetWidth(), h = GreyCopy->GetHeight(), bpp = Snapshot->GetBitCount() / 8;
  const uint8_t* colour = nullptr;
  if (x >= r && y >= r && x + r < w && y + r < h) {
    // Inside the image: the plain window (at most the image's pixels, so
    // 32-bit counts).
    uint32_t counts[256] = {};
    uint32_t most = 0;
    for (int row = y - r; row <= y + r; ++row) {
      const uint8_t* g = GreyCopy->GetRow(row) + (x - r);
      for (int c = 0; c < WindowSize; ++c) {
        if (++counts[g[c]] > most) {
          most = counts[g[c]];
          colour = Snapshot->GetRow(row) + size_t(x - r + c) * bpp;
        }
      }
    }
    std::memcpy(pixel, colour, 3);
    return;
  }
  uint64_t histogram[256] = {};
  uint64_t best = 0;
  auto pass = [&](int row) {
    const uint8_t* g = GreyCopy->GetRow(row);
    ClampedRuns(int64_t(x) - r, int64_t(x) + r, w, [&](int column, int64_t k) {
      if ((histogram[g[column]] += uint64_t(k)) > best) {
        best = histogram[g[column]];
        colour = Snapshot->GetRow(row) + size_t(column) * bpp;
      }
    });
  };
  ClampedRuns(int64_t(y) - r, int64_t(y) + r, h, [&](int row, int64_t t) {
    if (t == 1) return pass(row);
    // Levels of the row with their counts per pass.
    uint64_t perPass[256] = {};
    uint8_t levels[256];
    int distinct = 0;
    const uint8_t* g = GreyCopy->GetRow(row);
    ClampedRuns(int64_t(x) - r, int64_t(x) + r, w, [&](int column, int64_t k) {
      if (perPass[g[column]] == 0) levels[distinct++] = g[column];
      perPass[g[column]] += uint64_t(k);
    });
    uint64_t highest = 0;
    for (int i = 0; i < distinct; ++i)
      highest = std::max(highest, histogram[levels[i]] + uint64_t(t) * perPass[levels[i]]);
    if (highest <= best) {
      for (int i = 0; i < distinct; ++i) histogram[levels[i]] += uint64_t(t) * perPass[levels[i]];
      return;
    }
    for (int i = 0; i < distinct; ++i) {
      histogram[levels[i]] += uint64_t(t - 1) * perPass[levels[i]];
      best = std::max(best, histogram[levels[i]]);
    }
    pass(row);
  });
  std::memcpy(pixel, colour, 3);
}

// ---- Noisy ----

CNoisyEffect::CNoisyEffect(int amount) : Amount(std::clamp(amount, 0, 100)) {}

void CNoisyEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  int sum = 0;
  for (int i = 0; i < 4; ++i) sum += RandomDraw();
  const double normal = sum * 5.28596089837e-05 - 3.46410161514;
  const int noise = static_cast<int>(Amount * normal * 1.27);
  for (int c = 0; c < 3; ++c) pixel[c] = ClampByte(pixel[c] + noise);
}

// ---- Automation methods ----

void CVellumarkCtrl::Sharp(int16_t Value) {
  CSharpEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::EdgeDetect(int16_t Value) {
  CEdgeDetectEffect effect(std::max<int>(Value, 1));
  ApplyEffect(effect);
}

void CVellumarkCtrl::Emboss(int16_t Value) {
  CEmbossEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::MedianFilter(int16_t Value) {
  CMedianFilterEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::OilPaint(int16_t Value) {
  COilPaintEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Noisy(int16_t Value) {
  CNoisyEffect effect(Value);
  SeedRandomForCall();
  ApplyEffect(effect);
}

void RegisterNeighbourhoodMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Sharp);
  VELLUMARK_BIND_METHOD(b, EdgeDetect);
  VELLUMARK_BIND_METHOD(b, Emboss);
  VELLUMARK_BIND_METHOD(b, MedianFilter);
  VELLUMARK_BIND_METHOD(b, OilPaint);
  VELLUMARK_BIND_METHOD(b, Noisy);
}

}  // namespace vellumark
