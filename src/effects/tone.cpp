// Tone effects and their automation methods.
#include "effects/tone.h"

#include <algorithm>
#include <cmath>

#include "control/dispatch_binding.h"
#include "effects/hsl.h"

namespace vellumark {

// Type 0 sets three channel bits and 1 to 3 set one bit each. The -1 for any other type makes
// Brightness, Contrast and Gamma return before an effect is built.
int ChannelMaskForType(int type) {
  switch (type) {
    case 0:
      return 7;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    default:
      return -1;
  }
}

// ---- Level mappings ----

CSolarizeEffect::CSolarizeEffect(int32_t threshold) : CLookupEffect(7), Threshold(std::clamp(threshold, 0, 255)) {}

// With a threshold of 128, level 127 stays and 128 becomes 127; threshold 0 inverts the whole
// range.
int CSolarizeEffect::MapLevel(int v) { return v < Threshold ? v : 255 - v; }

CPosterizeEffect::CPosterizeEffect(int32_t levels) : CLookupEffect(7), LevelCount(std::max(levels, 2)) {}

int CPosterizeEffect::MapLevel(int v) {
  // At least two levels are guaranteed by the constructor, so the divisor is never below 1. Four
  // levels give steps of 85: 100 rounds to step 1 and becomes 85, 130 rounds to step 2 and becomes
  // 170.
  const double step = 255.0 / (LevelCount - 1.0);
  const int k = Round(v / step);
  return ClampByte(Round(step * k));
}

CBrightnessEffect::CBrightnessEffect(int channels, int32_t level)
    : CLookupEffect(channels), Level(std::clamp(level, -100, 100)) {}

// Integer arithmetic: the division truncates toward zero, so a negative
// quotient is rounded up.
int CBrightnessEffect::MapLevel(int v) {
  // Dividing by 200 while Level ends at 100 limits the change to half the way to white or black:
  // at 100, level 55 becomes 155, and at -100, level 200 becomes 100.
  return ClampByte(Level > 0 ? v + (255 - v) * Level / 200 : v + v * Level / 200);
}

CContrastEffect::CContrastEffect(int channels, int32_t level)
    : CLookupEffect(channels), Level(std::clamp(level, -100, 100)) {}

// Applies a power curve to the lower half of the range and its mirror image to the upper half, so
// both halves meet at the middle.
int CContrastEffect::MapLevel(int v) {
  const double c = Level * 0.01;
  const double x = v * kOneOver255;
  const double y = x <= 0.5 ? x : 1 - x;
  // Exponents above 1 push levels away from the middle, those below 1 pull them towards it. Level
  // 50 gives 2, which takes 64 to 32; -100 gives 0, which takes every level to 127. Level 100 has
  // its own value because 1 - c would be zero.
  const double e = c < 0 ? 1 + c : Level == 100 ? 127.0 : 1 / (1 - c);
  const double d = 0.5 * std::pow(2 * y, e);
  const double z = x <= 0.5 ? d : 1 - d;
  return ClampByte(Truncate(z * 255));
}

// The negated test also sends a not-a-number gamma to Blackout, where MapLevel returns 0 without
// using the exponent.
CGammaEffect::CGammaEffect(int channels, double gamma)
    : CLookupEffect(channels), Exponent(gamma > 0 ? 1.0 / gamma : 0.0), Blackout(!(gamma > 0)) {}

int CGammaEffect::MapLevel(int v) {
  if (Blackout) return 0;
  // Equals 255 * (v / 255) ^ Exponent. Gamma 2 gives the exponent 0.5 and lifts 64 to 128.
  return ClampByte(Round(std::pow(v, Exponent) / (std::pow(255.0, Exponent) * kOneOver255)));
}

// ---- Per-channel stretch ----

void CAutoContrastEffect::Prepare(CRasterImage& raster) {
  // The extremes start reversed, so the first pixel replaces both.
  int lowest[3] = {255, 255, 255}, highest[3] = {0, 0, 0};
  const int step = raster.GetBitCount() / 8, w = raster.GetWidth();
  for (int y = 0; y < raster.GetHeight(); ++y) {
    const uint8_t* p = raster.GetRow(y);
    for (int x = 0; x < w; ++x, p += step)
      for (int c = 0; c < 3; ++c) {
        lowest[c] = std::min<int>(lowest[c], p[c]);
        highest[c] = std::max<int>(highest[c], p[c]);
      }
  }
  for (int c = 0; c < 3; ++c) {
    // A channel with a single level would divide by zero in the stretch, so that level maps to
    // itself.
    if (lowest[c] == highest[c]) {
      StretchTable[3 * lowest[c] + c] = static_cast<uint8_t>(lowest[c]);
      continue;
    }
    // Fills just the levels that occur in this raster, so the table suits no other image until
    // Prepare runs again. For a range of 50 to 200, level 125 becomes 75 * 255 / 150 = 127.
    for (int v = lowest[c]; v <= highest[c]; ++v)
      StretchTable[3 * v + c] = static_cast<uint8_t>((v - lowest[c]) * 255 / (highest[c] - lowest[c]));
  }
}

auto CAutoContrastEffect::PointFunction() const {
  // The table is captured by value, so Prepare must have filled it before this function object is
  // made.
  return [table = StretchTable](uint8_t* p) {
    for (int c = 0; c < 3; ++c) p[c] = table[3 * p[c] + c];
  };
}
// A function with a deduced return type cannot be used before its definition, so this
// instantiation has to stay below PointFunction.
template class CPointEffect<CAutoContrastEffect>;

// ---- Chroma stretch ----

namespace {
// Largest reduced CMY component of a pixel (max minus min of its channels),
// times 1/255.
double Chroma(const uint8_t* p) {
  // Complementing the channels leaves max minus min unchanged, so this is the same quantity as mx
  // in PointFunction, and the range found in Prepare fits the value rescaled there.
  const int mx = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
  return mx * kOneOver255;
}
}  // namespace

void CAutoColorEnhanceEffect::Prepare(CRasterImage& raster) {
  HighestChroma = 0.0;
  LowestChroma = 1.0;
  const int step = raster.GetBitCount() / 8, w = raster.GetWidth();
  for (int y = 0; y < raster.GetHeight(); ++y) {
    const uint8_t* p = raster.GetRow(y);
    for (int x = 0; x < w; ++x, p += step) {
      const double chroma = Chroma(p);
      if (chroma > HighestChroma) HighestChroma = chroma;
      if (chroma < LowestChroma) LowestChroma = chroma;
    }
  }
}

// The pixel as cyan, magenta, yellow over black; the reduced components go
// through HSV with their value rescaled by the image's chroma range.
auto CAutoColorEnhanceEffect::PointFunction() const {
  // With a chroma range of 0 to 200/255, blue 50, green 100, red 200 gives black 55 and reduced
  // components 0, 100, 150. The value rises from 0.588 to 0.75, the components become 0, 127, 191,
  // and adding black back yields blue 9, green 73, red 200.
  return [highest = HighestChroma, lowest = LowestChroma](uint8_t* p) {
    const int cyan = 255 - p[2], magenta = 255 - p[1], yellow = 255 - p[0];
    const int black = std::min({cyan, magenta, yellow});
    const int c = cyan - black, m = magenta - black, ye = yellow - black;
    // Taking black out leaves the smallest component at 0, so d equals mx and the saturation is 1
    // for any pixel that is not grey.
    const int mx = std::max({c, m, ye}), mn = std::min({c, m, ye}), d = mx - mn;
    double h = 0, s = 0;
    if (mx != mn) {
      s = double(d) / mx;
      const double cf = c * kOneOver255, mf = m * kOneOver255, yf = ye * kOneOver255, df = d * kOneOver255;
      if (c == mx)
        h = (mf - yf) / df;
      else if (m == mx)
        h = (yf - cf) / df + 2;
      else
        h = (cf - mf) / df + 4;
      h *= 0.16666666666666666;
      // Hue is a fraction of a full turn; a negative one, from cyan dominant with more yellow than
      // magenta, wraps to the end of the circle.
      if (h < 0)
        h += 1;
      else if (h > 1)
        h -= 1;
    }
    double v = mx * kOneOver255;
    // An image of uniform chroma keeps its value, since the range would be a zero divisor.
    if (highest != lowest) v = (v - lowest) / (highest - lowest);

    int out[3];  // C'', M'', Y''
    // A grey pixel has chroma 0, which is then also the image's lowest, so its value stays 0 and
    // the pixel comes out unchanged.
    if (s < kSaturationEpsilon) {
      out[0] = out[1] = out[2] = ClampByte(Truncate(v * 255));
    } else {
      if (h == 1.0) h = 0.0;
      const int i = Truncate(6 * h);
      const double f = 6 * h - i;
      const double pp = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
      double cmy[3];
      switch (i) {
        case 1:
          cmy[0] = q, cmy[1] = v, cmy[2] = pp;
          break;
        case 2:
          cmy[0] = pp, cmy[1] = v, cmy[2] = t;
          break;
        case 3:
          cmy[0] = pp, cmy[1] = q, cmy[2] = v;
          break;
        case 4:
          cmy[0] = t, cmy[1] = pp, cmy[2] = v;
          break;
        case 5:
          cmy[0] = v, cmy[1] = pp, cmy[2] = q;
          break;
        default:
          cmy[0] = v, cmy[1] = t, cmy[2] = pp;
          break;
      }
      for (int k = 0; k < 3; ++k) out[k] = ClampByte(Truncate(cmy[k] * 255));
    }
    // Black goes back on before the complement, limited so that the sum cannot pass 255 and wrap.
    // Yellow returns to blue, magenta to green and cyan to red.
    p[0] = static_cast<uint8_t>(255 - std::min(out[2] + black, 255));
    p[1] = static_cast<uint8_t>(255 - std::min(out[1] + black, 255));
    p[2] = static_cast<uint8_t>(255 - std::min(out[0] + black, 255));
  };
}
template class CPointEffect<CAutoColorEnhanceEffect>;

// ---- Automation methods ----

void CVellumarkCtrl::Solarize(int16_t Value) {
  CSolarizeEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Posterize(int16_t Value) {
  CPosterizeEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Brightness(int16_t Value, int16_t Type) {
  const int mask = ChannelMaskForType(Type);
  if (mask < 0) return;
  // Callers pass 0 to 200 with 100 as neutral; values outside are limited before the shift to -100
  // to 100.
  CBrightnessEffect effect(mask, std::clamp<int>(Value, 0, 200) - 100);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Contrast(int16_t Value, int16_t Type) {
  const int mask = ChannelMaskForType(Type);
  if (mask < 0) return;
  CContrastEffect effect(mask, std::clamp<int>(Value, 0, 200) - 100);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Gamma(double Value, int16_t Type) {
  const int mask = ChannelMaskForType(Type);
  if (mask < 0) return;
  // The value goes in unlimited; the effect turns zero and negative gammas into black for the
  // selected channels.
  CGammaEffect effect(mask, Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::AutoContrast() {
  CAutoContrastEffect effect;
  ApplyEffect(effect);
}

void CVellumarkCtrl::AutoColorEnhance() {
  CAutoColorEnhanceEffect effect;
  ApplyEffect(effect);
}

void RegisterToneMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Solarize);
  VELLUMARK_BIND_METHOD(b, Posterize);
  VELLUMARK_BIND_METHOD(b, Brightness);
  VELLUMARK_BIND_METHOD(b, Contrast);
  VELLUMARK_BIND_METHOD(b, Gamma);
  VELLUMARK_BIND_METHOD(b, AutoContrast);
  VELLUMARK_BIND_METHOD(b, AutoColorEnhance);
}

}  // namespace vellumark
