// The separable filter's weights and its two passes. The vector passes pair
// neighbouring taps for a 16 x 16 -> 32-bit multiply-add (SSE2, present on
// every x86-64, and AVX2 or AVX-512BW where the processor has them); the
// plain passes sum the same products in another order, which integer sums
// do not notice.
#include "platform/imaging/resample_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
// GCC 12 takes the deliberately undefined registers of its AVX-512 headers
// (_mm512_undefined_epi32) for uninitialised variables.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
// Marks a build whose target already includes SSE2, so the passes under this macro need no check
// of the processor at run time.
#define VELLUMARK_RESAMPLE_SSE2 1
#endif
#if defined(VELLUMARK_RESAMPLE_SSE2) && defined(__GNUC__)
// Depends on the compiler only, not on the build flags: the target attribute lets single functions
// use AVX2 in an otherwise SSE2 build. Being compiled in therefore doesn't mean the processor can
// run them, and HasLanes has to be asked first.
#define VELLUMARK_RESAMPLE_AVX2 1
#define VELLUMARK_AVX2 __attribute__((target("avx2")))
#endif

namespace vellumark {

// The kernel is even, so only the distance counts. Halfway between two pixels the cubic gives
// 0.5625 to each of the two nearest (x = 0.5) and -0.0625 to each of the two outer ones (x = 1.5),
// which add up to 1. The negative weights are why filtered samples can fall below 0 or rise above
// 255 and need clamping later.
double KernelWeight(ResampleFilter filter, double x) {
  x = std::abs(x);
  if (filter == ResampleFilter::Triangle) return x < 1 ? 1 - x : 0;
  if (x < 1) return 1 - x * x * (2.5 - 1.5 * x);  // Catmull-Rom (B = 0, C = 0.5)
  if (x < 2) return 2 - x * (4 + x * (0.5 * x - 2.5));
  return 0;
}

namespace {
// Upper bound for AxisTaps::pairs; beyond it MakeAxisTaps leaves the table empty.
constexpr size_t kMaxPairBytes = size_t{16} << 20;
}  // namespace

// Gives each output pixel a window of input pixels and integer weights, in three steps: exact
// weights, windows of one common width with rounded weights, then the paired layout for the
// grouped vector passes. Both sizes must be at least 1, for the division by outSize and the clamps
// to inSize - 1. Triangle, 4 pixels to 2: step is 2, and output 0 is centred at 1, where pixels 0,
// 1 and 2 weigh 0.5, 0.375 and 0.125.
AxisTaps MakeAxisTaps(ResampleFilter filter, int inSize, double start, double span, int outSize) {
  const double step = span / outSize;
  // Never below 1, so an enlargement keeps the kernel at its own width and interpolates, while a
  // reduction by 3 spreads it over three times as many pixels and averages them.
  const double stretch = std::max(1.0, step);  // a reduction widens the kernel
  const double reach = (filter == ResampleFilter::Triangle ? 1.0 : 2.0) * stretch;
  AxisTaps axis;
  std::vector<int32_t> last(outSize);
  axis.first.resize(outSize);
  // Kept as doubles until every output is known, because the common window width is the largest
  // count found in this loop.
  std::vector<std::vector<double>> exact(outSize);
  // Exact weights per input pixel, edges folded in, zero ends trimmed.
  for (int n = 0; n < outSize; ++n) {
    // Pixel i covers i to i + 1 with its centre at i + 0.5, hence the halves here and in the
    // kernel's argument below.
    const double centre = start + (n + 0.5) * step;
    // Deliberately a little wide: pixels the kernel doesn't reach get weight 0 and are trimmed off
    // below. lo and hi may lie outside the axis, a and b never do.
    const int lo = static_cast<int>(std::floor(centre - reach - 0.5)), hi = static_cast<int>(std::ceil(centre + reach));
    const int a = std::clamp(lo, 0, inSize - 1), b = std::clamp(hi, 0, inSize - 1);
    std::vector<double> w(b - a + 1, 0.0);
    double total = 0;
    for (int i = lo; i <= hi; ++i) {
      const double k = KernelWeight(filter, (i + 0.5 - centre) / stretch);
      // A position outside the axis adds its weight to the nearest edge pixel, which equals
      // repeating that pixel without reading beyond the row. In the 4 to 2 triangle example,
      // position -1 adds 0.25 to pixel 0's own 0.75.
      w[std::clamp(i, 0, inSize - 1) - a] += k;
      total += k;
    }
    // Trimming stops at one remaining weight, so no output ends up with an empty window.
    int f = 0, l = static_cast<int>(w.size()) - 1;
    while (f < l && w[f] == 0) ++f;
    while (l > f && w[l] == 0) --l;
    if (total == 0) total = 1, w[f] = 1;  // cannot happen for these kernels
    exact[n].assign(w.begin() + f, w.begin() + l + 1);
    // The sampled kernel needn't add up to 1, least of all when stretched; dividing by the total
    // keeps a flat area at its own value.
    for (double& v : exact[n]) v /= total;
    axis.first[n] = a + f;
    last[n] = a + l;
    axis.taps = std::max(axis.taps, l - f + 1);
  }
  axis.taps = std::min(axis.taps, inSize);
  // Starts at zero, so outputs with fewer weights than the common width have zeros in their unused
  // taps.
  axis.weights.assign(static_cast<size_t>(outSize) * axis.taps, 0);
  for (int n = 0; n < outSize; ++n) {
    // Windows of equal width, kept inside the axis.
    const int first = std::clamp(axis.first[n], 0, inSize - axis.taps);
    // Non-zero where the window had to move left to stay inside the axis. With 10 pixels and 4
    // taps, weights starting at pixel 8 go into the window from 6 at offset 2, behind two zeros.
    const int offset = axis.first[n] - first;
    // Rounded running sums: every weight within one unit, the whole exactly one.
    double sum = 0;
    // The part of kWeightOne handed out so far. Rounding each weight by itself could leave the
    // total off by a few units and shift flat colours; rounding the running sum and storing
    // differences can't. If kWeightOne were 100, three weights of a third would become 33, 34 and
    // 33.
    int given = 0;
    int16_t* w = axis.weights.data() + static_cast<size_t>(n) * axis.taps + offset;
    for (size_t t = 0; t < exact[n].size(); ++t) {
      sum += exact[n][t];
      const int upTo =
          t + 1 == exact[n].size() ? AxisTaps::kWeightOne : static_cast<int>(std::lround(sum * AxisTaps::kWeightOne));
      // A weight can exceed kWeightOne, so 16 bits must hold a little more than one. Doubling a
      // row with the cubic, output 0 folds to about 1.0703 for pixel 0 and -0.0703 for pixel 1.
      w[t] = static_cast<int16_t>(upTo - given);
      given = upTo;
    }
    axis.first[n] = first;
  }
  // Pair tables up to 16 MB (a row reduced by thousands reads the weights
  // as they are).
  const int groups = (axis.taps + 3) / 4;
  // 32 bytes per output and group: two half-groups of eight 16-bit values. When the table would be
  // too large, groups, pairs and grouped are left as they were, and FilterRowAvx2 takes its
  // weights from axis.weights.
  if (static_cast<size_t>(outSize) * groups * 32 <= kMaxPairBytes) {
    axis.groups = groups;
    axis.pairs.assign(static_cast<size_t>(outSize) * groups * 16, 0);
    for (size_t n = 0; n < static_cast<size_t>(outSize); ++n) {
      // Counts the leading outputs whose padded groups lie wholly inside the row. The grouped
      // passes load four pixels per group even where the last taps are only padding, so 6 taps
      // read 8 pixels and in a row of 100 the window may start at 92 at the latest. The count
      // stops at the first output that fails.
      if (axis.grouped == n && axis.first[n] + 4 * groups <= inSize) axis.grouped = n + 1;
      for (int t = 0; t < axis.taps; ++t) {
        const int g = t / 4, h = (t / 2) & 1;
        // The table is ordered by half-group first and output second, so that the weights of
        // neighbouring outputs are adjacent and one wide load fetches those of two or four
        // outputs. Tap 6 has g = 1 and h = 1 and so goes into plane 3.
        int16_t* pair = &axis.pairs[((2 * static_cast<size_t>(g) + h) * outSize + n) * 8];
        // Even taps fill the even slots and odd taps the odd ones, four times over, once for each
        // channel. This matches the channel pairs that the multiply-add takes from the pixels.
        for (int k = t & 1; k < 8; k += 2) pair[k] = axis.weights[n * axis.taps + t];
      }
    }
  }
  return axis;
}

namespace {

template <class Sample>
constexpr int InputFractionBits() {
  // Bytes are whole numbers; 16-bit input already carries kWideFractionBits of fraction, which the
  // row shift has to remove as well.
  return sizeof(Sample) == 1 ? 0 : kWideFractionBits;
}

template <class Sample>
constexpr int RowShift() {
  // A product has the fraction bits of the weight and of the input; shifting by this much leaves
  // kSampleFractionBits, so byte and 16-bit input give rows of the same scale to the vertical
  // pass.
  return AxisTaps::kWeightBits + InputFractionBits<Sample>() - kSampleFractionBits;
}

// Clamps exactly as the vector passes' signed 32 to 16-bit pack does, so overshoot from negative
// weights comes out the same in every lane width.
int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Each pass comes in several lane widths. A wider one handles the outputs
// (pixels of a row, or samples of the vertical pass) it has whole blocks
// for, from `n` on, and answers where it stopped; the next narrower one
// goes on from there, and the plain one finishes.
template <class Sample>
void FilterRowPlain(const Sample* in, const AxisTaps& x, size_t n, int16_t* out) {
  // Input and output are four interleaved channels per pixel. Adding half before the arithmetic
  // shift rounds to nearest with ties upward, also below zero: with a shift of 2, a sum of 6 gives
  // 2 and -6 gives -1. The vector passes round the same way, which equal results depend on.
  constexpr int shift = RowShift<Sample>();
  const int taps = x.taps;
  const int16_t* w = x.weights.data() + n * taps;
  for (out += 4 * n; n < x.first.size(); ++n, w += taps, out += 4) {
    const Sample* p = in + static_cast<size_t>(x.first[n]) * 4;
    int32_t acc[4] = {0, 0, 0, 0};
    for (int t = 0; t < taps; ++t)
      for (int c = 0; c < 4; ++c) acc[c] += int32_t{w[t]} * p[4 * t + c];
    for (int c = 0; c < 4; ++c) out[c] = Saturate16((acc[c] + (1 << (shift - 1))) >> shift);
  }
}

// The vertical pass removes the weight's fraction bits and those the row pass left in its samples,
// ending at whole bytes.
constexpr int kColumnShift = AxisTaps::kWeightBits + kSampleFractionBits;

// Works on samples, not pixels, since all channels of a column share the same weights. rows holds
// one pointer per tap, in the order of the weights, and each row must have count samples.
void FilterColumnsPlain(const int16_t* const* rows, const int16_t* weights, int taps, int i, int count, uint8_t* out) {
  for (; i < count; ++i) {
    int32_t acc = 0;
    for (int t = 0; t < taps; ++t) acc += int32_t{weights[t]} * rows[t][i];
    out[i] = static_cast<uint8_t>(std::clamp((acc + (1 << (kColumnShift - 1))) >> kColumnShift, 0, 255));
  }
}

#ifdef VELLUMARK_RESAMPLE_SSE2
int32_t WeightPair(const int16_t* w) {
  // The first weight lands in the low 16 bits (x86 is little-endian), opposite the first sample of
  // each interleaved pair. The copy allows any alignment of w.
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
  // Loads exactly 8 bytes, or 4 for a single pixel below, so that a window ending at the row's
  // last pixel isn't read past.
  if (pixels == 2) return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  int32_t one;
  std::memcpy(&one, p, sizeof one);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero);
}
__m128i LoadPixels(const int16_t* p, int pixels) {
  if (pixels == 2) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Makes one output pixel per turn and goes on to the last output, so FilterRowPlain has nothing
// left to do after it.
template <class Sample>
size_t FilterRowVector(const Sample* in, const AxisTaps& x, size_t n, int16_t* out) {
  constexpr int shift = RowShift<Sample>();
  const int taps = x.taps;
  const int16_t* w = x.weights.data() + n * taps;
  const __m128i half = _mm_set1_epi32(1 << (shift - 1));
  for (out += 4 * n; n < x.first.size(); ++n, w += taps, out += 4) {
    const Sample* p = in + static_cast<size_t>(x.first[n]) * 4;
    __m128i acc = _mm_setzero_si128();
    int t = 0;
    // Only byte samples fit four pixels into one 16-byte load; 16-bit samples go straight to the
    // two-tap loop.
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
    // An odd last tap is paired with zero samples, so the multiply-add yields its plain product.
    if (t < taps)
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(LoadPixels(p + 4 * t, 1), _mm_setzero_si128()),
                                              _mm_set1_epi32(static_cast<uint16_t>(w[t]))));
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(acc, half), shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(v, v));
  }
  return n;
}

