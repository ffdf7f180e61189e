// HSL conversions shared by the colour effects, and the numeric helpers that
// give the pixel effects their exact rounding behaviour.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vellumark {

// "Times 1/255" in the effects is a multiplication by this constant, not a
// division; several results depend on its last bits.
constexpr double kOneOver255 = 0.00392156862745098;
// Below this, a saturation counts as zero.
constexpr double kSaturationEpsilon = 1.1920929e-7;

// Truncation toward zero. NaN gives 0 and values beyond the int range stop
// at its ends, so that degenerate arguments cannot reach undefined
// behaviour; for every finite value in range it is a plain cast.
inline int Truncate(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

// Halves go away from zero: +0.5 above zero, -0.5 at zero or below.
inline int Round(double v) { return Truncate(v > 0 ? v + 0.5 : v - 0.5); }

inline int ClampByte(int v) { return std::clamp(v, 0, 255); }
inline uint8_t ToByte(double v) { return static_cast<uint8_t>(ClampByte(Truncate(v))); }

struct Hsl {
  double H = 0;  // [0, 1)
  double S = 0;
  double L = 0;
};

struct Rgb {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Hue, saturation and lightness of three bytes; red wins a tie for the
// largest channel, then green.
Hsl HslFromRgb(int r, int g, int b);
// Lightness alone, as HslFromRgb computes it.
inline double LightnessFromRgb(int r, int g, int b) {
  return (std::max({r, g, b}) + std::min({r, g, b})) * 0.00196078431372549;
}
// Three bytes from hue, saturation (may exceed 1) and lightness.
Rgb RgbFromHsl(double h, double s, double l);
// One channel of RgbFromHsl for hue position t on the 0..6 scale.
double HueToChannel(double p, double q, double t);

}  // namespace vellumark
