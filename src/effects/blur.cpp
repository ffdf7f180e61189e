// The blur family: box, Gaussian, motion, radial and zoom blurs, and the soft
// glow, with their automation methods.
#include "effects/blur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "control/dispatch_binding.h"
#include "effects/blur_rows.h"
#include "effects/gauss_lines.h"
#include "effects/hsl.h"
#include "effects/tone.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {

// Exact n / d for a fixed divisor by one multiplication: with
// m = ceil(2^64 / d), floor(n * m / 2^64) equals n / d for every n < 2^32.
// Larger numerators fall back to a real division.
class ConstantDivider {
 public:
  explicit ConstantDivider(uint64_t d) : d_(d), m_(d > 1 && d < (uint64_t(1) << 32) ? ~uint64_t(0) / d + 1 : 0) {}
  uint64_t operator()(uint64_t n) const { return m_ != 0 && n < (uint64_t(1) << 32) ? Multiply(n) : n / d_; }
  // Whether Multiply is exact for every numerator up to `largest`.
  bool Covers(uint64_t largest) const { return m_ != 0 && largest < (uint64_t(1) << 32); }
  uint64_t Multiply(uint64_t n) const { return static_cast<uint64_t>((static_cast<unsigned __int128>(n) * m_) >> 64); }

 private:
  uint64_t d_, m_;
};

}  // namespace

// ---- Box blur ----
//
// The window reads the source image with margins of N/2 (edge copies, or zero
// pixels). The margins are not built: window rows outside the image are
// read from the edge row they copy (or skipped, a zero pixel adding
// nothing), and window columns outside it are counted as copies of the edge
// column, so a window far larger than the image costs the image's memory
// and time proportional to the image plus the window side.

namespace {

// The image row (or column) that window entry `v` (image coordinates, may
// lie outside) reads: the nearest edge when edges are copied, else -1.
int SourceIndex(int64_t v, int size, bool copyEdge) {
  if (v >= 0 && v < size) return static_cast<int>(v);
  return copyEdge ? (v < 0 ? 0 : size - 1) : -1;
}

// Calls add(index, weight) for each distinct image row (or column) under a
// window of `n` starting at `start`, weight = the window entries reading it.
template <class Add>
void ForWindow(int64_t start, int n, int size, bool copyEdge, Add add) {
  const int64_t end = start + n - 1;
  const int lo = static_cast<int>(std::max<int64_t>(start, 0)), hi = static_cast<int>(std::min<int64_t>(end, size - 1));
  for (int i = lo; i <= hi; ++i) {
    int64_t weight = 1;
    if (copyEdge && i == lo) weight += lo - start;
    if (copyEdge && i == hi) weight += end - hi;
    add(i, weight);
  }
}

// The source rows one band of rows reads while the band is written in
// place: rows of the bands above and below, copied before any band starts,
// and the band's own rows, each copied just before it is overwritten and
// kept while a window still holds it.
class BoxBandSource {
 public:
  // Rows above: max(0, y0 - half) .. y0 - 1; rows below: y1 .. the last row
  // a window of the band reaches. The band has not been written yet.
  void SaveNeighbours(const CRasterImage& raster, int y0, int y1, int n) {
    const int h = raster.GetHeight(), half = n / 2;
    y0_ = y0, y1_ = y1;
    aboveStart_ = std::max(0, y0 - half);
    const int belowEnd = static_cast<int>(std::min<int64_t>(h, int64_t(y1) - half + n - 1));
    rowBytes_ = size_t(raster.GetWidth()) * (raster.GetBitCount() / 8);
    above_.resize(size_t(y0 - aboveStart_) * rowBytes_);
    below_.resize(size_t(std::max(0, belowEnd - y1)) * rowBytes_);
    for (int r = aboveStart_; r < y0; ++r)
      std::memcpy(&above_[size_t(r - aboveStart_) * rowBytes_], raster.GetRow(r), rowBytes_);
    for (int r = y1; r < belowEnd; ++r) std::memcpy(&below_[size_t(r - y1) * rowBytes_], raster.GetRow(r), rowBytes_);
  }
  // The band's own rows are read from the raster until Overwriting(y) saves
  // row y into a ring of `kept` rows.
  void Start(std::vector<uint8_t>& ring, int kept) {
    ringRows_ = std::max(1, std::min(kept, y1_ - y0_));
    ring.resize(size_t(ringRows_) * rowBytes_);
    ring_ = ring.data();
    written_ = y0_;
  }
  void Overwriting(const CRasterImage& raster, int y) {
    std::memcpy(ring_ + size_t((y - y0_) % ringRows_) * rowBytes_, raster.GetRow(y), rowBytes_);
    written_ = y + 1;
  }
  const uint8_t* Row(const CRasterImage& raster, int r) const {
    if (r < y0_) return &above_[size_t(r - aboveStart_) * rowBytes_];
    if (r >= y1_) return &below_[size_t(r - y1_) * rowBytes_];
    if (r >= written_) return raster.GetRow(r);
    return ring_ + size_t((r - y0_) % ringRows_) * rowBytes_;
  }