// Handles whole blocks of 8 samples and returns the first index not done. Interleaving two rows
// puts samples of the same column side by side, and each multiply-add then weighs two taps.
int FilterColumnsVector(const int16_t* const* rows, const int16_t* weights, int taps, int i, int count, uint8_t* out) {
  const __m128i half = _mm_set1_epi32(1 << (kColumnShift - 1));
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
    // The low and high unpacks hold samples 0-3 and 4-7, so this pack restores their order.
    // Saturating first to signed words and then to unsigned bytes gives the same result as the
    // plain pass's clamp to 0-255.
    const __m128i words = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  return i;
}
#endif

#ifdef VELLUMARK_RESAMPLE_AVX2
// The SSE2 passes twice as wide: two output pixels per register (one in
// each 128-bit half), 16 samples per vertical block.
VELLUMARK_AVX2 __m256i Halves(__m128i low, __m128i high) {
  // The cast leaves the upper half undefined, which is harmless because the insert fills it.
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

VELLUMARK_AVX2 __m256i ChannelPairs(__m256i twoPixels) {
  // Shift and unpack both work within each 128-bit half, so the two output pixels stay apart.
  return _mm256_unpacklo_epi16(twoPixels, _mm256_srli_si256(twoPixels, 8));
}

VELLUMARK_AVX2 __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
VELLUMARK_AVX2 __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// The byte shuffles that turn four pixels (16 bytes) into the channel pairs
// of taps 0 and 1, or 2 and 3, as 16-bit samples: c0p0 c0p1 c1p0 c1p1 ...
constexpr char kTaps01[16] = {0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1};
constexpr char kTaps23[16] = {8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1};

// The same for two pixels of 16-bit samples (16 bytes): c0p0 c0p1 c1p0 ...
constexpr char kWidePairs[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};

// The channel pairs of taps 0 and 1, and of taps 2 and 3, of a group of four
// pixels at p0 (low half) and p1 (high half).
struct GroupedPairs {
  __m256i taps01, taps23;
};
VELLUMARK_AVX2 inline GroupedPairs GroupPairs(const uint8_t* p0, const uint8_t* p1) {
  const __m256i px = Halves(Load128(p0), Load128(p1));
  return {_mm256_shuffle_epi8(px, _mm256_broadcastsi128_si256(Load128(kTaps01))),
          _mm256_shuffle_epi8(px, _mm256_broadcastsi128_si256(Load128(kTaps23)))};
}
VELLUMARK_AVX2 inline GroupedPairs GroupPairs(const int16_t* p0, const int16_t* p1) {
  const __m256i order = _mm256_broadcastsi128_si256(Load128(kWidePairs));
  // Four pixels of 16-bit samples take 32 bytes, so each output needs two loads here: taps 0 and 1
  // at p, taps 2 and 3 eight samples further on.
  return {_mm256_shuffle_epi8(Halves(Load128(p0), Load128(p1)), order),
          _mm256_shuffle_epi8(Halves(Load128(p0 + 8), Load128(p1 + 8)), order)};
}

// Pixels by groups of four taps: each group of an output is one or two
// 16-byte loads, two shuffles and two multiply-adds with the laid-out weight
// pairs. Outputs m and m + 1, one in each half, as rounded 32-bit channels.
template <class Sample>
VELLUMARK_AVX2 inline __m256i TwoGroupedOutputs(const Sample* in, const AxisTaps& x, size_t m) {
  constexpr int shift = RowShift<Sample>();
  const Sample* p0 = in + 4 * static_cast<size_t>(x.first[m]);
  const Sample* p1 = in + 4 * static_cast<size_t>(x.first[m + 1]);
  const size_t plane = x.first.size() * 8;  // int16 values per half-group plane
  // One 256-bit load from here covers output m's eight weights and then output m + 1's, matching
  // the pixel halves. The other half-group is one plane further on, the next group two.
  const int16_t* w = x.pairs.data() + 8 * m;
  __m256i sum = _mm256_setzero_si256();
  for (int g = 0; g < x.groups; ++g, p0 += 16, p1 += 16, w += 2 * plane) {
    const auto [taps01, taps23] = GroupPairs(p0, p1);
    sum = _mm256_add_epi32(
        sum, _mm256_add_epi32(_mm256_madd_epi16(taps01, Load256(w)), _mm256_madd_epi16(taps23, Load256(w + plane))));
  }
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << (shift - 1))), shift);
}

