// Deriche's recursive Gaussian over blocks of byte lines, in vector lanes.
#include "effects/gauss_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/hsl.h"
#include "platform/imaging/function_clones.h"

// The lane helpers take and return vector values; they are always inlined,
// so the note on how such values would cross a call between builds of
// different vector widths does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vellumark {

DericheCoefficients DericheFor(int radius) {
  // The Gaussian falls to 1/255 at radius + 1 pixels.
  const double reach = double(radius + 1) * double(radius + 1);
  const double sigma = std::sqrt(-reach / (2 * std::log(kOneOver255)));
  const double k = sigma * std::sqrt(6.283185307179586);
  const double a0 = 1.6803 / k, a1 = 3.735 / k, c0 = -0.6803 / k, c1 = -0.2598 / k;
  const double b0 = -1.783 / sigma, b1 = -1.723 / sigma, w0 = 0.6318 / sigma, w1 = 1.997 / sigma;
  const double cw0 = std::cos(w0), sw0 = std::sin(w0), cw1 = std::cos(w1), sw1 = std::sin(w1);
  DericheCoefficients c{};
  c.p[0] = a0 + c0;
  c.p[1] = std::exp(b0) * (a1 * sw0 - (2 * c0 + a0) * cw0) + std::exp(b1) * (c1 * sw1 - (2 * a0 + c0) * cw1);
  c.p[2] = 2 * std::exp(b0 + b1) * ((a0 + c0) * cw1 * cw0 - a1 * cw1 * sw0 - c1 * cw0 * sw1) + a0 * std::exp(2 * b1) +
           c0 * std::exp(2 * b0);
  c.p[3] = std::exp(b0 + 2 * b1) * (a1 * sw0 - a0 * cw0) + std::exp(b1 + 2 * b0) * (c1 * sw1 - c0 * cw1);
  c.p[4] = 0;
  c.d[0] = 0;
  c.d[1] = -2 * std::exp(b1) * cw1 - 2 * std::exp(b0) * cw0;
  c.d[2] = 4 * cw1 * cw0 * std::exp(b0 + b1) + std::exp(2 * b1) + std::exp(2 * b0);
  c.d[3] = -2 * cw0 * std::exp(b0 + 2 * b1) - 2 * cw1 * std::exp(b1 + 2 * b0);
  c.d[4] = std::exp(2 * b0 + 2 * b1);
  c.m[0] = 0;
  for (int i = 1; i <= 4; ++i) c.m[i] = c.p[i] - c.d[i] * c.p[0];
  const double denominator = 1 + c.d[0] + c.d[1] + c.d[2] + c.d[3] + c.d[4];
  const double gPlus = (c.p[0] + c.p[1] + c.p[2] + c.p[3] + c.p[4]) / denominator;
  const double gMinus = (c.m[0] + c.m[1] + c.m[2] + c.m[3] + c.m[4]) / denominator;
  for (int K = 0; K < 4; ++K) {
    double causal = 0, anticausal = 0;
    for (int i = K + 1; i <= 4; ++i) {
      causal += c.p[i] - gPlus * c.d[i];
      anticausal += c.m[i] - gMinus * c.d[i];
    }
    c.causalBorder[K] = causal;
    c.anticausalBorder[K] = anticausal;
  }
  return c;
}

namespace {

// Eight lanes of doubles, one AVX-512 register; the AVX2 and plain builds
// split them into halves and SSE2 pairs. The operations are lane-wise IEEE
// operations, so the results are those of the scalar formulas. Work lines
// are addressed as arrays of lanes (N is a multiple of 8), so no vector
// value crosses a call.
constexpr int kLanes = 8;
using Lanes = double __attribute__((vector_size(8 * kLanes), aligned(8)));

// clamp(truncate(v)); max and min turn NaN into 0.
inline uint8_t ClampTruncate(double v) {
  return static_cast<uint8_t>(static_cast<int>(std::min(255.0, std::max(0.0, v))));
}
// ClampTruncate of every lane, with the comparisons of std::max and std::min
// written lane-wise so that the compiler keeps them in vectors.
inline void StoreBytes(uint8_t* out, Lanes v) {
  static_assert(kLanes == 8);
  typedef int32_t Ints __attribute__((vector_size(32)));
  typedef uint8_t IntBytes __attribute__((vector_size(32)));
  const Lanes zero{}, top = zero + 255.0;
  v = zero < v ? v : zero;  // std::max(0.0, v)
  v = v < top ? v : top;    // std::min(255.0, v)
  // The low byte of each truncated lane (0..255), picked by one shuffle.
  const IntBytes b = reinterpret_cast<IntBytes>(__builtin_convertvector(v, Ints));
  const auto bytes = __builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28);
  std::memcpy(out, &bytes, sizeof bytes);
}