 private:
  std::vector<uint8_t> above_, below_;
  uint8_t* ring_ = nullptr;
  size_t rowBytes_ = 0;
  int y0_ = 0, y1_ = 0, aboveStart_ = 0, ringRows_ = 1, written_ = 0;
};

// Work rows of one thread: the window's column sums, their running total
// along the row, the window totals of the row and the ring of source rows.
template <class Sum>
struct BoxRows {
  std::vector<Sum> column, prefix, total;
  std::vector<uint8_t> ring;
};

// Column sums over the window's rows, moved down one row at a time; the
// window totals of a row are differences of the running total of the column
// sums. `Sum` is unsigned and, when 32-bit, no window total passes its range:
// the running total may wrap, its differences are exact. Rows y0 .. y1 - 1
// of the result, in place: the column sums start from the window of row y0,
// so bands of rows are independent. storeRow(out, totals) writes one row.
template <int Bpp, class Sum, class StoreRow>
void BoxBlur(CRasterImage& raster, BoxBandSource& source, int n, bool copyEdge, StoreRow storeRow, int y0, int y1,
             BoxRows<Sum>& rows) {
  const int w = raster.GetWidth(), h = raster.GetHeight(), half = n / 2;
  const size_t samples = size_t(w) * Bpp;
  rows.column.assign(samples, 0);
  rows.prefix.resize(samples + Bpp);
  rows.total.resize(samples);
  Sum* const column = rows.column.data();
  Sum* const prefix = rows.prefix.data();
  Sum* const total = rows.total.data();
  // Row y - half leaves the window after row y is written.
  source.Start(rows.ring, half + 1);
  ForWindow(int64_t(y0) - half, n, h, copyEdge, [&](int row, int64_t weight) {
    AddRow(column, source.Row(raster, row), static_cast<Sum>(weight), w, Bpp);
  });
  // Columns whose window lies inside the row: x - half >= 0, x - half + n <= w.
  const int interiorBegin = std::min(half, w), interiorEnd = std::max(interiorBegin, w - n + half);
  for (int y = y0; y < y1; ++y) {
    RunningTotals(column, prefix, w, Bpp);
    if (interiorEnd > interiorBegin)
      Differences(prefix + size_t(interiorBegin - half) * Bpp, size_t(n) * Bpp, total + size_t(interiorBegin) * Bpp,
                  size_t(interiorEnd - interiorBegin) * Bpp);
    auto edge = [&](int x) {
      const int64_t first = int64_t(x) - half, last = first + n - 1;
      const int lo = static_cast<int>(std::max<int64_t>(first, 0)),
                hi = static_cast<int>(std::min<int64_t>(last, w - 1));
      for (int k = 0; k < Bpp; ++k) {
        Sum t = prefix[size_t(hi + 1) * Bpp + k] - prefix[size_t(lo) * Bpp + k];
        if (copyEdge) t += Sum(lo - first) * column[k] + Sum(last - hi) * column[size_t(w - 1) * Bpp + k];
        total[size_t(x) * Bpp + k] = t;
      }
    };
    for (int x = 0; x < interiorBegin; ++x) edge(x);
    for (int x = interiorEnd; x < w; ++x) edge(x);
    source.Overwriting(raster, y);
    storeRow(raster.GetRow(y), total);
    if (y + 1 == y1) break;
    const int leaving = SourceIndex(int64_t(y) - half, h, copyEdge),
              entering = SourceIndex(int64_t(y) - half + n, h, copyEdge);
    if (leaving == entering) continue;
    StepColumns(column, entering >= 0 ? source.Row(raster, entering) : nullptr,
                leaving >= 0 ? source.Row(raster, leaving) : nullptr, w, Bpp);
  }
}

}  // namespace

