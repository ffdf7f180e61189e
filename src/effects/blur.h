// The blur family: box, Gaussian, motion, radial and zoom blurs, and the soft
// glow. All of them work on the whole raster in one ApplyToImage call.
#pragma once

#include "raster/image_effect.h"

namespace vellumark {

// Mean over an N x N window whose top-left corner is the pixel's position in
// the source image grown by N/2 on each side; pixels are weighted by alpha on
// 32-bit rasters, and the alpha becomes the window's mean alpha.
class CBlurBoxEffect final : public CWholeImageEffect {
 public:
  // windowSize is raised to 2 when smaller. copyEdge: the grown margins
  // repeat the edge pixels; otherwise they are black with alpha 0.
  CBlurBoxEffect(int windowSize, bool copyEdge);
  void ApplyToImage(CRasterImage& raster, ProgressSink* progress) override;

 private:
  int32_t WindowSize;
  bool CopyEdge;
};

// Separable Gaussian (fourth-order recursive filter), vertical pass first.
// On 32-bit rasters the colours are premultiplied by alpha for the blur.
class CBlurGaussEffect final : public CWholeImageEffect {
 public:
  // Each radius is raised to 2 when smaller; the Gaussian falls to 1/255 at
  // radius + 1 pixels.
  CBlurGaussEffect(int horizontalRadius, int verticalRadius);
  void ApplyToImage(CRasterImage& raster, ProgressSink* progress) override;

 private:
  int32_t HorizontalRadius;
  int32_t VerticalRadius;
};

// Mean along each row over a window that lies at and ahead of the pixel.
class CBlurMotionEffect final : public CWholeImageEffect {
 public:
  // Code 3: the window reaches to the right; code 4: to the left.
  static constexpr int32_t kWindowRight = 3;
  static constexpr int32_t kWindowLeft = 4;
  // length is clamped to 2..W-2 when the effect runs.
  CBlurMotionEffect(int32_t direction, int32_t length);
  void ApplyToImage(CRasterImage& raster, ProgressSink* progress) override;

 private:
  int32_t Direction;
  int32_t Length;
};

// Mean along an arc about the image centre.
class CBlurRadialEffect final : public CWholeImageEffect {
 public:
  // angle in degrees, 0..359.
  explicit CBlurRadialEffect(int32_t angle);
  void Prepare(CRasterImage& raster) override;
  void ApplyToImage(CRasterImage& raster, ProgressSink* progress) override;

 private:
  int32_t Angle;
};

// Mean along the ray from the image centre through the pixel.
class CBlurZoomEffect final : public CWholeImageEffect {
 public:
  // samples: number of samples along the ray (steps of 2 %), at least 0.
  explicit CBlurZoomEffect(int32_t samples);
  void Prepare(CRasterImage& raster) override;
  void ApplyToImage(CRasterImage& raster, ProgressSink* progress) override;

 private:
  int32_t Samples;
};

// A blurred, brightened and contrast-stretched copy screened over the image.
class CSoftGlowEffect final : public CWholeImageEffect {
 public:
  // Values as the automation method receives them: radius (raised to 2),
  // brightness and contrast (0..200, 100 neutral) are clamped when used.
  CSoftGlowEffect(int32_t radius, int32_t brightness, int32_t contrast);
  void ApplyToImage(CRasterImage& raster, ProgressSink* progress) override;

 private:
  int32_t Radius;
  int32_t Brightness;
  int32_t Contrast;
};

}  // namespace vellumark