// Eight bytes of a lane group as doubles: each byte b zero-extended into the
// mantissa of 2^52 gives exactly 2^52 + b, and subtracting 2^52 leaves b
// exactly (this form compiles to three vector operations).
using LaneWords = uint64_t __attribute__((vector_size(8 * kLanes)));
[[gnu::always_inline]] inline Lanes LoadLanes(const uint8_t* p) {
  LaneWords q;
  for (int l = 0; l < kLanes; ++l) q[l] = p[l];
  const LaneWords exponent = LaneWords{} + 0x4330000000000000u;
  return reinterpret_cast<Lanes>(q | exponent) - 4503599627370496.0;
}

// Where the samples of a block of N lines lie: sample i of line l is the
// byte at (*this)(i) + l.
// A block of columns of the raster itself: row i, from byte `offset`. Each
// sample lies in another row, so the rows a few steps ahead are fetched
// early; the hardware does not foresee them.
template <int N>
struct RasterColumns {
  uint8_t* const* rows;
  size_t offset;
  uint8_t* operator()(int i) const { return rows[i] + offset; }
  void Prefetch(int i) const {
    __builtin_prefetch(rows[i] + offset);
    __builtin_prefetch(rows[i] + offset + N - 1);
  }
};
// N lines interleaved in one buffer, sample by sample (read in order).
template <int N>
struct InterleavedLines {
  uint8_t* base;
  uint8_t* operator()(int i) const { return base + size_t(i) * N; }
  void Prefetch(int) const {}
};
// How many steps ahead the samples are fetched.
constexpr int kPrefetchSteps = 8;

// Filters a block of N lines of `length` byte samples in place, with `y`
// (length * N doubles) as room for the causal output. Every lane sees
// exactly the operations of a single-line filter in the same order, so
// filtering lines side by side changes no result; terms whose coefficient
// is 0 (p4, m0, d0) add exact zeros and are left out. The samples a step
// reads again are kept as doubles in small rings, so the anticausal pass can
// overwrite each sample as soon as it is read.
template <int N, class Lines>
__attribute__((always_inline)) inline void FilterLines(const DericheCoefficients& c, Lines lines, double* y,
                                                       int length) {
  static_assert(N % kLanes == 0);
  constexpr int M = N / kLanes;  // lane groups per sample
  Lanes* yv = reinterpret_cast<Lanes*>(y);
  // Coefficients in locals: stores to the work lines cannot change them, so
  // they stay in registers.
  const double p0 = c.p[0], p1 = c.p[1], p2 = c.p[2], p3 = c.p[3];
  const double m1 = c.m[1], m2 = c.m[2], m3 = c.m[3], m4 = c.m[4];
  const double d1 = c.d[1], d2 = c.d[2], d3 = c.d[3], d4 = c.d[4];
  // Causal pass; xs[i & 3] holds sample i as doubles.
  Lanes xs[4][M];
  const uint8_t* first = lines(0);
  for (int i = 0; i < length; ++i) {
    if (i + kPrefetchSteps < length) lines.Prefetch(i + kPrefetchSteps);
    const uint8_t* in = lines(i);
    Lanes* x0 = xs[i & 3];
    if (i >= 4) {
      const Lanes *x1 = xs[(i - 1) & 3], *x2 = xs[(i - 2) & 3], *x3 = xs[(i - 3) & 3];
      const size_t at = size_t(i) * M;
      for (int v = 0; v < M; ++v) {
        x0[v] = LoadLanes(in + kLanes * v);
        Lanes acc = p0 * x0[v];
        acc += p1 * x1[v] - d1 * yv[at - M + v];
        acc += p2 * x2[v] - d2 * yv[at - 2 * M + v];
        acc += p3 * x3[v] - d3 * yv[at - 3 * M + v];
        acc += -(d4 * yv[at - 4 * M + v]);
        yv[at + v] = acc;
      }
      continue;
    }
    for (int v = 0; v < M; ++v) x0[v] = LoadLanes(in + kLanes * v);
    const size_t at = size_t(i) * N;
    for (int l = 0; l < N; ++l) {
      double acc = c.p[0] * in[l];
      for (int k = 1; k <= i; ++k) acc += c.p[k] * xs[(i - k) & 3][l / kLanes][l % kLanes] - c.d[k] * y[at - k * N + l];
      y[at + l] = acc + double(first[l]) * c.causalBorder[i];
    }
  }
  // Anticausal pass from the end, added to the causal output on the fly;
  // r[k - 1] holds y-[j + k] and x[k - 1] the sample j + k.
  Lanes ring[5][M], samples[5][M];
  Lanes* r[5] = {ring[0], ring[1], ring[2], ring[3], ring[4]};
  Lanes* x[5] = {samples[0], samples[1], samples[2], samples[3], samples[4]};
  Lanes last[M];
  for (int v = 0; v < M; ++v) last[v] = LoadLanes(lines(length - 1) + kLanes * v);
  for (int i = 0; i < length; ++i) {
    const int j = length - 1 - i;
    if (j >= kPrefetchSteps) lines.Prefetch(j - kPrefetchSteps);
    uint8_t* out = lines(j);
    Lanes *cur = r[4], *xj = x[4];
    for (int v = 0; v < M; ++v) xj[v] = LoadLanes(out + kLanes * v);
    if (i >= 4) {
      const size_t at = size_t(j) * M;
      for (int v = 0; v < M; ++v) {
        Lanes acc = m1 * x[0][v] - d1 * r[0][v];
        acc += m2 * x[1][v] - d2 * r[1][v];
        acc += m3 * x[2][v] - d3 * r[2][v];
        acc += m4 * x[3][v] - d4 * r[3][v];
        cur[v] = acc;
        StoreBytes(out + kLanes * v, yv[at + v] + acc);
      }
    } else {
      double* curLanes = reinterpret_cast<double*>(cur);
      const size_t at = size_t(j) * N;
      for (int l = 0; l < N; ++l) {
        double acc = 0;
        for (int k = 1; k <= i; ++k)
          acc += c.m[k] * x[k - 1][l / kLanes][l % kLanes] - c.d[k] * r[k - 1][l / kLanes][l % kLanes];
        acc += last[l / kLanes][l % kLanes] * c.anticausalBorder[i];
        curLanes[l] = acc;
        out[l] = ClampTruncate(y[at + l] + acc);
      }
    }
    r[4] = r[3], r[3] = r[2], r[2] = r[1], r[1] = r[0], r[0] = cur;
    x[4] = x[3], x[3] = x[2], x[2] = x[1], x[1] = x[0], x[0] = xj;
  }
}

