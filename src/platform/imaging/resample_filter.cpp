// The separable filter's weights and its two passes. The vector passes pair
// neighbouring taps for a 16 x 16 -> 32-bit multiply-add (SSE2, present on
// every x86-64, and AVX2 where the processor has it); the plain passes sum
// the same products in another order, which integer sums do not notice.
#include "platform/imaging/resample_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define VELLUMARK_RESAMPLE_SSE2 1
#endif
#if defined(VELLUMARK_RESAMPLE_SSE2) && defined(__GNUC__)
#define VELLUMARK_RESAMPLE_AVX2 1
#define VELLUMARK_AVX2 __attribute__((target("avx2")))
#endif

namespace vellumark {

double KernelWeight(ResampleFilter filter, double x) {
  x = std::abs(x);
  if (filter == ResampleFilter::Triangle) return x < 1 ? 1 - x : 0;
  if (x < 1) return 1 - x * x * (2.5 - 1.5 * x);  // Catmull-Rom (B = 0, C = 0.5)
  if (x < 2) return 2 - x * (4 + x * (0.5 * x - 2.5));
  return 0;
}

AxisTaps MakeAxisTaps(ResampleFilter filter, int inSize, double start, double span, int outSize) {
  const double step = span / outSize;
  const double stretch = std::max(1.0, step);  // a reduction widens the kernel
  const double reach = (filter == ResampleFilter::Triangle ? 1.0 : 2.0) * stretch;
  AxisTaps axis;
  std::vector<int32_t> last(outSize);
  axis.first.resize(outSize);
  std::vector<std::vector<double>> exact(outSize);
  // Exact weights per input pixel, edges folded in, zero ends trimmed.
  for (int n = 0; n < outSize; ++n) {
    const double centre = start + (n + 0.5) * step;
    const int lo = static_cast<int>(std::floor(centre - reach - 0.5)), hi = static_cast<int>(std::ceil(centre + reach));
    const int a = std::clamp(lo, 0, inSize - 1), b = std::clamp(hi, 0, inSize - 1);
    std::vector<double> w(b - a + 1, 0.0);
    double total = 0;
    for (int i = lo; i <= hi; ++i) {
      const double k = KernelWeight(filter, (i + 0.5 - centre) / stretch);
      w[std::clamp(i, 0, inSize - 1) - a] += k;
      total += k;
    }
    int f = 0, l = static_cast<int>(w.size()) - 1;
    while (f < l && w[f] == 0) ++f;
    while (l > f && w[l] == 0) --l;
    if (total == 0) total = 1, w[f] = 1;  // cannot happen for these kernels
    exact[n].assign(w.begin() + f, w.begin() + l + 1);
    for (double& v : exact[n]) v /= total;
    axis.first[n] = a + f;
    last[n] = a + l;
    axis.taps = std::max(axis.taps, l - f + 1);
  }
  axis.taps = std::min(axis.taps, inSize);
  axis.weights.assign(static_cast<size_t>(outSize) * axis.taps, 0);
  for (int n = 0; n < outSize; ++n) {
    // Windows of equal width, kept inside the axis.
    const int first = std::clamp(axis.first[n], 0, inSize - axis.taps);
    const int offset = axis.first[n] - first;
    // Rounded running sums: every weight within one unit, the whole exactly one.
    double sum = 0;
    int given = 0;
    int16_t* w = axis.weights.data() + static_cast<size_t>(n) * axis.taps + offset;
    for (size_t t = 0; t < exact[n].size(); ++t) {
      sum += exact[n][t];
      const int upTo =
          t + 1 == exact[n].size() ? AxisTaps::kWeightOne : static_cast<int>(std::lround(sum * AxisTaps::kWeightOne));
      w[t] = static_cast<int16_t>(upTo - given);
      given = upTo;
    }
    axis.first[n] = first;
  }
  return axis;
}

namespace {

template <class Sample>
constexpr int InputFractionBits() {
  return sizeof(Sample) == 1 ? 0 : kWideFractionBits;
}

template <class Sample>
constexpr int RowShift() {
  return AxisTaps::kWeightBits + InputFractionBits<Sample>() - kSampleFractionBits;
}

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

template <class Sample>
void FilterRowPlain(const Sample* in, const AxisTaps& x, int16_t* out) {
  constexpr int shift = RowShift<Sample>();
  const int taps = x.taps;
  const int16_t* w = x.weights.data();
  for (size_t n = 0; n < x.first.size(); ++n, w += taps, out += 4) {
    const Sample* p = in + static_cast<size_t>(x.first[n]) * 4;
    int32_t acc[4] = {0, 0, 0, 0};
    for (int t = 0; t < taps; ++t)
      for (int c = 0; c < 4; ++c) acc[c] += int32_t{w[t]} * p[4 * t + c];
    for (int c = 0; c < 4; ++c) out[c] = Saturate16((acc[c] + (1 << (shift - 1))) >> shift);
  }
}

constexpr int kColumnShift = AxisTaps::kWeightBits + kSampleFractionBits;

void FilterColumnsPlain(const int16_t* const* rows, const int16_t* weights, int taps, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    int32_t acc = 0;
    for (int t = 0; t < taps; ++t) acc += int32_t{weights[t]} * rows[t][i];
    out[i] = static_cast<uint8_t>(std::clamp((acc + (1 << (kColumnShift - 1))) >> kColumnShift, 0, 255));
  }
}

#ifdef VELLUMARK_RESAMPLE_SSE2
int32_t WeightPair(const int16_t* w) {
  int32_t pair;
  std::memcpy(&pair, w, sizeof pair);
  return pair;
}

// Two neighbouring pixels (8 samples c0p0 c1p0 .. c3p1) as channel pairs
// c0p0 c0p1 c1p0 c1p1 .., ready for a multiply-add with a weight pair.
__m128i ChannelPairs(__m128i twoPixels) { return _mm_unpacklo_epi16(twoPixels, _mm_srli_si128(twoPixels, 8)); }

// 16-bit samples of `pixels` (2 or 1) pixels at p.
__m128i LoadPixels(const uint8_t* p, int pixels) {
  const __m128i zero = _mm_setzero_si128();
  if (pixels == 2) return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  int32_t one;
  std::memcpy(&one, p, sizeof one);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero);
}
__m128i LoadPixels(const int16_t* p, int pixels) {
  if (pixels == 2) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <class Sample>
void FilterRowVector(const Sample* in, const AxisTaps& x, int16_t* out) {
  constexpr int shift = RowShift<Sample>();
  const int taps = x.taps;
  const int16_t* w = x.weights.data();
  const __m128i half = _mm_set1_epi32(1 << (shift - 1));
  for (size_t n = 0; n < x.first.size(); ++n, w += taps, out += 4) {
    const Sample* p = in + static_cast<size_t>(x.first[n]) * 4;
    __m128i acc = _mm_setzero_si128();
    int t = 0;
    if constexpr (sizeof(Sample) == 1) {
      const __m128i zero = _mm_setzero_si128();
      for (; t + 4 <= taps; t += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * t));
        acc = _mm_add_epi32(
            acc, _mm_madd_epi16(ChannelPairs(_mm_unpacklo_epi8(four, zero)), _mm_set1_epi32(WeightPair(w + t))));
        acc = _mm_add_epi32(
            acc, _mm_madd_epi16(ChannelPairs(_mm_unpackhi_epi8(four, zero)), _mm_set1_epi32(WeightPair(w + t + 2))));
      }
    }
    for (; t + 2 <= taps; t += 2)
      acc =
          _mm_add_epi32(acc, _mm_madd_epi16(ChannelPairs(LoadPixels(p + 4 * t, 2)), _mm_set1_epi32(WeightPair(w + t))));
    if (t < taps)
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(LoadPixels(p + 4 * t, 1), _mm_setzero_si128()),
                                              _mm_set1_epi32(static_cast<uint16_t>(w[t]))));
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(acc, half), shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(v, v));
  }
}

