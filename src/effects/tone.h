// Tone effects: level mappings (solarize, posterize, brightness, contrast,
// gamma) and the two automatic stretches (per-channel contrast, chroma).
#pragma once

#include "raster/image_effect.h"

namespace vellumark {

// Channel mask of CLookupEffect for a Type argument: 0 all, 1 red, 2 green,
// 3 blue; -1 for any other Type.
int ChannelMaskForType(int type);

// Levels from the threshold up are inverted.
class CSolarizeEffect final : public CLookupEffect {
 public:
  // threshold 0..255 (clamped).
  explicit CSolarizeEffect(int32_t threshold);
  int MapLevel(int level) override;

 private:
  int32_t Threshold;
};

// Each channel is reduced to `levels` evenly spaced levels.
class CPosterizeEffect final : public CLookupEffect {
 public:
  // levels is raised to 2 when smaller.
  explicit CPosterizeEffect(int32_t levels);
  int MapLevel(int level) override;

 private:
  int32_t LevelCount;
};

// Moves levels toward 255 (level > 0) or toward 0 (level < 0).
class CBrightnessEffect final : public CLookupEffect {
 public:
  // level -100..100 (clamped); 0 is neutral.
  CBrightnessEffect(int channels, int32_t level);
  int MapLevel(int level) override;

 private:
  int32_t Level;
};

// S-curve about the middle level (level > 0) or a flattening toward it
// (level < 0).
class CContrastEffect final : public CLookupEffect {
 public:
  // level -100..100 (clamped); 0 maps every level to itself or one below.
  CContrastEffect(int channels, int32_t level);
  int MapLevel(int level) override;

 private:
  int32_t Level;
};

// 255 (v / 255)^(1 / gamma).
class CGammaEffect final : public CLookupEffect {
 public:
  // gamma <= 0 (or not a number) maps every level to 0.
  CGammaEffect(int channels, double gamma);
  int MapLevel(int level) override;

 private:
  double Exponent;  // 1 / gamma
  bool Blackout;    // gamma was not positive
};

// Stretches each channel from its lowest to its highest level to 0..255.
class CAutoContrastEffect final : public CPointEffect<CAutoContrastEffect> {
 public:
  void Prepare(CRasterImage& raster) override;
  auto PointFunction() const;

 private:
  // Entry 3 v + c: new level of level v in channel c (0 blue, 1 green, 2 red).
  uint8_t StretchTable[768] = {};
};
extern template class CPointEffect<CAutoContrastEffect>;

// Rescales every pixel's chroma so that the least colourful pixel gets 0 and
// the most colourful 255, keeping hue and the largest channel.
class CAutoColorEnhanceEffect final : public CPointEffect<CAutoColorEnhanceEffect> {
 public:
  void Prepare(CRasterImage& raster) override;
  auto PointFunction() const;

 private:
  double HighestChroma = 0.0;
  double LowestChroma = 1.0;
};
extern template class CPointEffect<CAutoColorEnhanceEffect>;

}  // namespace vellumark