template <class Sample>
VELLUMARK_AVX2 size_t FilterRowGroupedAvx2(const Sample* in, const AxisTaps& x, size_t n, int16_t* out) {
  for (; n + 4 <= x.grouped; n += 4) {
    // The pack leaves the halves holding outputs (n, n + 2) and (n + 1, n + 3).
    const __m256i words = _mm256_packs_epi32(TwoGroupedOutputs(in, x, n), TwoGroupedOutputs(in, x, n + 2));
    // 0xD8 swaps the two middle qwords, turning n, n + 2, n + 1, n + 3 into ascending order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * n), _mm256_permute4x64_epi64(words, 0xD8));
  }
  return n;
}

template <class Sample>
VELLUMARK_AVX2 size_t FilterRowAvx2(const Sample* in, const AxisTaps& x, size_t n, int16_t* out) {
  // The grouped pass must run first, as it starts at the n given and only covers outputs below
  // x.grouped. The loop below takes over with loads that never exceed the real taps, two outputs
  // at a time; a last odd one is left to the SSE2 pass.
  n = FilterRowGroupedAvx2(in, x, n, out);
  constexpr int shift = RowShift<Sample>();
  const int taps = x.taps;
  const int16_t* w = x.weights.data() + n * taps;
  const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
  const __m256i zero = _mm256_setzero_si256();
  for (out += 4 * n; n + 2 <= x.first.size(); n += 2, w += 2 * taps, out += 8) {
    const Sample* p0 = in + static_cast<size_t>(x.first[n]) * 4;
    const Sample* p1 = in + static_cast<size_t>(x.first[n + 1]) * 4;
    // Each output has its own weights, so every multiply-add below takes those of n in the low
    // half and those of n + 1 in the high half.
    const int16_t* w1 = w + taps;
    __m256i acc = _mm256_setzero_si256();
    int t = 0;
    if constexpr (sizeof(Sample) == 1) {
      for (; t + 4 <= taps; t += 4) {
        const __m256i four = Halves(Load128(p0 + 4 * t), Load128(p1 + 4 * t));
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
  return n;
}

// 16 samples of the vertical pass from the 32-bit sums of their low and high
// halves, as 16-bit words in order.
VELLUMARK_AVX2 __m256i RoundedWords(__m256i lo, __m256i hi) {
  const __m256i half = _mm256_set1_epi32(1 << (kColumnShift - 1));
  // lo holds samples 0-3 and 8-11, hi 4-7 and 12-15; packing within the halves therefore gives
  // 0-15 in order without a permutation.
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), kColumnShift),
                            _mm256_srai_epi32(_mm256_add_epi32(hi, half), kColumnShift));
}

