// Row loops of the box and motion blurs, each also compiled for AVX2 and
// picked when the processor has it.
#include "effects/blur_rows.h"

#include <cstring>

#include "platform/imaging/function_clones.h"

namespace vellumark {

namespace {

// Four lanes of sums, as many as a pixel has channels at most.
template <class Sum>
struct Lanes;
template <>
struct Lanes<uint32_t> {
  typedef uint32_t type __attribute__((vector_size(16)));
};
template <>
struct Lanes<uint64_t> {
  typedef uint64_t type __attribute__((vector_size(32)));
};
template <class Sum>
using Pixel = typename Lanes<Sum>::type;

// One running total per channel, held as the lanes of one vector: a pixel
// costs one load, one add and one store. Three channels load and store a
// fourth lane that belongs to the next pixel: what it adds is junk, and the
// next store overwrites it (the last one lands in the scratch element).
template <class Sum, class In>
[[gnu::always_inline]] inline void AddPixel(const In* at, Pixel<Sum>& total) {
  if constexpr (sizeof(In) == sizeof(Sum)) {
    Pixel<Sum> v;
    std::memcpy(&v, at, sizeof v);
    total += v;
  } else {
    static_assert(sizeof(In) == 1 && sizeof(Sum) == 4);
    // Bytes widened by interleaving with zeros (a conversion compiles to
    // byte-by-byte inserts).
    typedef uint8_t Bytes4 __attribute__((vector_size(4)));
    Bytes4 v;
    std::memcpy(&v, at, sizeof v);
    const Bytes4 zero{};
    total +=
        reinterpret_cast<Pixel<Sum>>(__builtin_shufflevector(v, zero, 0, 4, 4, 4, 1, 4, 4, 4, 2, 4, 4, 4, 3, 4, 4, 4));
  }
}

template <class Sum, class In>
[[gnu::always_inline]] inline void RunningTotalsOf(const In* sums, Sum* prefix, int pixels, int channels) {
  Pixel<Sum> total{};
  std::memcpy(prefix, &total, sizeof total);
  if (channels == 4) {
    for (int x = 0; x < pixels; ++x) {
      AddPixel<Sum>(sums + size_t(x) * 4, total);
      std::memcpy(prefix + size_t(x + 1) * 4, &total, sizeof total);
    }
    return;
  }
  // The last pixel reads no fourth lane past the sums.
  for (int x = 0; x + 1 < pixels; ++x) {
    AddPixel<Sum>(sums + size_t(x) * 3, total);
    std::memcpy(prefix + size_t(x + 1) * 3, &total, sizeof total);
  }
  if (pixels > 0) {
    const In* last = sums + size_t(pixels - 1) * 3;
    Sum* out = prefix + size_t(pixels) * 3;
    for (int k = 0; k < 3; ++k) out[k] = total[k] + last[k];
  }
}

template <class Sum>
[[gnu::always_inline]] inline void DifferencesOf(const Sum* in, size_t span, Sum* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = in[i + span] - in[i];
}

// What channel k of a source pixel adds to its column sum.
template <int Channels, class Sum>
[[gnu::always_inline]] inline Sum SampleOf(const uint8_t* pixel, int k) {
  if constexpr (Channels == 3) {
    return pixel[k];
  } else {
    return k == 3 ? Sum(pixel[3]) : Sum(pixel[k]) * pixel[3];
  }
}

template <int Channels, class Sum>
[[gnu::always_inline]] inline void StepColumnsOf(Sum* columns, const uint8_t* in, const uint8_t* out, int pixels) {
  const size_t samples = size_t(pixels) * Channels;
  if (in && out) {
    for (size_t i = 0; i < samples; i += Channels)
      for (int k = 0; k < Channels; ++k)
        columns[i + k] += SampleOf<Channels, Sum>(in + i, k) - SampleOf<Channels, Sum>(out + i, k);
  } else if (in) {
    for (size_t i = 0; i < samples; i += Channels)
      for (int k = 0; k < Channels; ++k) columns[i + k] += SampleOf<Channels, Sum>(in + i, k);
  } else if (out) {
    for (size_t i = 0; i < samples; i += Channels)
      for (int k = 0; k < Channels; ++k) columns[i + k] -= SampleOf<Channels, Sum>(out + i, k);
  }
}

template <int Channels, class Sum>
[[gnu::always_inline]] inline void AddRowOf(Sum* columns, const uint8_t* row, Sum weight, int pixels) {
  const size_t samples = size_t(pixels) * Channels;
  for (size_t i = 0; i < samples; i += Channels)
    for (int k = 0; k < Channels; ++k) columns[i + k] += weight * SampleOf<Channels, Sum>(row + i, k);
}

}  // namespace

BoundedDivider::BoundedDivider(uint32_t d, uint64_t largest) {
  int a = 0, b = 0;
  while (a < 31 && (uint64_t(1) << a) <= largest) ++a;
  while ((uint64_t(1) << b) < d) ++b;
  shift_ = a + b;
  multiplier_ = static_cast<uint32_t>(((uint64_t(1) << shift_) + d - 1) / d);
}

VELLUMARK_CLONES_AVX2 void BoundedDivider::Row(const uint32_t* in, uint8_t* out, size_t count) const {
  const uint64_t m = multiplier_;
  const int s = shift_;
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((uint64_t(in[i]) * m) >> s);
}

VELLUMARK_CLONES_AVX2 void BoundedDivider::Differences(const uint32_t* in, size_t span, uint8_t* out,
                                                       size_t count) const {
  const uint64_t m = multiplier_;
  const int s = shift_;
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((uint64_t(in[i + span] - in[i]) * m) >> s);
}

VELLUMARK_CLONES_AVX2 void RunningTotals(const uint32_t* sums, uint32_t* prefix, int pixels, int channels) {
  RunningTotalsOf(sums, prefix, pixels, channels);
}
VELLUMARK_CLONES_AVX2 void RunningTotals(const uint64_t* sums, uint64_t* prefix, int pixels, int channels) {
  RunningTotalsOf(sums, prefix, pixels, channels);
}

VELLUMARK_CLONES_AVX2 void RunningTotals(const uint8_t* row, uint32_t* prefix, int pixels, int channels) {
  RunningTotalsOf(row, prefix, pixels, channels);
}

VELLUMARK_CLONES_AVX2 void Differences(const uint32_t* in, size_t span, uint32_t* out, size_t count) {
  DifferencesOf(in, span, out, count);
}
VELLUMARK_CLONES_AVX2 void Differences(const uint64_t* in, size_t span, uint64_t* out, size_t count) {
  DifferencesOf(in, span, out, count);
}

VELLUMARK_CLONES_AVX2 void StepColumns(uint32_t* columns, const uint8_t* in, const uint8_t* out, int pixels,
                                       int channels) {
  if (channels == 3)
    StepColumnsOf<3>(columns, in, out, pixels);
  else
    StepColumnsOf<4>(columns, in, out, pixels);
}
VELLUMARK_CLONES_AVX2 void StepColumns(uint64_t* columns, const uint8_t* in, const uint8_t* out, int pixels,
                                       int channels) {
  if (channels == 3)
    StepColumnsOf<3>(columns, in, out, pixels);
  else
    StepColumnsOf<4>(columns, in, out, pixels);
}

VELLUMARK_CLONES_AVX2 void AddRow(uint32_t* columns, const uint8_t* row, uint32_t weight, int pixels, int channels) {
  if (channels == 3)
    AddRowOf<3>(columns, row, weight, pixels);
  else
    AddRowOf<4>(columns, row, weight, pixels);
}
VELLUMARK_CLONES_AVX2 void AddRow(uint64_t* columns, const uint8_t* row, uint64_t weight, int pixels, int channels) {
  if (channels == 3)
    AddRowOf<3>(columns, row, weight, pixels);
  else
    AddRowOf<4>(columns, row, weight, pixels);
}

}  // namespace vellumark
