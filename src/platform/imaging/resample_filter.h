// The separable fixed-point scaling filter: weights computed once per output
// column and row, a horizontal pass over whole rows into 16-bit samples, a
// vertical pass over those rows into bytes. Integer arithmetic only, so the
// vector passes give exactly the bytes of the plain ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumark {

enum class ResampleFilter { CatmullRom, Triangle };

// The filter's weight at distance x (in input pixels of an enlargement).
double KernelWeight(ResampleFilter filter, double x);

// How the output pixels of one axis read its input pixels: output n reads
// inputs first[n] .. first[n] + taps - 1, all inside the axis, weighted by
// weights[n * taps + t] in units of 1 / kWeightOne (they sum to kWeightOne).
// Samples beyond the axis repeat its edge pixels (folded into the weights).
struct AxisTaps {
  static constexpr int kWeightBits = 14;
  static constexpr int kWeightOne = 1 << kWeightBits;
  int taps = 0;
  std::vector<int32_t> first;
  std::vector<int16_t> weights;
  // The weights again, laid out for the vector horizontal pass, which reads
  // the taps of an output in groups of four pixels (zero weights fill the
  // last group) and multiplies neighbouring taps together: for group g,
  // half h (taps 4g, 4g + 1, or 4g + 2, 4g + 3) and output n, the pair of
  // weights four times at pairs[((2 * g + h) * outputs + n) * 8], so that
  // neighbouring outputs' pairs are neighbours too. Only the first
  // `grouped` outputs, whose groups lie inside the axis, use them; empty
  // when the table would be large.
  int groups = 0;
  size_t grouped = 0;
  std::vector<int16_t> pairs;
};

// The taps that scale [start, start + span) of an axis of `inSize` pixels
// to `outSize` pixels: output pixel n is centred on start + (n + 0.5) *
// span / outSize, and a reduction widens the kernel by span / outSize.
AxisTaps MakeAxisTaps(ResampleFilter filter, int inSize, double start, double span, int outSize);

// Samples between the passes: 16-bit, 4 per pixel, in units of 1/64 level.
constexpr int kSampleFractionBits = 6;
// Premultiplied input samples of straight alpha: 16-bit, 4 per pixel, in
// units of 1/128 level (colour * alpha / 255 kept to 7 more bits).
constexpr int kWideFractionBits = 7;

// Plain C++, 128-bit vectors (SSE2), 256-bit ones (AVX2) or 512-bit ones
// (AVX-512BW).
enum class Lanes { Plain, Vector, Wide, Widest };
// Whether this build and processor have those lanes.
bool HasLanes(Lanes lanes);

// 24-bit pixels as 32-bit ones with alpha 255, for the horizontal pass.
void ExpandBgr(const uint8_t* bgr, int width, uint8_t* bgrx);

// Horizontal pass: 4-channel pixels (bytes, or wide samples) of one row to
// x.first.size() pixels of 16-bit samples.
void FilterRow(const uint8_t* in, const AxisTaps& x, int16_t* out, Lanes lanes);
void FilterRow(const int16_t* in, const AxisTaps& x, int16_t* out, Lanes lanes);

// Vertical pass: `count` samples of rows[0..taps) weighted by `weights`,
// rounded to bytes (0..255).
void FilterColumns(const int16_t* const* rows, const int16_t* weights, int taps, int count, uint8_t* out, Lanes lanes);
// The same sums unrounded, in units of 2^-(kWeightBits + kSampleFractionBits) level.
void SumColumns(const int16_t* const* rows, const int16_t* weights, int taps, int count, int32_t* sums, Lanes lanes);

// Straight colour from premultiplied sums (alpha not 0): colour * 255 /
// alpha in doubles, rounded half away from zero, clamped to 0..255.
inline uint8_t ColourOverAlpha(int32_t colour, int32_t alpha) {
  const double v = double(colour) * 255 / alpha;
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const int whole = static_cast<int>(v);  // v - whole is exact below 256
  return static_cast<uint8_t>(whole + (v - whole >= 0.5 ? 1 : 0));
}

// Straight pixels from `pixels` pixels of SumColumns sums of premultiplied
// samples: alpha rounded as RoundSums rounds it, colour by ColourOverAlpha.
// Pixels whose alpha sum is 0 get alpha 0 and colour left to the caller.
void StraightColours(const int32_t* sums, int pixels, uint8_t* out, Lanes lanes);

// Sums of SumColumns rounded to bytes as FilterColumns rounds them.
void RoundSums(const int32_t* sums, int count, uint8_t* out);

// The widest lanes this build and processor have.
Lanes DefaultLanes();

// The lanes whole scalings use: DefaultLanes() unless set otherwise
// (process-wide; tests compare the lane forms on whole scalings).
Lanes ScalingLanes();
void SetScalingLanes(Lanes lanes);

}  // namespace vellumark