// Four taps (the cubic enlarging): 16 samples at j as words in order, from
// rows r[0..3] and the weight pairs w01, w23.
VELLUMARK_AVX2 inline __m256i SixteenOfFourTaps(const int16_t* const* r, __m256i w01, __m256i w23, int j) {
  const __m256i a = Load256(r[0] + j), b = Load256(r[1] + j), c = Load256(r[2] + j), d = Load256(r[3] + j);
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w01),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), w23));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w01),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), w23));
  return RoundedWords(lo, hi);
}

// The weight pairs stay in registers, 32 samples a step.
VELLUMARK_AVX2 int FilterColumnsFourTapsAvx2(const int16_t* const* rows, const int16_t* weights, int i, int count,
                                             uint8_t* out) {
  const __m256i w01 = _mm256_set1_epi32(WeightPair(weights)), w23 = _mm256_set1_epi32(WeightPair(weights + 2));
  for (; i + 32 <= count; i += 32) {
    // Bytes of 0-7 16-23 | 8-15 24-31 in qwords.
    const __m256i bytes =
        _mm256_packus_epi16(SixteenOfFourTaps(rows, w01, w23, i), SixteenOfFourTaps(rows, w01, w23, i + 16));
    // The byte pack interleaves the two inputs by halves, so the middle qwords are swapped back
    // before storing.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(bytes, 0xD8));
  }
  return i;
}