void FilterColumnsVector(const int16_t* const* rows, const int16_t* weights, int taps, int count, uint8_t* out) {
  const __m128i half = _mm_set1_epi32(1 << (kColumnShift - 1));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    int t = 0;
    for (; t + 2 <= taps; t += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + i));
      const __m128i pair = _mm_set1_epi32(WeightPair(weights + t));
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair));
    }
    if (t < taps) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + i));
      const __m128i zero = _mm_setzero_si128();
      const __m128i single = _mm_set1_epi32(static_cast<uint16_t>(weights[t]));
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), single));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), single));
    }
    lo = _mm_srai_epi32(_mm_add_epi32(lo, half), kColumnShift);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, half), kColumnShift);
    const __m128i words = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  if (i < count) {
    std::vector<const int16_t*> tail(rows, rows + taps);
    for (const int16_t*& r : tail) r += i;
    FilterColumnsPlain(tail.data(), weights, taps, count - i, out + i);
  }
}
#endif

#ifdef VELLUMARK_RESAMPLE_AVX2
// The SSE2 passes twice as wide: two output pixels per register (one in
// each 128-bit half), 16 samples per vertical block.
VELLUMARK_AVX2 __m256i Halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

VELLUMARK_AVX2 __m256i ChannelPairs(__m256i twoPixels) {
  return _mm256_unpacklo_epi16(twoPixels, _mm256_srli_si256(twoPixels, 8));
}

