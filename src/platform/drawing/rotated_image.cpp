// A rotated or sheared image fill with CAIRO_FILTER_BEST, to the bytes
// Cairo 1.16's image backend makes, without its per-pixel fetch chain. The
// steps are Cairo's and pixman's own, in their order and arithmetic:
//  - the pattern matrix is the inverse world transform followed by the
//    pattern's matrix (doubles, through Cairo's own matrix functions);
//  - it becomes a 16.16 pixman transform plus an integer offset, fixed at
//    the centre of the operation's extents;
//  - the filter is pixman's separable convolution with the Catmull-Rom
//    weights Cairo tables for the transform's scale, in 1/2^n phases;
//  - each device pixel's centre maps to the source, snaps to the middle of
//    its phase and sums the padded source pixels of its window with the
//    product weights, rounded to 8 bits and clamped;
//  - coverage of the antialiased rectangle comes from Cairo itself (the
//    same path filled into an A8 mask, one band of rows at a time), and the
//    filtered pixel, scaled by it, goes OVER the target as pixman composites
//    it.
// Only the convolution and compositing are done here, band by band with the
// weights looked up per phase, and the bands split over the call's threads.
// A band reads the source's own rows (or converts the few it samples) and
// writes the target's, so no full-size copy of either is made.
#include "platform/drawing/rotated_image.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/drawing/cairo_handles.h"
#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/resample.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {

using Fixed = int32_t;  // pixman's 16.16
constexpr Fixed kOne = 1 << 16;

// Cairo's double to 16.16 (the magic-number conversion: nearest, ties to
// even, low 32 bits).
Fixed ToFixed16(double d) { return static_cast<Fixed>(static_cast<int64_t>(std::nearbyint(d * 65536.0))); }
// Cairo's double to its 24.8 path coordinates.
int32_t ToFixed8(double d) { return static_cast<int32_t>(static_cast<int64_t>(std::nearbyint(d * 256.0))); }

struct PixmanTransform {
  Fixed m[3][3];
};

// pixman_transform_point_3d: false when a coordinate leaves 16.16.
bool TransformPoint(const PixmanTransform& t, const int64_t in[3], int64_t out[3]) {
  int64_t r[3];
  for (int i = 0; i < 3; ++i) {
    int64_t lo = 0, hi = 0;
    for (int j = 0; j < 3; ++j) {
      lo += static_cast<int64_t>(t.m[i][j]) * (in[j] & 0xFFFF);
      hi += static_cast<int64_t>(t.m[i][j]) * (in[j] >> 16);
    }
    r[i] = hi + ((lo + 0x8000) >> 16);
  }
  for (int i = 0; i < 3; ++i) {
    out[i] = r[i];
    if (r[i] != static_cast<Fixed>(r[i])) return false;
  }
  return true;
}

constexpr double kScalingEpsilon = 1.0 / 256;  // one 24.8 unit
constexpr double kPixmanMaxInt = 32767;

bool HasUnityScale(const cairo_matrix_t& m) {
  const double det = m.xx * m.yy - m.yx * m.xy;
  if (std::fabs(det * det - 1.0) < kScalingEpsilon) {
    if (std::fabs(m.xy) < kScalingEpsilon && std::fabs(m.yx) < kScalingEpsilon) return true;
    if (std::fabs(m.xx) < kScalingEpsilon && std::fabs(m.yy) < kScalingEpsilon) return true;
  }
  return false;
}

bool IsTranslation(const cairo_matrix_t& m) { return m.xx == 1.0 && m.yx == 0.0 && m.xy == 0.0 && m.yy == 1.0; }

// _cairo_matrix_to_pixman_matrix: the transform, its translation adjusted
// so that pixman agrees with Cairo at (xc, yc).
PixmanTransform ToPixman(const cairo_matrix_t& matrix, double xc, double yc) {
  PixmanTransform t{{{ToFixed16(matrix.xx), ToFixed16(matrix.xy), ToFixed16(matrix.x0)},
                     {ToFixed16(matrix.yx), ToFixed16(matrix.yy), ToFixed16(matrix.y0)},
                     {0, 0, kOne}}};
  if (HasUnityScale(matrix)) return t;
  cairo_matrix_t inv = matrix;
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return t;
  for (int iteration = 0; iteration < 5; ++iteration) {
    const int64_t v[3] = {ToFixed16(xc), ToFixed16(yc), kOne};
    int64_t r[3];
    if (!TransformPoint(t, v, r)) return t;
    double x = static_cast<Fixed>(r[0]) / 65536.0, y = static_cast<Fixed>(r[1]) / 65536.0;
    cairo_matrix_transform_point(&inv, &x, &y);
    x -= xc;
    y -= yc;
    cairo_matrix_transform_distance(&matrix, &x, &y);
    const Fixed dx = ToFixed16(x), dy = ToFixed16(y);
    t.m[0][2] -= dx;
    t.m[1][2] -= dy;
    if (dx == 0 && dy == 0) break;
  }
  return t;
}