// The 32-bit sums of 16 samples at i over every tap, two taps per multiply-add.
VELLUMARK_AVX2 inline void SumTapsAvx2(const int16_t* const* rows, const int16_t* weights, int taps, int i, __m256i& lo,
                                       __m256i& hi) {
  const __m256i zero = _mm256_setzero_si256();
  // lo and hi are overwritten, not added to. They come back in unpack order, which RoundedWords
  // undoes by packing and SumColumnsAvx2 by exchanging halves.
  lo = zero;
  hi = zero;
  int t = 0;
  for (; t + 2 <= taps; t += 2) {
    const __m256i a = Load256(rows[t] + i), b = Load256(rows[t + 1] + i);
    const __m256i pair = _mm256_set1_epi32(WeightPair(weights + t));
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
  }
  if (t < taps) {
    const __m256i a = Load256(rows[t] + i);
    const __m256i single = _mm256_set1_epi32(static_cast<uint16_t>(weights[t]));
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), single));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), single));
  }
}

VELLUMARK_AVX2 int FilterColumnsAvx2(const int16_t* const* rows, const int16_t* weights, int taps, int i, int count,
                                     uint8_t* out) {
  // The four-tap loop leaves fewer than 32 samples; the general loop below can still take 16 of
  // them.
  if (taps == 4) i = FilterColumnsFourTapsAvx2(rows, weights, i, count, out);
  for (; i + 16 <= count; i += 16) {
    __m256i lo, hi;
    SumTapsAvx2(rows, weights, taps, i, lo, hi);
    const __m256i words = RoundedWords(lo, hi);  // samples 0-7 | 8-15
    // Packing the words with themselves repeats each half's 8 bytes, so qwords 0 and 2 are picked
    // for the 16 bytes stored.
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
  }
  return i;
}