// 4-byte pixels (or 3-byte ones widened to 4) of eight rows, eight at a time.
using Words = uint32_t __attribute__((vector_size(32)));
using WordBytes = uint8_t __attribute__((vector_size(32)));

// An 8 x 8 transpose of 4-byte elements: m[r][k] becomes m[k][r].
[[gnu::always_inline]] inline void Transpose8(Words m[8]) {
  Words t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shufflevector(m[i], m[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(m[i], m[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int k = 0; k < 4; ++k) {
    m[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    m[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Eight pixels of Bpp bytes from p as 4-byte elements (a 3-byte pixel's
// fourth byte repeats its third), and back. Both move 32 bytes: with 3-byte
// pixels, 8 more than the pixels hold (see the callers).
template <int Bpp>
[[gnu::always_inline]] inline Words LoadPixels(const uint8_t* p) {
  WordBytes v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (Bpp == 3)
    v = __builtin_shufflevector(v, v, 0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15, 16, 17, 17,
                                18, 19, 20, 20, 21, 22, 23, 23);
  return reinterpret_cast<Words>(v);
}
template <int Bpp>
[[gnu::always_inline]] inline void StorePixels(uint8_t* p, const Words& m) {
  WordBytes v = reinterpret_cast<WordBytes>(m);
  if constexpr (Bpp == 3)
    v = __builtin_shufflevector(v, v, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
                                29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
  std::memcpy(p, &v, sizeof v);
}

// Pixels from x on that the transposes may move: with 3-byte pixels their
// 32-byte loads and stores reach 8 bytes past the eight pixels (11 pixels in
// all), which the next pixels' moves overwrite.
template <int Bpp>
constexpr int kTransposeReach = Bpp == 3 ? 11 : 8;

// The pixels of `count` rows of Bpp bytes interleaved pixel by pixel into
// a block of N bytes a sample (pixel x of row r at block[x * N + r * Bpp]),
// and back: eight pixels of the eight rows at a time as a transpose (each
// move reaching into pixels that later moves overwrite), the rest one by
// one. There a 3-byte pixel moves as 4 bytes whose last byte
// lands where the next store will write (the next row's pixel in the block,
// the next pixel in a row); only each row's last pixel moves as 3 bytes, so
// nothing is read or written past a row or the block.
template <int Bpp>
[[gnu::always_inline]] inline void InterleaveRowsOf(uint8_t* const* rows, int count, int w, uint8_t* block) {
  static_assert(kGaussLinesPerBlock == 8);
  constexpr size_t N = size_t(kGaussLinesPerBlock) * Bpp;
  int x = 0;
  for (; x + kTransposeReach<Bpp> <= w; x += 8) {
    Words m[8];
    for (int r = 0; r < 8; ++r) m[r] = r < count ? LoadPixels<Bpp>(rows[r] + size_t(x) * Bpp) : Words{};
    Transpose8(m);
    for (int k = 0; k < 8; ++k) StorePixels<Bpp>(block + size_t(x + k) * N, m[k]);
  }
  for (; x < w; ++x) {
    uint8_t* sample = block + size_t(x) * N;
    const size_t at = size_t(x) * Bpp;
    if (Bpp == 4 || x + 1 < w)
      for (int r = 0; r < count; ++r) std::memcpy(sample + r * Bpp, rows[r] + at, 4);
    else
      for (int r = 0; r < count; ++r) std::memcpy(sample + r * Bpp, rows[r] + at, Bpp);
  }
}
template <int Bpp>
[[gnu::always_inline]] inline void DeinterleaveRowsOf(const uint8_t* block, int count, int w, uint8_t* const* rows) {
  constexpr size_t N = size_t(kGaussLinesPerBlock) * Bpp;
  int x = 0;
  for (; x + kTransposeReach<Bpp> <= w; x += 8) {
    Words m[8];
    for (int k = 0; k < 8; ++k) m[k] = LoadPixels<Bpp>(block + size_t(x + k) * N);
    Transpose8(m);
    for (int r = 0; r < count; ++r) StorePixels<Bpp>(rows[r] + size_t(x) * Bpp, m[r]);
  }
  for (; x < w; ++x) {
    const uint8_t* sample = block + size_t(x) * N;
    const size_t at = size_t(x) * Bpp;
    if (Bpp == 4 || x + 1 < w)
      for (int r = 0; r < count; ++r) std::memcpy(rows[r] + at, sample + r * Bpp, 4);
    else
      for (int r = 0; r < count; ++r) std::memcpy(rows[r] + at, sample + r * Bpp, Bpp);
  }
}

}  // namespace

// The entry points, also compiled for AVX-512 and AVX2 (without fused
// multiply-add, so every product and sum is rounded as in the plain build)
// and picked when the processor has them.
static_assert(kGaussColumnBytes % kLanes == 0);
VELLUMARK_CLONES_AVX512_AVX2 void FilterGaussColumns(const DericheCoefficients& c, uint8_t* const* rows, size_t offset,
                                                     double* y, int length) {
  FilterLines<kGaussColumnBytes>(c, RasterColumns<kGaussColumnBytes>{rows, offset}, y, length);
}
VELLUMARK_CLONES_AVX512_AVX2 void FilterGaussColumnBlock(const DericheCoefficients& c, uint8_t* block, double* y,
                                                         int length) {
  FilterLines<kGaussColumnBytes>(c, InterleavedLines<kGaussColumnBytes>{block}, y, length);
}
VELLUMARK_CLONES_AVX512_AVX2 void FilterGaussRows(const DericheCoefficients& c, int bpp, uint8_t* block, double* y,
                                                  int length) {
  if (bpp == 3)
    FilterLines<kGaussLinesPerBlock * 3>(c, InterleavedLines<kGaussLinesPerBlock * 3>{block}, y, length);
  else
    FilterLines<kGaussLinesPerBlock * 4>(c, InterleavedLines<kGaussLinesPerBlock * 4>{block}, y, length);
}

VELLUMARK_CLONES_V4_AVX2 void InterleaveRows(uint8_t* const* rows, int count, int w, int bpp, uint8_t* block) {
  if (bpp == 3)
    InterleaveRowsOf<3>(rows, count, w, block);
  else
    InterleaveRowsOf<4>(rows, count, w, block);
}
VELLUMARK_CLONES_V4_AVX2 void DeinterleaveRows(const uint8_t* block, int count, int w, int bpp, uint8_t* const* rows) {
  if (bpp == 3)
    DeinterleaveRowsOf<3>(block, count, w, rows);
  else
    DeinterleaveRowsOf<4>(block, count, w, rows);
}

}  // namespace vellumark