// _cairo_matrix_to_pixman_matrix_offset for a matrix that is no
// translation: the transform and the offset added to device coordinates.
PixmanTransform ToPixmanWithOffset(const cairo_matrix_t& matrix, double xc, double yc, int& xOffset, int& yOffset) {
  cairo_matrix_t m = matrix;
  xOffset = yOffset = 0;
  if (m.x0 != 0.0 || m.y0 != 0.0) {
    double tx = m.x0, ty = m.y0;
    double norm = std::max(std::fabs(tx), std::fabs(ty));
    for (int i = -1; i < 2; i += 2)
      for (int j = -1; j < 2; j += 2) {
        double den = (m.xx + i) * (m.yy + j) - m.xy * m.yx;
        if (std::fabs(den) < DBL_EPSILON) continue;
        double x = m.y0 * m.xy - m.x0 * (m.yy + j);
        double y = m.x0 * m.yx - m.y0 * (m.xx + i);
        den = 1 / den;
        x *= den;
        y *= den;
        const double newNorm = std::max(std::fabs(x), std::fabs(y));
        if (norm > newNorm) {
          norm = newNorm;
          tx = x;
          ty = y;
        }
      }
    tx = std::floor(tx);
    ty = std::floor(ty);
    xOffset = static_cast<int>(-tx);
    yOffset = static_cast<int>(-ty);
    cairo_matrix_translate(&m, tx, ty);
  }
  return ToPixman(m, xc, yc);
}

// ---- Cairo's separable convolution tables --------------------------------

double GeneralCubic(double x, double r, double B, double C) {
  if (r < 1.0) return GeneralCubic(x * 2 - .5, r * 2, B, C) + GeneralCubic(x * 2 + .5, r * 2, B, C);
  const double ax = std::fabs(x / r);
  if (ax < 1) return (((12 - 9 * B - 6 * C) * ax + (-18 + 12 * B + 6 * C)) * ax * ax + (6 - 2 * B)) / 6;
  if (ax < 2) return ((((-B - 6 * C) * ax + (6 * B + 30 * C)) * ax + (-12 * B - 48 * C)) * ax + (8 * B + 24 * C)) / 6;
  return 0.0;
}
double CatmullRom(double x, double r) { return GeneralCubic(x, r, 0.0, 0.5); }
int CubicWidth(double r) { return std::max(2, static_cast<int>(std::ceil(r * 4))); }
double Box(double x, double r) {
  return std::max(0.0, std::min(std::min(r, 1.0), std::min((r + 1) / 2 - x, (r + 1) / 2 + x)));
}
int BoxWidth(double r) { return r < 1.0 ? 2 : static_cast<int>(std::ceil(r + 1)); }

// One axis: `width` weights for each of 2^subsample phases.
void AxisWeights(bool box, double r, int width, int subsample, Fixed* p) {
  const int phases = 1 << subsample;
  if (width <= 1) {
    for (int i = 0; i < phases; ++i) *p++ = kOne;
    return;
  }
  const double step = 1.0 / phases;
  for (int i = 0; i < phases; ++i) {
    const double frac = (i + .5) * step;
    const double x1 = std::ceil(frac - width / 2.0 - 0.5) - frac + 0.5;
    double total = 0;
    Fixed newTotal = 0;
    for (int j = 0; j < width; ++j) {
      const double v = box ? Box(x1 + j, r) : CatmullRom(x1 + j, r);
      total += v;
      p[j] = static_cast<Fixed>(v * 65536.0);
    }
    total = 1 / total;
    for (int j = 0; j < width; ++j) newTotal += (p[j] = static_cast<Fixed>(p[j] * total));
    p[width / 2] += kOne - newTotal;
    p += width;
  }
}

struct Convolution {
  int width = 0, height = 0;  // taps
  int xBits = 0, yBits = 0;   // phase bits
  std::vector<Fixed> x, y;    // weights, phase by phase
  // Per phase, the span of taps from the first to the last weight that is
  // not zero: the others add nothing to pixman's sums.
  struct Span {
    int first = 0, count = 0;
  };
  std::vector<Span> xSpans, ySpans;
};

std::vector<Convolution::Span> NonZeroSpans(const std::vector<Fixed>& weights, int width) {
  std::vector<Convolution::Span> spans(weights.size() / width);
  for (size_t p = 0; p < spans.size(); ++p) {
    const Fixed* w = weights.data() + p * width;
    int first = 0, last = width - 1;
    while (first < width && w[first] == 0) ++first;
    while (last >= first && w[last] == 0) --last;
    spans[p] = {first, last - first + 1};
  }
  return spans;
}

