// Row loops of the 3 x 3 neighbourhood filters in vector lanes.
#include "effects/neighbourhood_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/function_clones.h"

// The helpers below take and return vector values; they are internal and
// always inlined, so the note on how such values would cross a call between
// builds of different vector widths does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vellumark {

namespace {

// Lane types of the GCC vector extension: the plain build splits them into
// SSE2 registers, a vector build into wider ones; the operations are lane-wise
// integer and IEEE operations either way, so every build gives the same bytes.
using Bytes = uint8_t __attribute__((vector_size(16)));
using Shorts = int16_t __attribute__((vector_size(32)));
using IntQuad = int32_t __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(32)));
constexpr size_t kLanes = 16;  // bytes of one Bytes

__attribute__((always_inline)) inline Bytes LoadBytes(const uint8_t* p) {
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
__attribute__((always_inline)) inline V Widened(const uint8_t* p) {
  return __builtin_convertvector(LoadBytes(p), V);
}

// The nine bytes of the window of byte i, from 16-bit lanes at i.
__attribute__((always_inline)) inline Shorts BoxLanes(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                                                      size_t i) {
  return Widened<Shorts>(r0 + i) + Widened<Shorts>(r0 + i + 3) + Widened<Shorts>(r0 + i + 6) + Widened<Shorts>(r1 + i) +
         Widened<Shorts>(r1 + i + 3) + Widened<Shorts>(r1 + i + 6) + Widened<Shorts>(r2 + i) +
         Widened<Shorts>(r2 + i + 3) + Widened<Shorts>(r2 + i + 6);
}

inline int32_t Box(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, size_t i) {
  return r0[i] + r0[i + 3] + r0[i + 6] + r1[i] + r1[i + 3] + r1[i + 6] + r2[i] + r2[i + 3] + r2[i + 6];
}

template <typename T>
__attribute__((always_inline)) inline T Min(T a, T b) {
  return a < b ? a : b;
}
template <typename T>
__attribute__((always_inline)) inline T Max(T a, T b) {
  return a < b ? b : a;
}
template <typename T>
__attribute__((always_inline)) inline T Median(T a, T b, T c) {
  return Min(Max(a, b), Max(Min(a, b), c));
}

// The column step of Median3x3Row for one padded column index (T: one byte or
// a Bytes of sixteen): the column's three levels in order.
template <typename T, typename Load>
__attribute__((always_inline)) inline void SortColumn(Load load, size_t j, uint8_t* lo, uint8_t* mid, uint8_t* hi) {
  const T a = load(j, 0), b = load(j, 1), c = load(j, 2);
  const T small = Min(a, b), large = Max(a, b);
  const T l = Min(small, c), m = Min(large, Max(small, c)), h = Max(large, c);
  std::memcpy(lo + j, &l, sizeof l);
  std::memcpy(mid + j, &m, sizeof m);
  std::memcpy(hi + j, &h, sizeof h);
}

// The pixel step of Median3x3Row: with each column sorted, the median of the
// nine is the median of the largest low, the median middle and the smallest
// high of the three columns. The first position of the median is found from
// the last position down, so the smallest match wins.
template <typename T, typename Load>
__attribute__((always_inline)) inline void MedianPixels(Load load, const uint8_t* const g[3], size_t x,
                                                        const uint8_t* lo, const uint8_t* mid, const uint8_t* hi,
                                                        uint8_t* firstAt) {
  auto at = [&](const uint8_t* row, size_t i) { return load(row + i); };
  const T low = Max(Max(at(lo, x), at(lo, x + 1)), at(lo, x + 2));
  const T middle = Median(at(mid, x), at(mid, x + 1), at(mid, x + 2));
  const T high = Min(Min(at(hi, x), at(hi, x + 1)), at(hi, x + 2));
  const T median = Median(low, middle, high);
  T first = T{} + uint8_t(8);
  for (int p = 7; p >= 0; --p) {
    const T level = at(g[p / 3], x + size_t(p % 3));
    first = level == median ? T{} + uint8_t(p) : first;
  }
  std::memcpy(firstAt + x, &first, sizeof first);
}

}  // namespace