template <class Sample>
VELLUMARK_AVX2 void FilterRowAvx2(const Sample* in, const AxisTaps& x, int16_t* out) {
  constexpr int shift = RowShift<Sample>();
  const int taps = x.taps;
  const int outs = static_cast<int>(x.first.size());
  const int16_t* w = x.weights.data();
  const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
  const __m256i zero = _mm256_setzero_si256();
  int n = 0;
  for (; n + 2 <= outs; n += 2, w += 2 * taps, out += 8) {
    const Sample* p0 = in + static_cast<size_t>(x.first[n]) * 4;
    const Sample* p1 = in + static_cast<size_t>(x.first[n + 1]) * 4;
    const int16_t* w1 = w + taps;
    __m256i acc = _mm256_setzero_si256();
    int t = 0;
    if constexpr (sizeof(Sample) == 1) {
      for (; t + 4 <= taps; t += 4) {
        const __m256i four = Halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 4 * t)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 4 * t)));
        acc = _mm256_add_epi32(
            acc, _mm256_madd_epi16(ChannelPairs(_mm256_unpacklo_epi8(four, zero)),
                                   Halves(_mm_set1_epi32(WeightPair(w + t)), _mm_set1_epi32(WeightPair(w1 + t)))));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(ChannelPairs(_mm256_unpackhi_epi8(four, zero)),
                                                      Halves(_mm_set1_epi32(WeightPair(w + t + 2)),
                                                             _mm_set1_epi32(WeightPair(w1 + t + 2)))));
      }
    }
    for (; t + 2 <= taps; t += 2)
      acc = _mm256_add_epi32(
          acc, _mm256_madd_epi16(ChannelPairs(Halves(LoadPixels(p0 + 4 * t, 2), LoadPixels(p1 + 4 * t, 2))),
                                 Halves(_mm_set1_epi32(WeightPair(w + t)), _mm_set1_epi32(WeightPair(w1 + t)))));
    if (t < taps)
      acc = _mm256_add_epi32(
          acc, _mm256_madd_epi16(
                   _mm256_unpacklo_epi16(Halves(LoadPixels(p0 + 4 * t, 1), LoadPixels(p1 + 4 * t, 1)), zero),
                   Halves(_mm_set1_epi32(static_cast<uint16_t>(w[t])), _mm_set1_epi32(static_cast<uint16_t>(w1[t])))));
    const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(acc, half), shift);
    const __m256i words = _mm256_packs_epi32(v, v);  // pixel n in qword 0, n + 1 in qword 2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(_mm256_permute4x64_epi64(words, 0x08)));
  }
  if (n < outs) {
    AxisTaps last;
    last.taps = taps;
    last.first.assign(1, x.first[n]);
    last.weights.assign(w, w + taps);
    FilterRowVector(in, last, out);
  }
}