CBlurBoxEffect::CBlurBoxEffect(int windowSize, bool copyEdge)
    : WindowSize(std::max(windowSize, 2)), CopyEdge(copyEdge) {}

// In place, without a snapshot: each band keeps the source rows its windows
// still need. Window totals are 64-bit unless they fit 32 bits: a 32-bit sum of
// alpha-weighted channels overflows for windows above 181 pixels.
void CBlurBoxEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  const int n = WindowSize, w = raster.GetWidth(), h = raster.GetHeight();
  const int bpp = raster.GetBitCount() / 8;
  const uint64_t area = uint64_t(n) * uint64_t(n);
  const ConstantDivider byArea(area);

  // The largest window total: n * n pixels of 255 (times 255 with alpha).
  const uint64_t largest = area * 255 * (bpp == 4 ? 255 : 1);
  const bool narrow = largest < (uint64_t(1) << 31);
  // One band on one thread; with more, two bands per thread, each at least
  // two windows high so that the rows copied from its neighbours stay under
  // half the image.
  const int threads = ThreadBudget();
  const int band = threads == 1 ? h : std::max({64, (h + 2 * threads - 1) / (2 * threads), 2 * n});
  const int bands = (h + band - 1) / band;
  std::vector<BoxBandSource> sources(static_cast<size_t>(bands));
  if (!RunStage(progress, 0, 2, bands, [&](int first, int last) {
        for (int b = first; b < last; ++b)
          sources[size_t(b)].SaveNeighbours(raster, b * band, std::min(h, (b + 1) * band), n);
      }))
    return;
  auto run = [&](auto bytes, auto sum, auto storeRow) {
    using Sum = decltype(sum);
    std::vector<BoxRows<Sum>> rows(static_cast<size_t>(threads));
    RunStage(progress, 1, 2, bands, [&](int first, int last) {
      BoxRows<Sum>& mine = rows[size_t(ParallelWorkerIndex())];
      for (int b = first; b < last; ++b)
        BoxBlur<decltype(bytes)::value, Sum>(raster, sources[size_t(b)], n, CopyEdge, storeRow, b * band,
                                             std::min(h, (b + 1) * band), mine);
    });
  };
  const size_t samples = size_t(w) * bpp;
  // 24 bits: every channel is its total over the area.
  const BoundedDivider byArea32(static_cast<uint32_t>(std::min<uint64_t>(area, UINT32_MAX)), narrow ? largest : 0);
  auto store24Narrow = [&](uint8_t* out, const uint32_t* t) { byArea32.Row(t, out, samples); };
  auto store24 = [&](uint8_t* out, const uint64_t* t) {
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>(byArea(t[i]));
  };
  // 32 bits: colours over the window's alpha, alpha over the area.
  const uint64_t opaque = 255 * area;
  auto store32 = [&](uint8_t* out, const auto* t) {
    for (int x = 0; x < w; ++x, out += 4, t += 4) {
      const uint64_t a = t[3];
      if (a == 0) {
        out[0] = out[1] = out[2] = 0;
      } else if (a == opaque) {
        // An opaque window divides by a constant: SB / (255 N^2) equals
        // (SB / 255) / N^2 in integers.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(byArea(uint64_t(t[k]) / 255));
      } else {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(uint64_t(t[k]) / a);
      }
      out[3] = static_cast<uint8_t>(byArea(a));
    }
  };
  using Three = std::integral_constant<int, 3>;
  using Four = std::integral_constant<int, 4>;
  if (bpp == 3 && narrow) return run(Three{}, uint32_t{}, store24Narrow);
  if (bpp == 3) return run(Three{}, uint64_t{}, store24);
  if (narrow) return run(Four{}, uint32_t{}, store32);
  run(Four{}, uint64_t{}, store32);
}

// ---- Gaussian blur ----