// The filter _pixman_image_set_properties picks for CAIRO_FILTER_BEST.
Convolution BestFilter(const cairo_matrix_t& m) {
  double dx = std::hypot(m.xx, m.xy), dy = std::hypot(m.yx, m.yy);
  if (!(dx < 0x7FFF)) dx = 0x7FFF;
  if (!(dy < 0x7FFF)) dy = 0x7FFF;
  bool box = false;
  auto limit = [&box](double& d) {
    if (d > 16.0) {
      d = 16.0;
      box = true;
    } else if (d < 1.0) {
      if (d < 1.0 / 128)
        d = 1.0 / 127;
      else if (d < 0.5)
        d = 1.0 / (1.0 / d - 1.0);
      else
        d = 1.0;
    }
  };
  limit(dx);
  limit(dy);
  Convolution c;
  auto axis = [box](double s, int& width, int& bits, std::vector<Fixed>& weights) {
    width = box ? BoxWidth(s) : CubicWidth(s);
    bits = 0;
    if (width > 1)
      while (s * (1 << bits) <= 128.0) ++bits;
    weights.resize(static_cast<size_t>(width) << bits);
    AxisWeights(box, s, width, bits, weights.data());
  };
  axis(dx, c.width, c.xBits, c.x);
  axis(dy, c.height, c.yBits, c.y);
  c.xSpans = NonZeroSpans(c.x, c.width);
  c.ySpans = NonZeroSpans(c.y, c.height);
  return c;
}

// ---- Per pixel ----------------------------------------------------------

inline uint32_t Mul8(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 0x80;
  return ((t >> 8) + t) >> 8;
}

// Source pixels, `data` holding pixel (originX, originY): the whole source
// read in place, or the part of it one tile of the target samples. `width`
// and `height` are the whole source's, whose edges pad. Pixels are
// premultiplied 32-bit words or 24-bit BGR, which reads as premultiplied
// with alpha 255.
struct Source {
  const uint8_t* data;
  int32_t stride;
  int originX, originY;
  int width, height;
  uint32_t alphaFill;  // 0xFF000000 for RGB24, whose fourth byte is not read
  template <int Bytes>
  const uint8_t* At(int x, int y) const {
    return data + static_cast<ptrdiff_t>(y - originY) * stride + static_cast<ptrdiff_t>(x - originX) * Bytes;
  }
};

// A pixel of 4 or 3 bytes as a premultiplied 32-bit word.
template <int Bytes>
inline uint32_t LoadPixel(const uint8_t* p, uint32_t alphaFill) {
  if constexpr (Bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v | alphaFill;
  } else {
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | 0xFF000000u;
  }
}
template <int Bytes>
inline void StorePixel(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 4) {
    std::memcpy(p, &v, 4);
  } else {  // over an opaque pixel the result is opaque: its colour bytes are the 24-bit pixel
    p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
  }
}

// pixman's product weight of two axis weights.
inline int32_t Weight(Fixed fx, Fixed fy) {
  return static_cast<int32_t>((static_cast<int64_t>(fx) * fy + 0x8000) >> 16);
}

inline uint32_t Channel(int32_t total) { return static_cast<uint32_t>(std::clamp((total + 0x8000) >> 16, 0, 255)); }

// pixman's separable convolution at (vx, vy), PAD repeat, as one ARGB32:
// the window's padded pixels times the product weights, summed per channel,
// rounded and clamped. Weights that are zero add nothing, so only the span
// of non-zero taps of each axis is read.
// The common window, four rows of four pixels, with AVX2: per row the four
// product weights (64-bit products, of which the low 32 bits of the shifted
// value are pixman's weight), spread over the channels of two pixels per
// register; per channel the sums of both halves, rounded and clamped by the
// saturating packs.
// 24-bit rows are read 16 bytes at a time, of which four pixels' 12 are
// spread to 32-bit lanes.
template <int Bytes>
__attribute__((target("avx2"))) inline uint32_t Window4x4Avx2(const uint8_t* row, int stride, const Fixed* xw,
                                                              const Fixed* yw, uint32_t alphaFill) {
  const __m256i xw64 = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xw)));
  const __m256i round = _mm256_set1_epi64x(0x8000);
  const __m256i spreadLo = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2),
                spreadHi = _mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6);
  const __m128i fill = _mm_set1_epi32(static_cast<int>(alphaFill));
  __m256i accLo = _mm256_setzero_si256(), accHi = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i, row += stride) {
    const __m256i w = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(xw64, _mm256_set1_epi64x(yw[i])), round), 16);
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    if constexpr (Bytes == 3)
      px = _mm_shuffle_epi8(px, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    px = _mm_or_si128(px, fill);
    accLo =
        _mm256_add_epi32(accLo, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(px), _mm256_permutevar8x32_epi32(w, spreadLo)));
    accHi = _mm256_add_epi32(accHi, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(px, 8)),
                                                       _mm256_permutevar8x32_epi32(w, spreadHi)));
  }
  const __m256i both = _mm256_add_epi32(accLo, accHi);
  __m128i t = _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  t = _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(0x8000)), 16);
  t = _mm_packus_epi16(_mm_packs_epi32(t, t), t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(t));
}

