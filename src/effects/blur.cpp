// The blur family: box, Gaussian, motion, radial and zoom blurs, and the soft
// glow, with their automation methods.
#include "effects/blur.h"

#include <algorithm>
#include <vector>

#include "control/dispatch_binding.h"
#include "effects/hsl.h"

namespace vellumark {

namespace {

// Exact n / d for a fixed divisor by one multiplication: with
// m = ceil(2^64 / d), floor(n * m / 2^64) equals n / d for every n < 2^32.
// Larger numerators fall back to a real division.
class ConstantDivider {
 public:
  explicit ConstantDivider(uint64_t d) : d_(d), m_(d > 1 && d < (uint64_t(1) << 32) ? ~uint64_t(0) / d + 1 : 0) {}
  uint64_t operator()(uint64_t n) const {
    if (m_ != 0 && n < (uint64_t(1) << 32)) return static_cast<uint64_t>((static_cast<unsigned __int128>(n) * m_) >> 64);
    return n / d_;
  }

 private:
  uint64_t d_, m_;
};

}  // namespace

// ---- Box blur ----

CBlurBoxEffect::CBlurBoxEffect(int windowSize, bool copyEdge) : WindowSize(std::max(windowSize, 2)), CopyEdge(copyEdge) {}

void CBlurBoxEffect::Prepare(CRasterImage& raster) {
  TakeSnapshot(raster);
  const int margin = WindowSize / 2;
  Snapshot->ExtendBorders(CopyEdge, margin, margin, margin, margin);
}

// The window sums are exact whatever the order they are gathered in, so they
// are kept as per-column sums over the window's rows (updated by one row per
// output row) and a running total across the columns. Sums are 64-bit: a
// 32-bit sum of alpha-weighted channels overflows for windows above 181
// pixels.
void CBlurBoxEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  const int n = WindowSize, margin = n / 2, w = raster.GetWidth(), h = raster.GetHeight();
  const int bpp = raster.GetBitCount() / 8;
  // Without the grown snapshot (too large to allocate) the image stays.
  if (!Snapshot || !Snapshot->HasPixels() || Snapshot->GetWidth() != w + 2 * margin ||
      Snapshot->GetHeight() != h + 2 * margin)
    return;
  const CRasterImage& s = *Snapshot;
  const int columns = w + n - 1;  // snapshot columns any window touches
  const uint64_t area = uint64_t(n) * uint64_t(n);
  const ConstantDivider byArea(area);

  if (bpp == 3) {
    // Every weight is 255, which cancels out of SB / S.
    std::vector<int64_t> column(size_t(columns) * 3, 0);
    auto addRow = [&](int row, int sign) {
      const uint8_t* p = s.GetRow(row);
      for (size_t i = 0; i < column.size(); ++i) column[i] += sign * int64_t(p[i]);
    };
    for (int r = 0; r < n; ++r) addRow(r, 1);
    for (int y = 0; y < h; ++y) {
      int64_t sum[3] = {0, 0, 0};
      for (int c = 0; c < n; ++c)
        for (int k = 0; k < 3; ++k) sum[k] += column[size_t(c) * 3 + k];
      uint8_t* out = raster.GetRow(y);
      for (int x = 0; x < w; ++x, out += 3) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(byArea(uint64_t(sum[k])));
        if (x + 1 == w) break;
        const int64_t* enter = &column[size_t(x + n) * 3];
        const int64_t* leave = &column[size_t(x) * 3];
        for (int k = 0; k < 3; ++k) sum[k] += enter[k] - leave[k];
      }
      if (y + 1 < h) {
        addRow(y + n, 1);
        addRow(y, -1);
      }
    }
    return;
  }

  // 32 bits: sums of alpha and of each colour weighted by alpha.
  std::vector<int64_t> column(size_t(columns) * 4, 0);
  auto addRow = [&](int row, int sign) {
    const uint8_t* p = s.GetRow(row);
    for (int c = 0; c < columns; ++c, p += 4) {
      int64_t* sums = &column[size_t(c) * 4];
      const int64_t a = p[3];
      sums[0] += sign * p[0] * a;
      sums[1] += sign * p[1] * a;
      sums[2] += sign * p[2] * a;
      sums[3] += sign * a;
    }
  };
  const uint64_t opaque = 255 * area;
  for (int r = 0; r < n; ++r) addRow(r, 1);
  for (int y = 0; y < h; ++y) {
    int64_t sum[4] = {0, 0, 0, 0};
    for (int c = 0; c < n; ++c)
      for (int k = 0; k < 4; ++k) sum[k] += column[size_t(c) * 4 + k];
    uint8_t* out = raster.GetRow(y);
    for (int x = 0; x < w; ++x, out += 4) {
      const int64_t alphaSum = sum[3];
      if (alphaSum == 0) {
        out[0] = out[1] = out[2] = 0;
      } else if (uint64_t(alphaSum) == opaque) {
        // An opaque window divides by a constant: SB / (255 N^2) equals
        // (SB / 255) / N^2 in integers.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(byArea(uint64_t(sum[k]) / 255));
      } else {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(sum[k] / alphaSum);
      }
      out[3] = static_cast<uint8_t>(byArea(uint64_t(alphaSum)));
      if (x + 1 == w) break;
      const int64_t* enter = &column[size_t(x + n) * 4];
      const int64_t* leave = &column[size_t(x) * 4];
      for (int k = 0; k < 4; ++k) sum[k] += enter[k] - leave[k];
    }
    if (y + 1 < h) {
      addRow(y + n, 1);
      addRow(y, -1);
    }
  }
}

void CVellumarkCtrl::BlurBox(int16_t Value, bool CopyEdge) {
  CBlurBoxEffect effect(Value, CopyEdge);
  ApplyEffect(effect);
}
VELLUMARK_METHOD(BlurBox);

}  // namespace vellumark