namespace {

// Work memory of one thread of a call: the causal output of a block and a
// block of bytes (the columns at the right edge, or interleaved rows).
// Neither is cleared: the filter writes each causal output before it reads
// it, and a block is filled before it is filtered.
struct GaussWork {
  std::unique_ptr<double[]> causal;
  std::unique_ptr<uint8_t[]> bytes;
  explicit GaussWork(size_t cells) : causal(new double[cells]), bytes(new uint8_t[cells]) {}
};

// The vertical pass filters the raster's byte columns kGaussColumnBytes at a
// time where they lie (the rows' bytes of one pixel channel form a column;
// premultiplied first on 32 bits), the columns past the last whole block
// through a zero-padded block; the horizontal pass filters blocks of rows
// interleaved pixel by pixel. Blocks are independent: they go to the call's
// threads, each thread with work memory of its own.
template <int Bpp>
void GaussBlur(CRasterImage& raster, int horizontalRadius, int verticalRadius, ProgressSink* progress) {
  constexpr bool kAlpha = Bpp == 4;
  constexpr int kLines = kGaussLinesPerBlock, N = kLines * Bpp;
  const int w = raster.GetWidth(), h = raster.GetHeight();
  std::vector<uint8_t*> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = raster.GetRow(y);

  // Premultiplication and its inverse, tabulated by (alpha, colour).
  std::vector<uint8_t> premultiplied, divided;
  if (kAlpha) {
    premultiplied.resize(256 * 256);
    divided.resize(256 * 256);
    for (int a = 0; a < 256; ++a)
      for (int c = 0; c < 256; ++c) {
        premultiplied[a * 256 + c] = static_cast<uint8_t>(Truncate(c * (a * kOneOver255)));
        divided[a * 256 + c] = static_cast<uint8_t>(std::min(Truncate(c * (255.0 / a)), 255));
      }
    const bool done = RunStage(progress, 0, 3, h, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        uint8_t* p = rows[size_t(y)];
        for (int x = 0; x < w; ++x, p += 4) {
          const uint8_t* byColour = &premultiplied[p[3] * 256];
          p[0] = byColour[p[0]], p[1] = byColour[p[1]], p[2] = byColour[p[2]];
        }
      }
    });
    if (!done) return;
  }
  const int stages = kAlpha ? 3 : 2, verticalStage = stages - 2;

  std::vector<std::unique_ptr<GaussWork>> work(static_cast<size_t>(ThreadBudget()));
  auto workOfThread = [&]() -> GaussWork& {
    auto& b = work[size_t(ParallelWorkerIndex())];
    if (!b) b = std::make_unique<GaussWork>(size_t(std::max(w, h)) * std::max(kGaussColumnBytes, N));
    return *b;
  };

  const DericheCoefficients vertical = DericheFor(verticalRadius);
  const size_t rowBytes = size_t(w) * Bpp, wholeBlocks = rowBytes / kGaussColumnBytes;
  const int columnBlocks = static_cast<int>((rowBytes + kGaussColumnBytes - 1) / kGaussColumnBytes);
  const bool verticalDone = RunStage(progress, verticalStage, stages, columnBlocks, [&](int first, int last) {
    GaussWork& mine = workOfThread();
    for (int b = first; b < last; ++b) {
      const size_t offset = size_t(b) * kGaussColumnBytes;
      if (size_t(b) < wholeBlocks) {
        FilterGaussColumns(vertical, rows.data(), offset, mine.causal.get(), h);
        continue;
      }
      const size_t bytes = rowBytes - offset;
      uint8_t* block = mine.bytes.get();
      std::fill(block, block + size_t(h) * kGaussColumnBytes, uint8_t(0));
      for (int y = 0; y < h; ++y) std::memcpy(block + size_t(y) * kGaussColumnBytes, rows[size_t(y)] + offset, bytes);
      FilterGaussColumnBlock(vertical, block, mine.causal.get(), h);
      for (int y = 0; y < h; ++y) std::memcpy(rows[size_t(y)] + offset, block + size_t(y) * kGaussColumnBytes, bytes);
    }
  });
  if (!verticalDone) return;

  const DericheCoefficients horizontal = DericheFor(horizontalRadius);
  RunStage(progress, stages - 1, stages, (h + kLines - 1) / kLines, [&](int first, int last) {
    GaussWork& mine = workOfThread();
    uint8_t* block = mine.bytes.get();
    for (int y0 = first * kLines; y0 < std::min(h, last * kLines); y0 += kLines) {
      const int count = std::min(kLines, h - y0);
      uint8_t* const* blockRows = rows.data() + y0;
      // Lines past the image's end are zeros.
      if (count < kLines) std::fill(block, block + size_t(w) * N, uint8_t(0));
      InterleaveRows(blockRows, count, w, Bpp, block);
      FilterGaussRows(horizontal, Bpp, block, mine.causal.get(), w);
      DeinterleaveRows(block, count, w, Bpp, blockRows);
      if (!kAlpha) continue;
      for (int r = 0; r < count; ++r) {
        uint8_t* dst = blockRows[r];
        for (int x = 0; x < w; ++x, dst += Bpp) {
          const int a = dst[Bpp - 1];
          if (a == 0 || a == 255) continue;
          const uint8_t* byColour = &divided[a * 256];
          dst[0] = byColour[dst[0]], dst[1] = byColour[dst[1]], dst[2] = byColour[dst[2]];
        }
      }
    }
  });
}

}  // namespace