CentreMinusBox::CentreMinusBox(int32_t centreWeight, int32_t divisor) : weight_(centreWeight), divisor_(divisor) {
  if (divisor_ > 1 && weight_ == divisor_ + 9) {
    floorQuotients_.resize(2 * kSpread + 1);
    for (int e = -kSpread; e <= kSpread; ++e) {
      const int q = e / divisor_;
      floorQuotients_[size_t(e + kSpread)] = static_cast<int16_t>(q * divisor_ > e ? q - 1 : q);
    }
  }
}

void CentreMinusBox::Row(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, size_t bytes, uint8_t* out) const {
  size_t i = 0;
  // A row holds bytes + 6 cells, so the loads at i + 6 stay inside it.
  if (divisor_ == 1 && weight_ >= -119 && weight_ <= 119) {
    // 16-bit lanes hold |weight x 255| + 9 x 255.
    const Shorts zero{}, top = zero + 255;
    const auto weight = static_cast<int16_t>(weight_);
    for (; i + kLanes <= bytes; i += kLanes) {
      Shorts sum = Widened<Shorts>(r1 + i + 3) * weight - BoxLanes(r0, r1, r2, i);
      sum = sum < zero ? zero : sum;
      sum = sum > top ? top : sum;
      const Bytes result = __builtin_convertvector(sum, Bytes);
      std::memcpy(out + i, &result, sizeof result);
    }
  } else if (!floorQuotients_.empty()) {
    // With centre c the sum is divisor x c + e, e = 9c - box within +-kSpread.
    // Where the sum is not negative its truncated quotient is its floor,
    // c + floor(e / divisor); where it is negative, so is c + floor(e /
    // divisor), and both clamp to 0.
    const int16_t* quotient = floorQuotients_.data() + kSpread;
    for (; i + kLanes <= bytes; i += kLanes) {
      const Shorts centre = Widened<Shorts>(r1 + i + 3);
      const Shorts e = centre * int16_t(9) - BoxLanes(r0, r1, r2, i);
      for (size_t l = 0; l < kLanes; ++l)
        out[i + l] = static_cast<uint8_t>(std::clamp(centre[l] + quotient[e[l]], 0, 255));
    }
  }
  for (; i < bytes; ++i) {
    int32_t sum = weight_ * r1[i + 3] - Box(r0, r1, r2, i);
    if (divisor_ > 1) sum /= divisor_;
    out[i] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
  }
}

namespace {

// Eight lanes of doubles for the relief (one AVX-512 register; the AVX2 and
// plain builds split them); lane-wise IEEE operations without fused
// multiply-add, so every build rounds as the scalar formula does.
using ReliefLanes = double __attribute__((vector_size(64)));
using ReliefInts = int32_t __attribute__((vector_size(32)));
using ReliefIntBytes = uint8_t __attribute__((vector_size(32)));
using ReliefBytes = uint8_t __attribute__((vector_size(8)));
constexpr int kReliefLanes = 8;

template <int Step, typename T>
[[gnu::always_inline]] inline void GreyLevelsOf(const uint8_t* pixels, int width, T* out) {
  for (int x = 0; x < width; ++x, pixels += Step)
    out[x] = static_cast<T>(static_cast<int32_t>((59u * pixels[1] + 30u * pixels[2] + 11u * pixels[0]) / 100u));
}

template <int Step>
[[gnu::always_inline]] inline void SpreadGrey(const uint8_t* levels, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x, out += Step) out[0] = out[1] = out[2] = levels[x];
}

}  // namespace

VELLUMARK_CLONES_V4_AVX2 void GreyLevels(const uint8_t* pixels, int step, int width, double* out) {
  if (step == 3)
    GreyLevelsOf<3>(pixels, width, out);
  else
    GreyLevelsOf<4>(pixels, width, out);
}