template <bool Avx2, int Bytes>
__attribute__((always_inline)) inline uint32_t Convolve(const Source& s, const Convolution& c, Fixed vx, Fixed vy) {
  const int xShift = 16 - c.xBits, yShift = 16 - c.yBits;
  const Fixed xOff = ((c.width << 16) - kOne) >> 1, yOff = ((c.height << 16) - kOne) >> 1;
  const Fixed x = ((vx >> xShift) << xShift) + ((1 << xShift) >> 1);
  const Fixed y = ((vy >> yShift) << yShift) + ((1 << yShift) >> 1);
  const int px = (x & 0xFFFF) >> xShift, py = (y & 0xFFFF) >> yShift;
  const Convolution::Span xs = c.xSpans[px], ys = c.ySpans[py];
  const int x1 = ((x - 1 - xOff) >> 16) + xs.first, y1 = ((y - 1 - yOff) >> 16) + ys.first;
  const Fixed* xw = c.x.data() + static_cast<size_t>(px) * c.width + xs.first;
  const Fixed* yw = c.y.data() + static_cast<size_t>(py) * c.height + ys.first;
  const bool inside = x1 >= 0 && y1 >= 0 && x1 + xs.count <= s.width && y1 + ys.count <= s.height;
  if constexpr (Avx2) {
    // A 24-bit window's 16-byte loads stay inside the source: rows below
    // the last window row follow, or the row goes on for 6 more pixels.
    if (inside && xs.count == 4 && ys.count == 4 && (Bytes == 4 || y1 + 4 < s.height || x1 + 6 <= s.width))
      return Window4x4Avx2<Bytes>(s.At<Bytes>(x1, y1), s.stride, xw, yw, s.alphaFill);
  }
  if (inside && xs.count == 4 && ys.count == 4) {
    // The common window: four rows of four pixels, as 16 channel lanes.
    int32_t acc[16] = {};
    const uint8_t* row = s.At<Bytes>(x1, y1);
    for (int i = 0; i < 4; ++i, row += s.stride) {
      uint32_t q[4];
      for (int j = 0; j < 4; ++j) q[j] = LoadPixel<Bytes>(row + j * Bytes, s.alphaFill);
      uint8_t px16[16];
      std::memcpy(px16, q, 16);
      int32_t w[16];
      for (int j = 0; j < 4; ++j) {
        const int32_t f = Weight(xw[j], yw[i]);
        w[4 * j] = w[4 * j + 1] = w[4 * j + 2] = w[4 * j + 3] = f;
      }
      for (int k = 0; k < 16; ++k) acc[k] += static_cast<int32_t>(px16[k]) * w[k];
    }
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) out |= Channel(acc[ch] + acc[4 + ch] + acc[8 + ch] + acc[12 + ch]) << (8 * ch);
    return out;
  }
  int32_t tot[4] = {0, 0, 0, 0};  // memory order: B, G, R, A
  for (int i = 0; i < ys.count; ++i) {
    const Fixed fy = yw[i];
    const int sy = std::clamp(y1 + i, 0, s.height - 1);
    for (int j = 0; j < xs.count; ++j) {
      const uint32_t p = LoadPixel<Bytes>(s.At<Bytes>(std::clamp(x1 + j, 0, s.width - 1), sy), s.alphaFill);
      const int32_t f = Weight(xw[j], fy);
      for (int k = 0; k < 4; ++k) tot[k] += static_cast<int32_t>((p >> (8 * k)) & 0xFF) * f;
    }
  }
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= Channel(tot[k]) << (8 * k);
  return out;
}

// The filtered pixel `s` at coverage `c` OVER the target pixel `d`. An
// opaque pixel at full coverage is the result (the target's share, MUL_UN8
// of it and 0, is 0): FilterRowOf writes those, most pixels of a photo,
// without this.
__attribute__((always_inline)) inline uint32_t Over(uint32_t s, uint32_t c, uint32_t d, bool opaqueTarget) {
  if (c != 0xFF) {
    uint32_t m = 0;
    for (int k = 0; k < 4; ++k) m |= Mul8((s >> (8 * k)) & 0xFF, c) << (8 * k);
    s = m;
  }
  if (opaqueTarget) d |= 0xFF000000u;
  const uint32_t ia = 255 - (s >> 24);
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t v = ((s >> (8 * k)) & 0xFF) + Mul8((d >> (8 * k)) & 0xFF, ia);
    out |= std::min<uint32_t>(v, 255) << (8 * k);
  }
  return opaqueTarget ? out & 0xFFFFFFu : out;
}

// `count` pixels of a row, coverage and target pixels (32-bit premultiplied
// words, or 24-bit pixels) starting at the first, the source position
// stepping by (ux, uy) per pixel from (vx, vy). The AVX2 form computes the
// same integers.
template <bool Avx2, int SourceBytes, int TargetBytes>
__attribute__((always_inline)) inline void FilterRowOf(const Source& s, const Convolution& c, const uint8_t* coverage,
                                                       uint8_t* row, int count, Fixed vx, Fixed vy, Fixed ux, Fixed uy,
                                                       bool opaqueTarget) {
  for (int i = 0; i < count; ++i, vx += ux, vy += uy, row += TargetBytes) {
    const uint32_t k = coverage[i];
    if (k == 0) continue;
    const uint32_t p = Convolve<Avx2, SourceBytes>(s, c, vx, vy);
    // An opaque pixel at full coverage needs no read of the target (a fresh
    // canvas's pages are then first touched by the write alone).
    if (k == 0xFF && p >= 0xFF000000u)
      StorePixel<TargetBytes>(row, opaqueTarget ? p & 0xFFFFFFu : p);
    else
      StorePixel<TargetBytes>(row, Over(p, k, LoadPixel<TargetBytes>(row, 0), opaqueTarget));
  }
}
using FilterRowFn = void (*)(const Source&, const Convolution&, const uint8_t*, uint8_t*, int, Fixed, Fixed, Fixed,
                             Fixed, bool);