CBlurGaussEffect::CBlurGaussEffect(int horizontalRadius, int verticalRadius)
    : HorizontalRadius(std::max(horizontalRadius, 2)), VerticalRadius(std::max(verticalRadius, 2)) {}

void CBlurGaussEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  if (raster.GetBitCount() == 32)
    GaussBlur<4>(raster, HorizontalRadius, VerticalRadius, progress);
  else
    GaussBlur<3>(raster, HorizontalRadius, VerticalRadius, progress);
}

// ---- Motion blur ----

CBlurMotionEffect::CBlurMotionEffect(int32_t direction, int32_t length) : Direction(direction), Length(length) {}

// In place: the window sums are differences of the running total of the
// row taken before any pixel of it is written, so every sum is over the
// values the row had before the effect.
void CBlurMotionEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  const int w = raster.GetWidth(), bpp = raster.GetBitCount() / 8;
  if (w < 5) return;
  const int length = std::clamp(Length, 2, w - 2);
  const BoundedDivider byLength(static_cast<uint32_t>(length), uint64_t(255) * uint64_t(length));
  const bool rightward = Direction == kWindowRight;
  std::vector<std::vector<uint32_t>> totals(static_cast<size_t>(ThreadBudget()));
  RunStage(progress, 0, 1, raster.GetHeight(), [&](int begin, int end) {
    std::vector<uint32_t>& prefix = totals[size_t(ParallelWorkerIndex())];
    prefix.resize(size_t(w + 1) * bpp);
    const uint32_t* p = prefix.data();
    for (int y = begin; y < end; ++y) {
      uint8_t* row = raster.GetRow(y);
      RunningTotals(row, prefix.data(), w, bpp);
      // The window of pixel x is x .. x + L - 1 (rightward, pixels 0 .. W - 3
      // rewritten) or x - L + 1 .. x (leftward, pixels 2 .. W - 1); positions
      // past the row read its edge pixel E.
      const size_t span = size_t(length) * bpp;
      if (rightward) {
        const int inside = std::min(w - length + 1, w - 2);
        byLength.Differences(p, span, row, size_t(inside) * bpp);
        const uint8_t* edge = row + size_t(w - 1) * bpp;
        for (int x = inside; x < w - 2; ++x)
          for (int k = 0; k < bpp; ++k) {
            const size_t i = size_t(x) * bpp + k;
            row[i] = static_cast<uint8_t>(byLength(p[size_t(w) * bpp + k] - p[i] + uint32_t(x + length - w) * edge[k]));
          }
      } else {
        const int inside = std::max(length - 1, 2);
        byLength.Differences(p + size_t(inside + 1 - length) * bpp, span, row + size_t(inside) * bpp,
                             size_t(w - inside) * bpp);
        uint8_t edge[4];
        std::memcpy(edge, row, size_t(bpp));
        for (int x = 2; x < inside; ++x)
          for (int k = 0; k < bpp; ++k) {
            const size_t i = size_t(x) * bpp + k;
            row[i] = static_cast<uint8_t>(byLength(p[i + bpp] - p[k] + uint32_t(length - 1 - x) * edge[k]));
          }
      }
    }
  });
}