VELLUMARK_CLONES_V4_AVX2 void GreyBytes(const uint8_t* pixels, int step, int width, uint8_t* out) {
  if (step == 3)
    GreyLevelsOf<3>(pixels, width, out);
  else
    GreyLevelsOf<4>(pixels, width, out);
}

VELLUMARK_CLONES_V4_AVX2 void WidenLevels(const uint8_t* levels, int width, double* out) {
  for (int x = 0; x < width; ++x) out[x] = levels[x];
}

VELLUMARK_CLONES_V4_AVX2 void ReliefLevels(const double* g0, const double* g1, const double* g2, int width,
                                           const double weights[9], uint8_t* levels) {
  const double* g[3] = {g0, g1, g2};
  // The centre weight is 0: its term and the sum's starting 0.0 add exact
  // zeros, which can change only the sign of a zero sum (truncated to 0
  // either way), so both are left out.
  int x = 0;
  auto at = [&](int p, int x) {
    ReliefLanes v;
    std::memcpy(&v, g[p / 3] + x + p % 3, sizeof v);
    return v;
  };
  // The weights in locals (the output may alias them as far as the
  // compiler knows).
  const double w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3], w5 = weights[5], w6 = weights[6],
               w7 = weights[7], w8 = weights[8];
  const ReliefInts zero{}, top = zero + 255;
  for (; x + kReliefLanes <= width; x += kReliefLanes) {
    ReliefLanes sum = w0 * at(0, x);
    sum += w1 * at(1, x);
    sum += w2 * at(2, x);
    sum += w3 * at(3, x);
    sum += w5 * at(5, x);
    sum += w6 * at(6, x);
    sum += w7 * at(7, x);
    sum += w8 * at(8, x);
    ReliefInts relief = __builtin_convertvector(sum, ReliefInts) + 128;
    relief = relief < zero ? zero : relief;
    relief = relief > top ? top : relief;
    // The low byte of each lane (0..255), picked by one shuffle.
    const auto lanes = reinterpret_cast<ReliefIntBytes>(relief);
    const ReliefBytes bytes = __builtin_shufflevector(lanes, lanes, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(levels + x, &bytes, sizeof bytes);
  }
  for (; x < width; ++x) {
    double sum = weights[0] * g0[x];
    for (int p = 1; p < 9; ++p)
      if (p != 4) sum += weights[p] * g[p / 3][x + p % 3];
    levels[x] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(sum) + 128, 0, 255));
  }
}

VELLUMARK_CLONES_V4_AVX2 void SpreadGreyLevels(const uint8_t* levels, int width, uint8_t* out, int step) {
  if (step == 3)
    SpreadGrey<3>(levels, width, out);
  else
    SpreadGrey<4>(levels, width, out);
}

void Median3x3Row(const uint8_t* g0, const uint8_t* g1, const uint8_t* g2, int width, uint8_t* scratch,
                  uint8_t* firstAt) {
  const uint8_t* g[3] = {g0, g1, g2};
  const size_t columns = size_t(width) + 2;
  uint8_t *lo = scratch, *mid = scratch + columns, *hi = scratch + 2 * columns;
  auto vectorLoad = [&](size_t j, int r) { return LoadBytes(g[r] + j); };
  auto byteLoad = [&](size_t j, int r) { return g[r][j]; };
  size_t j = 0;
  for (; j + kLanes <= columns; j += kLanes) SortColumn<Bytes>(vectorLoad, j, lo, mid, hi);
  for (; j < columns; ++j) SortColumn<uint8_t>(byteLoad, j, lo, mid, hi);
  size_t x = 0;
  // Pixel x reads padded columns x .. x + 2 of width + 2.
  for (; x + kLanes <= size_t(width); x += kLanes) MedianPixels<Bytes>(LoadBytes, g, x, lo, mid, hi, firstAt);
  for (; x < size_t(width); ++x) MedianPixels<uint8_t>([](const uint8_t* p) { return *p; }, g, x, lo, mid, hi, firstAt);
}

}  // namespace vellumark