template <int SourceBytes, int TargetBytes>
__attribute__((target("avx2"))) void FilterRowAvx2(const Source& s, const Convolution& c, const uint8_t* coverage,
                                                   uint8_t* row, int count, Fixed vx, Fixed vy, Fixed ux, Fixed uy,
                                                   bool opaqueTarget) {
  FilterRowOf<true, SourceBytes, TargetBytes>(s, c, coverage, row, count, vx, vy, ux, uy, opaqueTarget);
}
template <int SourceBytes, int TargetBytes>
void FilterRowPlain(const Source& s, const Convolution& c, const uint8_t* coverage, uint8_t* row, int count, Fixed vx,
                    Fixed vy, Fixed ux, Fixed uy, bool opaqueTarget) {
  FilterRowOf<false, SourceBytes, TargetBytes>(s, c, coverage, row, count, vx, vy, ux, uy, opaqueTarget);
}
// [vectors][24-bit source][24-bit target]
constexpr FilterRowFn kFilterRows[2][2][2] = {
    {{FilterRowPlain<4, 4>, FilterRowPlain<4, 3>}, {FilterRowPlain<3, 4>, FilterRowPlain<3, 3>}},
    {{FilterRowAvx2<4, 4>, FilterRowAvx2<4, 3>}, {FilterRowAvx2<3, 4>, FilterRowAvx2<3, 3>}}};
// Tests compare the two forms.
std::atomic<bool> gPlainFilter{false};

// ---- Bands of rows ---------------------------------------------------------

// Rows per band: the coverage and the converted target rows of one band are
// what a thread holds besides the source tile it reads.
constexpr int kBandRows = 32;
// Target columns per tile of a band, whose source footprint is converted at
// once for sources that cannot be read in place.
constexpr int kTileColumns = 64;
// Largest source footprint per target pixel for which tiles pay off; a
// stronger reduction converts the source once, whole.
constexpr double kMaxTiledFootprint = 2.0;

// The covered part [first, last] of one band row; first > last: none.
struct Span {
  int first = 0, last = -1;
};

// Memory one thread reuses from band to band.
struct BandScratch {
  std::vector<uint32_t> rows, before;  // the band's target rows, premultiplied (bitmap targets)
  std::vector<uint8_t> tile;           // the converted source footprint of one tile
};

// The pixman transform, offsets and filter of one fill, and where pixels go.
struct Plan {
  PixmanTransform t{};
  int xOffset = 0, yOffset = 0;
  Convolution conv;
  int ex0 = 0, ey0 = 0, ex1 = 0, ey1 = 0;  // device extents
  bool vectors = false;                    // the AVX2 form
  uint8_t* targetBase = nullptr;           // the target's rows (a bitmap's pinned store of its own)
  int32_t targetStride = 0;

  // Pixman's source position of device pixel (x, y), 16.16.
  void Position(int x, int y, Fixed& vx, Fixed& vy) const {
    const int64_t v[3] = {(static_cast<int64_t>(x) + xOffset) * kOne + kOne / 2,
                          (static_cast<int64_t>(y) + yOffset) * kOne + kOne / 2, kOne};
    int64_t r[3];
    TransformPoint(t, v, r);
    vx = static_cast<Fixed>(r[0]);
    vy = static_cast<Fixed>(r[1]);
  }
  // Source pixels (clamped to the source) that any window of the device
  // rectangle [x0, x1) x [y0, y1) reads: positions are affine in the pixel,
  // so the corners bound them, widened by a window and its phase snapping.
  Rect Footprint(int x0, int y0, int x1, int y1, int sw, int sh) const {
    int lx = INT32_MAX, ly = INT32_MAX, hx = INT32_MIN, hy = INT32_MIN;
    for (const int y : {y0, y1 - 1})
      for (const int x : {x0, x1 - 1}) {
        Fixed vx, vy;
        Position(x, y, vx, vy);
        lx = std::min(lx, vx >> 16), hx = std::max(hx, vx >> 16);
        ly = std::min(ly, vy >> 16), hy = std::max(hy, vy >> 16);
      }
    lx = std::clamp(lx - conv.width - 2, 0, sw - 1), hx = std::clamp(hx + conv.width + 2, 0, sw - 1);
    ly = std::clamp(ly - conv.height - 2, 0, sh - 1), hy = std::clamp(hy + conv.height + 2, 0, sh - 1);
    return {lx, ly, hx - lx + 1, hy - ly + 1};
  }
};