// ---- Radial and zoom blur ----

namespace {
// Alpha-weighted sums of the samples of one pixel. On 24-bit rasters every
// weight is 255, which cancels out of SB / S, so plain sums are kept.
template <int Bpp>
struct WeightedSum {
  int64_t count = 0, s = 0, b = 0, g = 0, r = 0;
  void Add(const uint8_t* p) {
    ++count;
    if constexpr (Bpp == 4) {
      const int64_t a = p[3];
      s += a, b += p[0] * a, g += p[1] * a, r += p[2] * a;
    } else {
      b += p[0], g += p[1], r += p[2];
    }
  }
  // Colours change only when the weight is not 0; alpha when anything was
  // counted.
  void Store(uint8_t* p) const {
    const int64_t weight = Bpp == 4 ? s : count;
    if (weight != 0) {
      p[0] = static_cast<uint8_t>(b / weight);
      p[1] = static_cast<uint8_t>(g / weight);
      p[2] = static_cast<uint8_t>(r / weight);
    }
    if (Bpp == 4 && count > 0) p[3] = static_cast<uint8_t>(s / count);
  }
};

// The integer a sample position truncates to, when that lies in 0..limit-1:
// truncation toward zero maps exactly the open interval (-1, limit) there.
inline bool InsideAfterTruncation(double v, int limit, int& out) {
  if (!(v > -1.0 && v < limit)) return false;
  out = static_cast<int>(v);
  return true;
}

template <int Bpp>
void RadialBlur(CRasterImage& raster, const CRasterImage& s, int angle, ProgressSink* progress) {
  const int w = raster.GetWidth(), h = raster.GetHeight();
  const int cx = w / 2, cy = h / 2;
  const double farX = std::max(cx, w - cx), farY = std::max(cy, h - cy);
  const int reach = Truncate(std::sqrt(farX * farX + farY * farY));
  const int n = Truncate(std::sqrt(double(reach)) * angle * 0.06981317007977318 + 2.0);
  const double step = angle * 0.017453292519943295 / (n - 1);
  const double offset = (n - 1) * step * 0.5;
  std::vector<double> cosines(static_cast<size_t>(n)), sines(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    cosines[k] = std::cos(k * step - offset);
    sines[k] = std::sin(k * step - offset);
  }
  // Rows read the snapshot only: they go to the call's threads.
  RunStage(progress, 0, 1, h, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint8_t* out = raster.GetRow(y);
      const int dy = y - cy;
      for (int x = 0; x < w; ++x, out += Bpp) {
        const int dx = x - cx;
        const int dist = Truncate(std::sqrt(double(dx) * dx + double(dy) * dy));
        int stride = dist == 0 ? 1 : std::min(reach / dist, n - 1);
        if (stride == 0) stride = 1;
        WeightedSum<Bpp> sum;
        for (int k = 0; k < n; k += stride) {
          int sx, sy;
          if (InsideAfterTruncation(cx + dx * cosines[k] - dy * sines[k], w, sx) &&
              InsideAfterTruncation(cy + dy * cosines[k] + dx * sines[k], h, sy))
            sum.Add(s.GetRow(sy) + size_t(sx) * Bpp);
        }
        sum.Store(out);
      }
    }
  });
}

template <int Bpp>
void ZoomBlur(CRasterImage& raster, const CRasterImage& s, int samples, ProgressSink* progress) {
  const int w = raster.GetWidth(), h = raster.GetHeight();
  const int cx = w / 2, cy = h / 2;
  std::vector<double> scale(static_cast<size_t>(samples));
  for (int k = 0; k < samples; ++k) scale[k] = 1 + k * 0.02;
  RunStage(progress, 0, 1, h, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint8_t* out = raster.GetRow(y);
      for (int x = 0; x < w; ++x, out += Bpp) {
        WeightedSum<Bpp> sum;
        for (int k = 0; k < samples; ++k) {
          int sx, sy;
          if (!InsideAfterTruncation(cx + (x - cx) * scale[k], w, sx) ||
              !InsideAfterTruncation(cy + (y - cy) * scale[k], h, sy))
            break;
          sum.Add(s.GetRow(sy) + size_t(sx) * Bpp);
        }
        sum.Store(out);
      }
    }
  });
}
}  // namespace

