// HSL conversions shared by the colour effects.
#include "effects/hsl.h"

namespace vellumark {

// Converts byte RGB to HSL and back, the return path sampling one piecewise-linear curve,
// HueToChannel, three times at hue positions two sixths of the circle apart.
Hsl HslFromRgb(int r, int g, int b) {
  const int max = std::max({r, g, b}), min = std::min({r, g, b});
  Hsl out;
  out.L = (max + min) * 0.00196078431372549;
  // Greys keep H and S at 0, and leaving here keeps d and both saturation divisors nonzero.
  if (max == min) return out;
  const double rr = r * kOneOver255, gg = g * kOneOver255, bb = b * kOneOver255;
  const double maxF = max * kOneOver255, minF = min * kOneOver255;
  const double d = maxF - minF;
  out.S = out.L < 0.5 ? d / (maxF + minF) : d / (2 - maxF - minF);
  double h;
  if (r == max)
    h = (gg - bb) / d;
  else if (g == max)
    h = (bb - rr) / d + 2;
  else
    h = (rr - gg) / d + 4;
  h *= 0.16666666666666666;
  // Red with more blue than green lands below zero: (255, 0, 255) gives -1/6, wrapped to 5/6.
  if (h < 0) h += 1;
  out.H = h;
  return out;
}

double HueToChannel(double p, double q, double t) {
  // One wrap is enough for h in [0, 1], where t spans -2 to 8.
  if (t > 6)
    t -= 6;
  else if (t < 0)
    t += 6;
  if (t < 1) return p + (q - p) * t;
  if (t < 3) return q;
  if (t < 4) return p + (q - p) * (4 - t);
  return p;
}

Rgb RgbFromHsl(double h, double s, double l) {
  if (s < kSaturationEpsilon) {
    const uint8_t v = ToByte(l * 255);
    return Rgb{v, v, v};
  }
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  const double t = 6 * h;
  // With s = 2 and l = 0.5, q is 1.5 and p is -0.5; ToByte clamps such overshoot.
  return Rgb{ToByte(HueToChannel(p, q, t + 2) * 255), ToByte(HueToChannel(p, q, t) * 255),
             ToByte(HueToChannel(p, q, t - 2) * 255)};
}

}  // namespace vellumark