// The vertical pass's 32-bit sums unrounded, 16 samples a step.
VELLUMARK_AVX2 int SumColumnsAvx2(const int16_t* const* rows, const int16_t* weights, int taps, int i, int count,
                                  int32_t* sums) {
  for (; i + 16 <= count; i += 16) {
    __m256i lo, hi;  // samples 0-3 8-11, 4-7 12-15
    SumTapsAvx2(rows, weights, taps, i, lo, hi);
    // Joins the low halves of lo and hi into samples 0-7; the next store joins the high halves
    // into 8-15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return i;
}
#endif

#ifdef VELLUMARK_RESAMPLE_AVX2
// Run only for Lanes::Widest, for which HasLanes checks these features at run time.
#define VELLUMARK_AVX512 __attribute__((target("avx512f,avx512bw")))
// The four-tap passes at 512 bits: eight output pixels, or 64 samples, a
// step. The packs work within 128-bit lanes, so a last permutation puts
// the lanes' halves back in order.
VELLUMARK_AVX512 __m512i LaneHalvesInOrder(__m512i v) {
  // After a pack, the even qwords come from the first operand and the odd ones from the second, so
  // taking the even ones first restores ascending order.
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), v);
}

// Outputs m .. m + 3, one per 128-bit lane, as rounded 32-bit channels.
VELLUMARK_AVX512 inline __m512i FourGroupedOutputs(const uint8_t* in, const AxisTaps& x, size_t m) {
  constexpr int shift = RowShift<uint8_t>();
  const __m512i taps01 = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kTaps01)));
  const __m512i taps23 = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kTaps23)));
  const uint8_t* p[4];
  for (int k = 0; k < 4; ++k) p[k] = in + 4 * static_cast<size_t>(x.first[m + k]);
  const size_t plane = x.first.size() * 8;
  const int16_t* w = x.pairs.data() + 8 * m;
  __m512i sum = _mm512_setzero_si512();
  for (int g = 0; g < x.groups; ++g, w += 2 * plane) {
    const size_t at = 16 * static_cast<size_t>(g);
    __m512i px = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[0] + at)));
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[1] + at)), 1);
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[2] + at)), 2);
    px = _mm512_inserti32x4(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[3] + at)), 3);
    sum = _mm512_add_epi32(
        sum, _mm512_add_epi32(_mm512_madd_epi16(_mm512_shuffle_epi8(px, taps01), _mm512_loadu_si512(w)),
                              _mm512_madd_epi16(_mm512_shuffle_epi8(px, taps23), _mm512_loadu_si512(w + plane))));
  }
  return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(1 << (shift - 1))), shift);
}

// Leaves up to 7 grouped outputs, which FilterRowGroupedAvx2 continues with from the returned n.
VELLUMARK_AVX512 size_t FilterRowGroupedAvx512(const uint8_t* in, const AxisTaps& x, size_t n, int16_t* out) {
  for (; n + 8 <= x.grouped; n += 8)
    _mm512_storeu_si512(out + 4 * n, LaneHalvesInOrder(_mm512_packs_epi32(FourGroupedOutputs(in, x, n),
                                                                          FourGroupedOutputs(in, x, n + 4))));
  return n;
}

// 32 samples at j as 16-bit words in order.
VELLUMARK_AVX512 inline __m512i ThirtyTwoOfFourTaps(const int16_t* const* r, __m512i w01, __m512i w23, int j) {
  const __m512i half = _mm512_set1_epi32(1 << (kColumnShift - 1));
  const __m512i a = _mm512_loadu_si512(r[0] + j), b = _mm512_loadu_si512(r[1] + j);
  const __m512i c = _mm512_loadu_si512(r[2] + j), d = _mm512_loadu_si512(r[3] + j);
  const __m512i lo = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), w01),
                                      _mm512_madd_epi16(_mm512_unpacklo_epi16(c, d), w23));
  const __m512i hi = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), w01),
                                      _mm512_madd_epi16(_mm512_unpackhi_epi16(c, d), w23));
  // Each 128-bit lane of lo and hi holds neighbouring fours of samples, so this pack already
  // yields them in order; only the later pack to bytes needs LaneHalvesInOrder.
  return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(lo, half), kColumnShift),
                            _mm512_srai_epi32(_mm512_add_epi32(hi, half), kColumnShift));
}

VELLUMARK_AVX512 int FilterColumnsFourTapsAvx512(const int16_t* const* rows, const int16_t* weights, int i, int count,
                                                 uint8_t* out) {
  const __m512i w01 = _mm512_set1_epi32(WeightPair(weights)), w23 = _mm512_set1_epi32(WeightPair(weights + 2));
  for (; i + 64 <= count; i += 64)
    _mm512_storeu_si512(out + i, LaneHalvesInOrder(_mm512_packus_epi16(ThirtyTwoOfFourTaps(rows, w01, w23, i),
                                                                       ThirtyTwoOfFourTaps(rows, w01, w23, i + 32))));
  return i;
}
#endif

