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
//    same path filled into an A8 mask), and the filtered pixel, scaled by
//    it, goes OVER the target as pixman composites it.
// Only the convolution and compositing are done here, row by row with the
// weights looked up per phase, and split over the call's threads.
#include "platform/drawing/rotated_image.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/drawing/cairo_handles.h"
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

struct Source {
  const uint8_t* data;
  int width, height, stride;
  uint32_t alphaFill;  // 0xFF000000 for RGB24, whose fourth byte is not read
  uint32_t At(int x, int y) const {
    uint32_t p;
    std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
    return p | alphaFill;
  }
};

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
    const __m128i px = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), fill);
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

template <bool Avx2>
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
    if (inside && xs.count == 4 && ys.count == 4)
      return Window4x4Avx2(s.data + static_cast<size_t>(y1) * s.stride + static_cast<size_t>(x1) * 4, s.stride, xw, yw,
                           s.alphaFill);
  }
  if (inside && xs.count == 4 && ys.count == 4) {
    // The common window: four rows of four pixels, as 16 channel lanes.
    int32_t acc[16] = {};
    const uint8_t* row = s.data + static_cast<size_t>(y1) * s.stride + static_cast<size_t>(x1) * 4;
    for (int i = 0; i < 4; ++i, row += s.stride) {
      uint32_t q[4];
      std::memcpy(q, row, 16);
      for (uint32_t& v : q) v |= s.alphaFill;  // an RGB24 source's fourth byte reads as 255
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
    const uint8_t* row = s.data + static_cast<size_t>(std::clamp(y1 + i, 0, s.height - 1)) * s.stride;
    for (int j = 0; j < xs.count; ++j) {
      uint32_t p;
      std::memcpy(&p, row + static_cast<size_t>(std::clamp(x1 + j, 0, s.width - 1)) * 4, 4);
      p |= s.alphaFill;
      const int32_t f = Weight(xw[j], fy);
      for (int k = 0; k < 4; ++k) tot[k] += static_cast<int32_t>((p >> (8 * k)) & 0xFF) * f;
    }
  }
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= Channel(tot[k]) << (8 * k);
  return out;
}

// The filtered pixel `s` at coverage `c` OVER the target pixel `d`.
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

// One row's pixels x..last, the source position stepping by (ux, uy) per
// pixel from (vx, vy). The AVX2 form computes the same integers.
template <bool Avx2>
__attribute__((always_inline)) inline void FilterRowOf(const Source& s, const Convolution& c, const uint8_t* coverage,
                                                       uint32_t* row, int x, int last, Fixed vx, Fixed vy, Fixed ux,
                                                       Fixed uy, bool opaqueTarget) {
  for (; x <= last; ++x, vx += ux, vy += uy) {
    const uint32_t k = coverage[x];
    if (k != 0) row[x] = Over(Convolve<Avx2>(s, c, vx, vy), k, row[x], opaqueTarget);
  }
}
using FilterRowFn = void (*)(const Source&, const Convolution&, const uint8_t*, uint32_t*, int, int, Fixed, Fixed,
                             Fixed, Fixed, bool);
__attribute__((target("avx2"))) void FilterRowAvx2(const Source& s, const Convolution& c, const uint8_t* coverage,
                                                   uint32_t* row, int x, int last, Fixed vx, Fixed vy, Fixed ux,
                                                   Fixed uy, bool opaqueTarget) {
  FilterRowOf<true>(s, c, coverage, row, x, last, vx, vy, ux, uy, opaqueTarget);
}
void FilterRowPlain(const Source& s, const Convolution& c, const uint8_t* coverage, uint32_t* row, int x, int last,
                    Fixed vx, Fixed vy, Fixed ux, Fixed uy, bool opaqueTarget) {
  FilterRowOf<false>(s, c, coverage, row, x, last, vx, vy, ux, uy, opaqueTarget);
}
// Tests compare the two forms.
std::atomic<bool> gPlainFilter{false};

}  // namespace

void UsePlainTransformedImageFilter(bool on) { gPlainFilter = on; }