VELLUMARK_AVX2 void FilterColumnsAvx2(const int16_t* const* rows, const int16_t* weights, int taps, int count,
                                      uint8_t* out) {
  const __m256i half = _mm256_set1_epi32(1 << (kColumnShift - 1));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    int t = 0;
    for (; t + 2 <= taps; t += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t + 1] + i));
      const __m256i pair = _mm256_set1_epi32(WeightPair(weights + t));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
    }
    if (t < taps) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + i));
      const __m256i single = _mm256_set1_epi32(static_cast<uint16_t>(weights[t]));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), single));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), single));
    }
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, half), kColumnShift);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, half), kColumnShift);
    const __m256i words = _mm256_packs_epi32(lo, hi);  // samples 0-7 | 8-15
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
  }
  if (i < count) {
    std::vector<const int16_t*> tail(rows, rows + taps);
    for (const int16_t*& r : tail) r += i;
    FilterColumnsVector(tail.data(), weights, taps, count - i, out + i);
  }
}
#endif

#ifdef VELLUMARK_RESAMPLE_AVX2
// Four pixels a step by one byte shuffle (SSSE3, which AVX2 processors have).
__attribute__((target("ssse3"))) int ExpandBgrShuffled(const uint8_t* bgr, int width, uint8_t* bgrx) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  int x = 0;
  for (; x + 6 <= width; x += 4) {  // the 16-byte load stays inside the row
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
  }
  return x;
}
#endif

}  // namespace

void ExpandBgr(const uint8_t* bgr, int width, uint8_t* bgrx) {
  int x = 0;
#ifdef VELLUMARK_RESAMPLE_AVX2
  static const bool shuffles = HasLanes(Lanes::Wide);
  if (shuffles) x = ExpandBgrShuffled(bgr, width, bgrx);
#endif
  for (; x < width; ++x) {
    bgrx[4 * x] = bgr[3 * x], bgrx[4 * x + 1] = bgr[3 * x + 1], bgrx[4 * x + 2] = bgr[3 * x + 2];
    bgrx[4 * x + 3] = 255;
  }
}

bool HasLanes(Lanes lanes) {
  switch (lanes) {
    case Lanes::Plain:
      return true;
    case Lanes::Vector:
#ifdef VELLUMARK_RESAMPLE_SSE2
      return true;
#else
      return false;
#endif
    case Lanes::Wide:
#ifdef VELLUMARK_RESAMPLE_AVX2
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

Lanes DefaultLanes() {
  static const Lanes best = HasLanes(Lanes::Wide)     ? Lanes::Wide
                            : HasLanes(Lanes::Vector) ? Lanes::Vector
                                                      : Lanes::Plain;
  return best;
}

void FilterRow(const uint8_t* in, const AxisTaps& x, int16_t* out, Lanes lanes) {
#ifdef VELLUMARK_RESAMPLE_AVX2
  if (lanes == Lanes::Wide) return FilterRowAvx2(in, x, out);
#endif
#ifdef VELLUMARK_RESAMPLE_SSE2
  if (lanes == Lanes::Vector || lanes == Lanes::Wide) return FilterRowVector(in, x, out);
#endif
  (void)lanes;
  FilterRowPlain(in, x, out);
}

void FilterRow(const int16_t* in, const AxisTaps& x, int16_t* out, Lanes lanes) {
#ifdef VELLUMARK_RESAMPLE_AVX2
  if (lanes == Lanes::Wide) return FilterRowAvx2(in, x, out);
#endif
#ifdef VELLUMARK_RESAMPLE_SSE2
  if (lanes == Lanes::Vector || lanes == Lanes::Wide) return FilterRowVector(in, x, out);
#endif
  (void)lanes;
  FilterRowPlain(in, x, out);
}

void FilterColumns(const int16_t* const* rows, const int16_t* weights, int taps, int count, uint8_t* out, Lanes lanes) {
#ifdef VELLUMARK_RESAMPLE_SSE2
  if (lanes == Lanes::Vector || lanes == Lanes::Wide) return FilterColumnsVector(rows, weights, taps, count, out);
#endif
  (void)lanes;
  FilterColumnsPlain(rows, weights, taps, count, out);
}

void RoundSums(const int32_t* sums, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(std::clamp((sums[i] + (1 << (kColumnShift - 1))) >> kColumnShift, 0, 255));
}

void SumColumns(const int16_t* const* rows, const int16_t* weights, int taps, int count, int32_t* sums) {
  std::fill(sums, sums + count, 0);
  for (int t = 0; t < taps; ++t) {
    const int32_t w = weights[t];
    const int16_t* r = rows[t];
    for (int i = 0; i < count; ++i) sums[i] += w * r[i];
  }
}

}  // namespace vellumark