// Cairo's coverage of the fill's rectangle over rows [y0, y1), every column
// of the target: the same path filled into an A8 surface whose device offset
// puts row y0 at its top. Cairo turns the path's first point to 24.8 after
// the offset; where that would round differently from the point without it,
// the surface starts at row 0 instead. Answers the row of the target at the
// surface's top, or -1 when Cairo failed.
int BandCoverage(const TransformedImageFill& fill, int y0, int y1, CairoSurface& mask) {
  double px = fill.x, py = fill.y;
  cairo_matrix_transform_point(&fill.ctm, &px, &py);
  const int top = ToFixed8(py - y0) == ToFixed8(py) - y0 * 256 ? y0 : 0;
  mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, fill.target.width, y1 - top));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return -1;
  cairo_surface_set_device_offset(mask.get(), 0, -top);
  CairoContext mc(cairo_create(mask.get()));
  cairo_set_matrix(mc.get(), &fill.ctm);
  cairo_set_antialias(mc.get(), fill.antialias);
  cairo_set_fill_rule(mc.get(), fill.fillRule);
  cairo_set_source_rgb(mc.get(), 1, 1, 1);
  cairo_rectangle(mc.get(), fill.x, fill.y, fill.width, fill.height);
  cairo_fill(mc.get());
  if (cairo_status(mc.get()) != CAIRO_STATUS_SUCCESS) return -1;
  cairo_surface_flush(mask.get());
  return top;
}

// One band: coverage, the target rows (converted for bitmap targets other
// than 24-bit ones, whose pixels are drawn on where they are), the filter
// tile by tile, and the changed runs written back. `inPlace`: the source's
// own rows (`sourceBytes` per pixel), else tiles are converted. False when
// Cairo or a conversion failed.
bool FillBand(const TransformedImageFill& fill, const Plan& plan, const Source* inPlace, int sourceBytes, int y0,
              int y1, BandScratch& scratch) {
  CairoSurface mask;
  const int top = BandCoverage(fill, y0, y1, mask);
  if (top < 0) return false;
  const uint8_t* coverage = cairo_image_surface_get_data(mask.get());
  const int maskStride = cairo_image_surface_get_stride(mask.get());
  auto coverageRow = [&](int y) { return coverage + static_cast<size_t>(y - top) * maskStride; };

  Span spans[kBandRows];
  int bx0 = INT32_MAX, bx1 = -1;  // covered columns of the band, [bx0, bx1]
  for (int y = y0; y < y1; ++y) {
    const uint8_t* cov = coverageRow(y);
    Span& s = spans[y - y0];
    s.first = plan.ex0;
    while (s.first < plan.ex1 && cov[s.first] == 0) ++s.first;
    s.last = plan.ex1 - 1;
    while (s.last >= s.first && cov[s.last] == 0) --s.last;
    if (s.first <= s.last) bx0 = std::min(bx0, s.first), bx1 = std::max(bx1, s.last);
  }
  if (bx1 < bx0) return true;

  const TransformedImageTarget& target = fill.target;
  Bitmap* bitmap = target.bitmap;
  const PixelFormat targetFormat = bitmap ? bitmap->GetPixelFormat() : PixelFormatUndefined;
  const int targetBytes = bitmap ? GetPixelFormatSize(targetFormat) / 8 : 4;
  const bool converted = bitmap && targetFormat != PixelFormat24bppRGB;
  uint8_t* const targetBase = plan.targetBase;
  const int32_t targetStride = plan.targetStride;
  const int bandWidth = bx1 - bx0 + 1;
  const ColorPalette none;
  auto targetPixel = [&](int x, int y) {
    return targetBase + static_cast<size_t>(y) * targetStride + static_cast<size_t>(x) * targetBytes;
  };
  auto convertedPixel = [&](int x, int y) {
    return scratch.rows.data() + static_cast<size_t>(y - y0) * bandWidth + (x - bx0);
  };
  // The pixel the filter draws on: the target's own, or its converted copy.
  auto drawnPixel = [&](int x, int y) {
    return converted ? reinterpret_cast<uint8_t*>(convertedPixel(x, y)) : targetPixel(x, y);
  };
  if (converted) {
    const size_t pixels = static_cast<size_t>(bandWidth) * (y1 - y0);
    if (scratch.rows.size() < pixels) scratch.rows.resize(pixels);
    for (int y = y0; y < y1; ++y) {
      const Span& s = spans[y - y0];
      if (s.first > s.last) continue;
      ConvertRow(targetFormat, targetPixel(s.first, y), PixelFormat32bppPARGB,
                 reinterpret_cast<uint8_t*>(convertedPixel(s.first, y)), s.last - s.first + 1, none);
    }
    if (scratch.before.size() < pixels) scratch.before.resize(pixels);
    std::memcpy(scratch.before.data(), scratch.rows.data(), pixels * 4);
  }
  const int drawnBytes = converted ? 4 : targetBytes;

  const int sw = fill.area.Width, sh = fill.area.Height;
  const int tileColumns = inPlace ? bandWidth : kTileColumns;
  const FilterRowFn filterRow = kFilterRows[plan.vectors][inPlace && sourceBytes == 3][drawnBytes == 3];
  for (int tx0 = bx0; tx0 <= bx1; tx0 += tileColumns) {
    const int tx1 = std::min(tx0 + tileColumns, bx1 + 1);  // exclusive
    int ty0 = y1, ty1 = y0;                                // rows of the tile that are covered
    for (int y = y0; y < y1; ++y) {
      const Span& s = spans[y - y0];
      if (std::max(s.first, tx0) <= std::min(s.last, tx1 - 1)) ty0 = std::min(ty0, y), ty1 = std::max(ty1, y + 1);
    }
    if (ty0 >= ty1) continue;
    Source tile{};
    if (inPlace) {
      tile = *inPlace;
    } else {
      const Rect f = plan.Footprint(tx0, ty0, tx1, ty1, sw, sh);
      const int32_t stride = f.Width * 4;
      const size_t bytes = static_cast<size_t>(stride) * f.Height;
      if (scratch.tile.size() < bytes) scratch.tile.resize(bytes);
      if (ReadArea(*fill.image, Rect{fill.area.X + f.X, fill.area.Y + f.Y, f.Width, f.Height}, PixelFormat32bppPARGB,
                   scratch.tile.data(), stride, fill.attributes) != Ok)
        return false;
      tile = Source{scratch.tile.data(), stride, f.X, f.Y, sw, sh, 0};
    }
    for (int y = ty0; y < ty1; ++y) {
      const Span& s = spans[y - y0];
      const int first = std::max(s.first, tx0), last = std::min(s.last, tx1 - 1);
      if (first > last) continue;
      Fixed vx, vy;
      plan.Position(first, y, vx, vy);
      filterRow(tile, plan.conv, coverageRow(y) + first, drawnPixel(first, y), last - first + 1, vx, vy, plan.t.m[0][0],
                plan.t.m[1][0], target.opaque);
    }
  }

  if (converted) {
    // Write back the runs that differ from the target as it read
    // premultiplied: the pixels the fill changed.
    for (int y = y0; y < y1; ++y) {
      const Span& s = spans[y - y0];
      const uint32_t* now = convertedPixel(0, y) + bx0;  // indexed by column - bx0
      const uint32_t* before = scratch.before.data() + static_cast<size_t>(y - y0) * bandWidth;
      for (int x = s.first; x <= s.last;) {
        if (now[x - bx0] == before[x - bx0]) {
          ++x;
          continue;
        }
        int stop = x;
        while (stop <= s.last && now[stop - bx0] != before[stop - bx0]) ++stop;
        ConvertRow(PixelFormat32bppPARGB, reinterpret_cast<const uint8_t*>(now + (x - bx0)), targetFormat,
                   targetPixel(x, y), stop - x, none);
        x = stop;
      }
    }
  }
  return true;
}

}  // namespace

