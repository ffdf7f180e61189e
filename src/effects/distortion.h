// Distortions: inverse maps from each destination pixel to a source position
// that CWarpEffect samples bilinearly (cylinder, lens, ripple, wave, whirl
// and pinch, ribbon).
#pragma once

#include <vector>

#include "raster/image_effect.h"

namespace vellumark {

// Stretches the middle and compresses the sides, as on a cylinder seen from
// the front: sx = acos((h - x) / h) * h * 2/pi with h = W / 2.
class CCylinderEffect final : public CWarpEffect {
 public:
  void Prepare(CRasterImage& raster) override;
  bool MapToSource(int x, int y, double& sx, double& sy) override;

 private:
  std::vector<double> Columns;
};

// The inscribed ellipse seen through a half-ellipsoid of glass. Outside the
// ellipse the pixel keeps its value with the keep-background flag and turns
// white (the colour outside the source) without it.
class CLensEffect final : public CWarpEffect {
 public:
  CLensEffect(double refraction, bool keepBackground);
  bool MapToSource(int x, int y, double& sx, double& sy) override;

 private:
  double Refraction;  // >= 1
  bool KeepBackground;
};

// Row-dependent horizontal shift, sine or triangle, wrapping around the row.
class CRippleEffect final : public CWarpEffect {
 public:
  CRippleEffect(int waveLength, int amplitude, bool sine);
  bool MapToSource(int x, int y, double& sx, double& sy) override;

 private:
  int WaveLength;  // >= 1
  int Amplitude;   // >= 1
  bool Sine;
};

// Concentric rings about the centre pushing pixels diagonally.
class CWaveEffect final : public CWarpEffect {
 public:
  CWaveEffect(int amplitude, int period);
  bool MapToSource(int x, int y, double& sx, double& sy) override;

 private:
  double Phase = 0.0;
  int Amplitude;  // >= 1
  int Period;     // twice the wave length
};

// Twists (whirl, radians) and pinches (exponent -1..1) the inscribed disc.
class CWhirlPinchEffect final : public CWarpEffect {
 public:
  CWhirlPinchEffect(double whirl, double pinch);
  bool MapToSource(int x, int y, double& sx, double& sy) override;

 private:
  double Whirl;
  double Pinch;
};

// Shifts each column up along a cosine of the column, with a black band at
// the top and white below.
class CRibbonEffect final : public CWarpEffect {
 public:
  CRibbonEffect(int swing, int frequency);
  void Prepare(CRasterImage& raster) override;
  bool MapToSource(int x, int y, double& sx, double& sy) override;

 private:
  int Swing;      // 0..100, band height in per cent of 0.75 H
  int Frequency;  // >= 0; 20 is one cosine period across the width
  double BandHeight = 0.0;
  std::vector<double> Columns;
};

}  // namespace vellumark