CBlurRadialEffect::CBlurRadialEffect(int32_t angle) : Angle(angle) {}

void CBlurRadialEffect::Prepare(CRasterImage& raster) { TakeSnapshot(raster); }

void CBlurRadialEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  if (raster.GetBitCount() == 32)
    RadialBlur<4>(raster, *Snapshot, Angle, progress);
  else
    RadialBlur<3>(raster, *Snapshot, Angle, progress);
}

CBlurZoomEffect::CBlurZoomEffect(int32_t samples) : Samples(std::max(samples, 0)) {}

void CBlurZoomEffect::Prepare(CRasterImage& raster) { TakeSnapshot(raster); }

void CBlurZoomEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  if (raster.GetBitCount() == 32)
    ZoomBlur<4>(raster, *Snapshot, Samples, progress);
  else
    ZoomBlur<3>(raster, *Snapshot, Samples, progress);
}

// ---- Soft glow ----

CSoftGlowEffect::CSoftGlowEffect(int32_t radius, int32_t brightness, int32_t contrast)
    : Radius(radius), Brightness(brightness), Contrast(contrast) {}

void CSoftGlowEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  CRasterImage glow;
  glow.CopyFrom(raster);
  CBlurGaussEffect blur(Radius, Radius);
  StageProgress blurring(progress, 0, 2);
  if (!glow.RunEffect(blur, blurring.Sink()) || (progress && progress->Cancelled())) return;
  CBrightnessEffect brighten(7, std::clamp(Brightness, 0, 200) - 100);
  glow.RunEffect(brighten, nullptr);
  CContrastEffect stretch(7, std::clamp(Contrast, 0, 200) - 100);
  glow.RunEffect(stretch, nullptr);
  if (!glow.HasPixels()) return;
  // Screen: 255 - (255 - g)(255 - d) / 255, with the division by 255 done
  // as (h + h / 256) / 256 on the rounded product.
  const int bpp = raster.GetBitCount() / 8, w = raster.GetWidth();
  RunStage(progress, 1, 2, raster.GetHeight(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* g = glow.GetRow(y);
      uint8_t* d = raster.GetRow(y);
      for (int x = 0; x < w; ++x, g += bpp, d += bpp)
        for (int c = 0; c < 3; ++c) {
          const int product = (255 - g[c]) * (255 - d[c]) + 128;
          d[c] = static_cast<uint8_t>(255 - ((product + (product >> 8)) >> 8));
        }
    }
  });
}

// ---- Automation methods ----

void CVellumarkCtrl::BlurBox(int16_t Value, bool CopyEdge) {
  CBlurBoxEffect effect(Value, CopyEdge);
  ApplyEffect(effect);
}

void CVellumarkCtrl::BlurGauss(int16_t Horizontal, int16_t Vertical) {
  CBlurGaussEffect effect(Horizontal, Vertical);
  ApplyEffect(effect);
}

void CVellumarkCtrl::BlurMotion(int16_t Value, bool DirectionLeft) {
  CBlurMotionEffect effect(DirectionLeft ? CBlurMotionEffect::kWindowRight : CBlurMotionEffect::kWindowLeft, Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::BlurRadial(int16_t Value) {
  CBlurRadialEffect effect(std::abs(int(Value)) % 360);
  ApplyEffect(effect);
}

void CVellumarkCtrl::BlurZoom(int16_t Value) {
  CBlurZoomEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::SoftGlow(int16_t Radius, int16_t Brightness, int16_t Contrast) {
  CSoftGlowEffect effect(Radius, Brightness, Contrast);
  ApplyEffect(effect);
}

void RegisterBlurMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, BlurBox);
  VELLUMARK_BIND_METHOD(b, BlurGauss);
  VELLUMARK_BIND_METHOD(b, BlurMotion);
  VELLUMARK_BIND_METHOD(b, BlurRadial);
  VELLUMARK_BIND_METHOD(b, BlurZoom);
  VELLUMARK_BIND_METHOD(b, SoftGlow);
}

}  // namespace vellumark