#ifdef VELLUMARK_RESAMPLE_AVX2
// Eight channels (two pixels) of colour over their alpha, as ColourOverAlpha
// computes them: the same double quotients, clamped first so that the
// truncation stays in range.
VELLUMARK_AVX512 inline __m256i ColoursOverAlpha(__m256i colour, __m256i alpha) {
  // Colour and alpha sums have the same scale, so it cancels in the quotient and no shift is
  // needed. A 32-bit value times 255 is exact in a double.
  const __m512d v =
      _mm512_div_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(colour), _mm512_set1_pd(255)), _mm512_cvtepi32_pd(alpha));
  const __m512d clamped = _mm512_min_pd(_mm512_max_pd(v, _mm512_setzero_pd()), _mm512_set1_pd(255));
  const __m512d whole = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(clamped));
  // Rounds halves up by comparing the fraction instead of adding 0.5 before truncation, which
  // could lift a value just under the half. Colour 100 over alpha 200 gives 127.5, whole 127,
  // fraction 0.5, so 128.
  const __mmask8 up = _mm512_cmp_pd_mask(_mm512_sub_pd(clamped, whole), _mm512_set1_pd(0.5), _CMP_GE_OQ);
  return _mm512_cvttpd_epi32(_mm512_mask_add_pd(whole, up, whole, _mm512_set1_pd(1)));
}

// Four straight pixels a step.
VELLUMARK_AVX512 int StraightColoursAvx512(const int32_t* sums, int pixels, uint8_t* out) {
  const __m512i roundAlpha = _mm512_set1_epi32(1 << (kColumnShift - 1));
  // Lanes 3, 7, 11 and 15, the alpha of each of the four pixels. The colour division also fills
  // these lanes, and the masked move replaces them with the rounded alpha.
  const __mmask16 alphaLanes = 0x8888;
  int x = 0;
  for (; x + 4 <= pixels; x += 4) {
    const __m512i v = _mm512_loadu_si512(sums + 4 * x);
    // Copies each pixel's alpha into all four of its lanes to serve as divisor.
    const __m512i alpha = _mm512_shuffle_epi32(v, _MM_PERM_DDDD);
    __m512i bytes = _mm512_inserti64x4(
        _mm512_castsi256_si512(ColoursOverAlpha(_mm512_castsi512_si256(v), _mm512_castsi512_si256(alpha))),
        ColoursOverAlpha(_mm512_extracti64x4_epi64(v, 1), _mm512_extracti64x4_epi64(alpha, 1)), 1);
    const __m512i a = _mm512_srai_epi32(_mm512_add_epi32(v, roundAlpha), kColumnShift);
    bytes = _mm512_mask_mov_epi32(
        bytes, alphaLanes, _mm512_min_epi32(_mm512_max_epi32(a, _mm512_setzero_si512()), _mm512_set1_epi32(255)));
    // The narrowing keeps only the low byte of each lane, which is enough because both colours and
    // alpha were limited to 0-255 before.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm512_cvtepi32_epi8(bytes));
  }
  return x;
}
#endif

#ifdef VELLUMARK_RESAMPLE_AVX2
// Four pixels a step by one byte shuffle (SSSE3, which AVX2 processors have).
__attribute__((target("ssse3"))) int ExpandBgrShuffled(const uint8_t* bgr, int width, uint8_t* bgrx) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  int x = 0;
  // Each step uses 12 bytes but loads 16. Six remaining pixels are 18 bytes, whereas five would be
  // only 15. For a width of 10 it runs at 0 and 4 and returns 8, leaving two pixels to the caller.
  for (; x + 6 <= width; x += 4) {  // the 16-byte load stays inside the row
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgrx + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
  }
  return x;
}
#endif

// Chains the passes from widest to narrowest, each starting at the n the previous one returned.
// The lanes are not checked against the processor here, so callers must pass a value for which
// HasLanes is true.
template <class Sample>
void FilterRowOn(const Sample* in, const AxisTaps& x, int16_t* out, Lanes lanes) {
  size_t n = 0;
#ifdef VELLUMARK_RESAMPLE_AVX2
  if constexpr (sizeof(Sample) == 1)
    if (lanes == Lanes::Widest) n = FilterRowGroupedAvx512(in, x, n, out);
  if (lanes == Lanes::Wide || lanes == Lanes::Widest) n = FilterRowAvx2(in, x, n, out);
#endif
#ifdef VELLUMARK_RESAMPLE_SSE2
  if (lanes != Lanes::Plain) n = FilterRowVector(in, x, n, out);
#endif
  (void)lanes;
  FilterRowPlain(in, x, n, out);
}

}  // namespace