void UsePlainTransformedImageFilter(bool on) { gPlainFilter = on; }

bool TransformedTargetOf(cairo_t* cr, TransformedImageFill& fill) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
    return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  double ox = 0, oy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (ox != 0 || oy != 0 || sx != 1 || sy != 1 || tw <= 0 || th <= 0) return false;
  {  // no clip but the surface's own extents
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    const bool whole = clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles == 1 &&
                       clips->rectangles[0].x == 0 && clips->rectangles[0].y == 0 && clips->rectangles[0].width == tw &&
                       clips->rectangles[0].height == th;
    cairo_rectangle_list_destroy(clips);
    if (!whole) return false;
  }
  cairo_surface_flush(target);
  fill.target = TransformedImageTarget{cairo_image_surface_get_data(target),
                                       cairo_image_surface_get_stride(target),
                                       format == CAIRO_FORMAT_RGB24,
                                       nullptr,
                                       tw,
                                       th};
  cairo_get_matrix(cr, &fill.ctm);
  fill.antialias = cairo_get_antialias(cr);
  fill.fillRule = cairo_get_fill_rule(cr);
  return true;
}

TransformedFillResult FillTransformedImage(const TransformedImageFill& fill) {
  constexpr auto kNot = TransformedFillResult::NotReproduced;
  const int tw = fill.target.width, th = fill.target.height;
  const int sw = fill.area.Width, sh = fill.area.Height;
  if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0 || fill.image == nullptr) return kNot;

  // The pattern matrix: device -> user -> source pixels.
  cairo_matrix_t inverse = fill.ctm, m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return kNot;
  cairo_matrix_multiply(&m, &inverse, &fill.toSource);
  if (IsTranslation(m)) return kNot;  // Cairo draws those unfiltered
  for (double v : {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0})
    if (!std::isfinite(v) || std::fabs(v) > kPixmanMaxInt) return kNot;

  // The rectangle's path as Cairo records it (24.8 device coordinates, the
  // sides added as rounded relative steps), and its extents in whole pixels.
  double px = fill.x, py = fill.y;
  cairo_matrix_transform_point(&fill.ctm, &px, &py);
  int32_t vx[4], vy[4];
  vx[0] = ToFixed8(px), vy[0] = ToFixed8(py);
  const double steps[3][2] = {{fill.width, 0}, {0, fill.height}, {-fill.width, 0}};
  for (int i = 0; i < 3; ++i) {
    double dx = steps[i][0], dy = steps[i][1];
    cairo_matrix_transform_distance(&fill.ctm, &dx, &dy);
    vx[i + 1] = vx[i] + ToFixed8(dx);
    vy[i + 1] = vy[i] + ToFixed8(dy);
  }
  Plan plan;
  const int32_t fx0 = *std::min_element(vx, vx + 4), fx1 = *std::max_element(vx, vx + 4);
  const int32_t fy0 = *std::min_element(vy, vy + 4), fy1 = *std::max_element(vy, vy + 4);
  plan.ex0 = std::max(0, fx0 >> 8), plan.ey0 = std::max(0, fy0 >> 8);
  plan.ex1 = std::min(tw, (fx1 + 255) >> 8), plan.ey1 = std::min(th, (fy1 + 255) >> 8);
  if (plan.ex0 >= plan.ex1 || plan.ey0 >= plan.ey1) return TransformedFillResult::Drawn;  // nothing of it on the target

  // Cairo samples with padded edges only when the sampled area leaves the
  // source; where it might lie inside, let Cairo decide.
  {
    double bx0 = plan.ex0 + .5, by0 = plan.ey0 + .5, bx1 = plan.ex1 - .5, by1 = plan.ey1 - .5;
    double cx[4] = {bx0, bx1, bx0, bx1}, cy[4] = {by0, by0, by1, by1};
    double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      cairo_matrix_transform_point(&m, &cx[i], &cy[i]);
      lx = std::min(lx, cx[i]), hx = std::max(hx, cx[i]), ly = std::min(ly, cy[i]), hy = std::max(hy, cy[i]);
    }
    if (lx >= 0 && ly >= 0 && hx <= sw && hy <= sh) return kNot;
  }

  const double xc = plan.ex0 + (plan.ex1 - plan.ex0) / 2., yc = plan.ey0 + (plan.ey1 - plan.ey0) / 2.;
  plan.t = ToPixmanWithOffset(m, xc, yc, plan.xOffset, plan.yOffset);
  plan.conv = BestFilter(m);
  // Every pixel's source coordinate must stay in 16.16, as pixman needs.
  for (const int y : {plan.ey0, plan.ey1 - 1})
    for (const int x : {plan.ex0, plan.ex1 - 1}) {
      const int64_t v[3] = {(static_cast<int64_t>(x) + plan.xOffset) * kOne + kOne / 2,
                            (static_cast<int64_t>(y) + plan.yOffset) * kOne + kOne / 2, kOne};
      int64_t r[3];
      if (!TransformPoint(plan.t, v, r)) return kNot;
    }
  plan.vectors = !gPlainFilter && __builtin_cpu_supports("avx2");
  plan.targetBase = fill.target.bitmap ? fill.target.bitmap->Scan0() : fill.target.data;
  plan.targetStride = fill.target.bitmap ? fill.target.bitmap->Stride() : fill.target.stride;

  // The source: premultiplied 32-bit and 24-bit rows are read where they
  // are; other formats are converted per tile, or once whole when the
  // transform reduces so much that tiles would read far more than they draw.
  const Bitmap& image = *fill.image;
  const PixelFormat sourceFormat = image.GetPixelFormat();
  const bool plain = fill.attributes == nullptr || fill.attributes->IsIdentity();
  std::vector<uint8_t> whole;
  std::optional<Source> inPlace;
  int sourceBytes = 4;
  if (plain && (sourceFormat == PixelFormat32bppPARGB || sourceFormat == PixelFormat32bppRGB ||
                sourceFormat == PixelFormat24bppRGB)) {
    sourceBytes = sourceFormat == PixelFormat24bppRGB ? 3 : 4;
    inPlace = Source{image.Row(fill.area.Y) + static_cast<size_t>(fill.area.X) * sourceBytes,
                     image.Stride(),
                     0,
                     0,
                     sw,
                     sh,
                     sourceFormat == PixelFormat32bppPARGB ? 0u : 0xFF000000u};
  } else if (std::max(std::hypot(m.xx, m.xy), std::hypot(m.yx, m.yy)) > kMaxTiledFootprint) {
    const int32_t stride = sw * 4;
    try {
      whole.resize(static_cast<size_t>(stride) * sh);
    } catch (const std::bad_alloc&) {
      return TransformedFillResult::Failed;
    }
    if (ReadArea(image, fill.area, PixelFormat32bppPARGB, whole.data(), stride, fill.attributes) != Ok) return kNot;
    inPlace = Source{whole.data(), stride, 0, 0, sw, sh, 0};
  }

  // Bands are independent: each reads its own coverage and target rows and
  // writes only its rows.
  const int bands = (plan.ey1 - plan.ey0 + kBandRows - 1) / kBandRows;
  std::atomic<bool> failed{false};
  try {
    std::vector<BandScratch> scratch(ThreadBudget());
    ParallelRows(bands, [&](int begin, int end) {
      BandScratch& mine = scratch[ParallelWorkerIndex()];
      for (int b = begin; b < end && !failed; ++b) {
        const int y0 = plan.ey0 + b * kBandRows, y1 = std::min(plan.ey1, y0 + kBandRows);
        if (!FillBand(fill, plan, inPlace ? &*inPlace : nullptr, sourceBytes, y0, y1, mine)) failed = true;
      }
    });
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  return failed ? TransformedFillResult::Failed : TransformedFillResult::Drawn;
}

}  // namespace vellumark