bool FillTransformedImage(const TransformedImageFill& fill) {
  cairo_t* cr = fill.cr;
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

  // The pattern matrix: device -> user -> source pixels.
  cairo_matrix_t ctm, inverse, m;
  cairo_get_matrix(cr, &ctm);
  inverse = ctm;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  cairo_matrix_multiply(&m, &inverse, &fill.toSource);
  if (IsTranslation(m)) return false;  // Cairo draws those unfiltered
  for (double v : {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0})
    if (!std::isfinite(v) || std::fabs(v) > kPixmanMaxInt) return false;

  // The rectangle's path as Cairo records it (24.8 device coordinates, the
  // sides added as rounded relative steps), and its extents in whole pixels.
  double px = fill.x, py = fill.y;
  cairo_matrix_transform_point(&ctm, &px, &py);
  int32_t vx[4], vy[4];
  vx[0] = ToFixed8(px), vy[0] = ToFixed8(py);
  const double steps[3][2] = {{fill.width, 0}, {0, fill.height}, {-fill.width, 0}};
  for (int i = 0; i < 3; ++i) {
    double dx = steps[i][0], dy = steps[i][1];
    cairo_matrix_transform_distance(&ctm, &dx, &dy);
    vx[i + 1] = vx[i] + ToFixed8(dx);
    vy[i + 1] = vy[i] + ToFixed8(dy);
  }
  const int32_t fx0 = *std::min_element(vx, vx + 4), fx1 = *std::max_element(vx, vx + 4);
  const int32_t fy0 = *std::min_element(vy, vy + 4), fy1 = *std::max_element(vy, vy + 4);
  const int ex0 = std::max(0, fx0 >> 8), ey0 = std::max(0, fy0 >> 8);
  const int ex1 = std::min(tw, (fx1 + 255) >> 8), ey1 = std::min(th, (fy1 + 255) >> 8);
  if (ex0 >= ex1 || ey0 >= ey1) return true;  // nothing of it on the target

  // Cairo samples with padded edges only when the sampled area leaves the
  // source; where it might lie inside, let Cairo decide.
  {
    double bx0 = ex0 + .5, by0 = ey0 + .5, bx1 = ex1 - .5, by1 = ey1 - .5;
    double cx[4] = {bx0, bx1, bx0, bx1}, cy[4] = {by0, by0, by1, by1};
    double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      cairo_matrix_transform_point(&m, &cx[i], &cy[i]);
      lx = std::min(lx, cx[i]), hx = std::max(hx, cx[i]), ly = std::min(ly, cy[i]), hy = std::max(hy, cy[i]);
    }
    if (lx >= 0 && ly >= 0 && hx <= fill.sourceWidth && hy <= fill.sourceHeight) return false;
  }

  const double xc = ex0 + (ex1 - ex0) / 2., yc = ey0 + (ey1 - ey0) / 2.;
  int xOffset = 0, yOffset = 0;
  const PixmanTransform t = ToPixmanWithOffset(m, xc, yc, xOffset, yOffset);
  const Convolution conv = BestFilter(m);
  // Every pixel's source coordinate must stay in 16.16, as pixman needs.
  for (const int y : {ey0, ey1 - 1})
    for (const int x : {ex0, ex1 - 1}) {
      const int64_t v[3] = {(static_cast<int64_t>(x) + xOffset) * kOne + kOne / 2,
                            (static_cast<int64_t>(y) + yOffset) * kOne + kOne / 2, kOne};
      int64_t r[3];
      if (!TransformPoint(t, v, r)) return false;
    }

  // Coverage of the antialiased rectangle, from Cairo.
  CairoSurface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, tw, th));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return false;
  {
    CairoContext mc(cairo_create(mask.get()));
    cairo_set_matrix(mc.get(), &ctm);
    cairo_set_antialias(mc.get(), cairo_get_antialias(cr));
    cairo_set_fill_rule(mc.get(), cairo_get_fill_rule(cr));
    cairo_set_source_rgb(mc.get(), 1, 1, 1);
    cairo_rectangle(mc.get(), fill.x, fill.y, fill.width, fill.height);
    cairo_fill(mc.get());
    if (cairo_status(mc.get()) != CAIRO_STATUS_SUCCESS) return false;
  }
  cairo_surface_flush(mask.get());
  const uint8_t* coverage = cairo_image_surface_get_data(mask.get());
  const int maskStride = cairo_image_surface_get_stride(mask.get());

  cairo_surface_flush(target);
  uint8_t* dst = cairo_image_surface_get_data(target);
  const int dstStride = cairo_image_surface_get_stride(target);
  const bool opaqueTarget = format == CAIRO_FORMAT_RGB24;
  const Source source{fill.source, fill.sourceWidth, fill.sourceHeight, fill.sourceStride,
                      fill.sourceOpaque ? 0xFF000000u : 0u};
  const FilterRowFn filterRow = !gPlainFilter && __builtin_cpu_supports("avx2") ? FilterRowAvx2 : FilterRowPlain;
  ParallelRows(ey1 - ey0, [&](int begin, int end) {
    for (int y = ey0 + begin; y < ey0 + end; ++y) {
      const uint8_t* cov = coverage + static_cast<size_t>(y) * maskStride;
      auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
      int x = ex0;
      while (x < ex1 && cov[x] == 0) ++x;
      int last = ex1 - 1;
      while (last >= x && cov[last] == 0) --last;
      if (x > last) continue;
      const int64_t v[3] = {(static_cast<int64_t>(x) + xOffset) * kOne + kOne / 2,
                            (static_cast<int64_t>(y) + yOffset) * kOne + kOne / 2, kOne};
      int64_t r[3];
      TransformPoint(t, v, r);
      filterRow(source, conv, cov, row, x, last, static_cast<Fixed>(r[0]), static_cast<Fixed>(r[1]), t.m[0][0],
                t.m[1][0], opaqueTarget);
    }
  });
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace vellumark