void ExpandBgr(const uint8_t* bgr, int width, uint8_t* bgrx) {
  int x = 0;
#ifdef VELLUMARK_RESAMPLE_AVX2
  // Asked once and kept. This choice doesn't follow SetScalingLanes, and the bytes are the same
  // either way.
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
    case Lanes::Widest:
#ifdef VELLUMARK_RESAMPLE_AVX2
      // AVX2 is required too, because the widest setting hands its remainders, and all passes
      // without a 512-bit form, to the AVX2 code.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
      return false;
#endif
  }
  return false;
}

Lanes DefaultLanes() {
  static const Lanes best = HasLanes(Lanes::Widest)   ? Lanes::Widest
                            : HasLanes(Lanes::Wide)   ? Lanes::Wide
                            : HasLanes(Lanes::Vector) ? Lanes::Vector
                                                      : Lanes::Plain;
  return best;
}

namespace {
std::atomic<Lanes>& ChosenLanes() {
  // Created on first use, so it is ready even when called during another file's static
  // initialisation.
  static std::atomic<Lanes> lanes{DefaultLanes()};
  return lanes;
}
}  // namespace

// Relaxed order is enough: the value stands alone and no other data is published through it.
Lanes ScalingLanes() { return ChosenLanes().load(std::memory_order_relaxed); }

// A width this build or processor lacks falls back to the best available one, so ScalingLanes
// never returns one that can't run.
void SetScalingLanes(Lanes lanes) { ChosenLanes().store(HasLanes(lanes) ? lanes : DefaultLanes()); }

void FilterRow(const uint8_t* in, const AxisTaps& x, int16_t* out, Lanes lanes) { FilterRowOn(in, x, out, lanes); }

void FilterRow(const int16_t* in, const AxisTaps& x, int16_t* out, Lanes lanes) { FilterRowOn(in, x, out, lanes); }

// The passes share i and each takes the blocks that fit. For 100 samples with 4 taps at Widest,
// the 512-bit pass does 64, the AVX2 one 32, no block of 16 or 8 fits, and the plain pass does the
// last 4.
void FilterColumns(const int16_t* const* rows, const int16_t* weights, int taps, int count, uint8_t* out, Lanes lanes) {
  int i = 0;
#ifdef VELLUMARK_RESAMPLE_AVX2
  if (lanes == Lanes::Widest && taps == 4) i = FilterColumnsFourTapsAvx512(rows, weights, i, count, out);
  if (lanes == Lanes::Wide || lanes == Lanes::Widest) i = FilterColumnsAvx2(rows, weights, taps, i, count, out);
#endif
#ifdef VELLUMARK_RESAMPLE_SSE2
  if (lanes != Lanes::Plain) i = FilterColumnsVector(rows, weights, taps, i, count, out);
#endif
  (void)lanes;
  FilterColumnsPlain(rows, weights, taps, i, count, out);
}

// Takes sums as SumColumns leaves them, unrounded and premultiplied, and writes straight-alpha
// pixels. Dividing before any rounding keeps the precision of colours with small alpha.
void StraightColours(const int32_t* sums, int pixels, uint8_t* out, Lanes lanes) {
  int x = 0;
#ifdef VELLUMARK_RESAMPLE_AVX2
  if (lanes == Lanes::Widest) x = StraightColoursAvx512(sums, pixels, out);
#endif
  (void)lanes;
  for (sums += 4 * x, out += 4 * x; x < pixels; ++x, sums += 4, out += 4) {
    // The unrounded alpha is the divisor; only the stored alpha byte is rounded and clamped.
    const int32_t alpha = sums[3];
    out[3] = static_cast<uint8_t>(std::clamp((alpha + (1 << (kColumnShift - 1))) >> kColumnShift, 0, 255));
    if (alpha != 0)
      for (int c = 0; c < 3; ++c) out[c] = ColourOverAlpha(sums[c], alpha);
  }
}

// Rounds and clamps as FilterColumnsPlain does, so SumColumns followed by this gives the same
// bytes as FilterColumns.
void RoundSums(const int32_t* sums, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(std::clamp((sums[i] + (1 << (kColumnShift - 1))) >> kColumnShift, 0, 255));
}

// The vertical pass stopped before rounding, for callers that need the full sums. There is no SSE2
// form: what AVX2 leaves, or everything at narrower settings, goes through the plain loop.
void SumColumns(const int16_t* const* rows, const int16_t* weights, int taps, int count, int32_t* sums, Lanes lanes) {
  int i = 0;
#ifdef VELLUMARK_RESAMPLE_AVX2
  if (lanes == Lanes::Wide || lanes == Lanes::Widest) i = SumColumnsAvx2(rows, weights, taps, i, count, sums);
#endif
  (void)lanes;
  for (; i < count; ++i) {
    int32_t acc = 0;
    for (int t = 0; t < taps; ++t) acc += int32_t{weights[t]} * rows[t][i];
    sums[i] = acc;
  }
}

}  // namespace vellumark
