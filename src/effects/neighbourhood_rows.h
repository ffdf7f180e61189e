// Row loops of the 3 x 3 neighbourhood filters over rows padded with one
// replicated pixel on each side, in vector lanes with scalar tails. Each
// gives exactly the bytes of the per-pixel formula it replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumark {

// A kernel of -1 everywhere but the centre, over three padded rows of blue,
// green, red bytes (r0 above, r1 the row, r2 below; each pointing at its left
// margin pixel): for every byte i of the row's `bytes` (3 per pixel),
//   out[i] = clamp((centreWeight * r1[i + 3] - box) / divisor, 0, 255)
// where box is the sum of the nine bytes r0..r2 [i], [i + 3], [i + 6] and the
// division truncates toward zero. centreWeight is the kernel's centre weight
// plus one; |centreWeight| <= 32776 and 1 <= divisor <= 32767 (the range
// of Sharp's short argument).
class CentreMinusBox {
 public:
  CentreMinusBox(int32_t centreWeight, int32_t divisor);
  void Row(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, size_t bytes, uint8_t* out) const;

 private:
  int32_t weight_, divisor_;
  // Sharp's divided kernels (centreWeight = divisor + 9): floor(e / divisor)
  // for e = -kSpread .. kSpread (see Row).
  static constexpr int kSpread = 8 * 255;
  std::vector<int16_t> floorQuotients_;
};

// The grey level Y = (59 G + 30 R + 11 B) / 100 of each of `width` pixels
// of `step` (3 or 4) bytes, as a double and as a byte.
void GreyLevels(const uint8_t* pixels, int step, int width, double* out);
void GreyBytes(const uint8_t* pixels, int step, int width, uint8_t* out);
// out[x] = levels[x] for `width` bytes.
void WidenLevels(const uint8_t* levels, int width, double* out);

// The relief of Emboss over three padded rows of grey levels (whole
// numbers held as doubles; g0 above, g1 the row, g2 below, each at its left
// margin): for every pixel x of `width`, the double sum of
// weights[3 r + c] * g_r[x + c] in that order (r, c from 0 to 2),
// truncated, plus 128, clamped, into levels[x]. It stays in doubles: the
// weights are cosines, a product of one (53 bits) and a level (8 bits) is
// rounded, and so is each partial sum, so the sum is not the exact weighted
// sum an integer form would give and near a whole number the two can
// truncate apart; the lanes keep the order of the sum.
void ReliefLevels(const double* g0, const double* g1, const double* g2, int width, const double weights[9],
                  uint8_t* levels);

// levels[x] into the blue, green and red of pixel x of `out` (`step` bytes
// per pixel; a fourth byte stays).
void SpreadGreyLevels(const uint8_t* levels, int width, uint8_t* out, int step);

// The median of the nine grey levels around each pixel of three padded grey
// rows (as above), and the first of the nine positions (row by row, 0 to 8)
// holding it, for `width` pixels; `scratch` holds 3 * (width + 2) bytes.
void Median3x3Row(const uint8_t* g0, const uint8_t* g1, const uint8_t* g2, int width, uint8_t* scratch,
                  uint8_t* firstAt);

}  // namespace vellumark
