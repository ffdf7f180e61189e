// Row loops of the box and motion blurs: running totals of one row of sums,
// window sums as their differences, column sums moved by one source row,
// and division by a fixed divisor. Each is compiled for the plain target and
// for AVX2 and picked at run time; all of them are exact integer arithmetic,
// so both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellumark {

// Exact n / d for numerators up to a bound below 2^31 by one multiplication
// and a shift, in a form the vectoriser takes: with b = ceil(log2 d) and the
// bound below 2^a, s = a + b and m = ceil(2^s / d) < 2^32 err by less than
// 1/d, which never crosses an integer.
class BoundedDivider {
 public:
  // `largest` must be below 2^31, d below 2^24.
  BoundedDivider(uint32_t d, uint64_t largest);
  uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>((uint64_t(n) * multiplier_) >> shift_); }
  // out[i] = in[i] / d for i < count.
  void Row(const uint32_t* in, uint8_t* out, size_t count) const;
  // out[i] = (in[i + span] - in[i]) / d for i < count (differences modulo 2^32).
  void Differences(const uint32_t* in, size_t span, uint8_t* out, size_t count) const;

 private:
  uint32_t multiplier_ = 1;
  int shift_ = 0;
};

// prefix[0 .. channels - 1] = 0 and prefix[(x + 1) * channels + k] =
// prefix[x * channels + k] + sums[x * channels + k] for x < pixels, with 3 or
// 4 channels (unsigned, wrapping); prefix holds (pixels + 1) * channels.
void RunningTotals(const uint32_t* sums, uint32_t* prefix, int pixels, int channels);
void RunningTotals(const uint64_t* sums, uint64_t* prefix, int pixels, int channels);

// The same over the bytes of one raster row of 3 or 4 channels.
void RunningTotals(const uint8_t* row, uint32_t* prefix, int pixels, int channels);

// out[i] = in[i + span] - in[i] for i < count.
void Differences(const uint32_t* in, size_t span, uint32_t* out, size_t count);
void Differences(const uint64_t* in, size_t span, uint64_t* out, size_t count);

// The column sums of the box blur over `pixels` pixels of `channels` (3 or 4)
// bytes: what a source row adds is its bytes on 24 bits, and blue, green and
// red times alpha and alpha on 32 bits. Adds row `in` (when not null) and
// subtracts row `out` (when not null); AddRow adds `weight` times a row.
void StepColumns(uint32_t* columns, const uint8_t* in, const uint8_t* out, int pixels, int channels);
void StepColumns(uint64_t* columns, const uint8_t* in, const uint8_t* out, int pixels, int channels);
void AddRow(uint32_t* columns, const uint8_t* row, uint32_t weight, int pixels, int channels);
void AddRow(uint64_t* columns, const uint8_t* row, uint64_t weight, int pixels, int channels);

}  // namespace vellumark
