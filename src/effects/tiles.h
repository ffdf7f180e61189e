// Tiles and displacement: random row shifts, glass tiles, random scatter,
// mosaic blocks, sector illusion and the fractal trace.
#pragma once

#include <cstdint>

#include "raster/image_effect.h"

namespace vellumark {

// Moves each row by a random 0..m pixels left or right, repeating the edge
// pixel into the gap. Works in place; draws from the seeded C generator.
class CShiftEffect final : public CTrueColorEffect {
 public:
  explicit CShiftEffect(int maxOffset);
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int MaxOffset;  // >= 0
};

// A rotated grid of glass tiles: 17 samples per pixel through a tangent bend.
class CTileReflectionEffect final : public CTrueColorEffect {
 public:
  static constexpr int kSamples = 17;

  // Angle in degrees (limited to -45..45), tile size in pixels (2..200),
  // curvature (-20..20, 0 taken as 1).
  CTileReflectionEffect(int angle, int squareSize, int curvature);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  double Sin, Cos;
  double Frequency;  // pi / size
  double Curvature;  // sign(c) c^2 / 10
  double Offsets[kSamples][2];
};

// Copies each pixel from a random position within spread / 2 of it.
class CSplashEffect final : public CTrueColorEffect {
 public:
  explicit CSplashEffect(int spread);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int Spread;  // >= 3
};

// Square blocks of the alpha-weighted mean colour and the mean alpha; runs on
// 32-bit rasters only.
class CMosaicEffect final : public CTrueColorEffect {
 public:
  explicit CMosaicEffect(int blockSize);
  bool AcceptsImage(const CRasterImage& raster) override;
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int BlockSize;  // >= 2
};

// Blends each pixel, more towards the corners, with a copy of the image
// shifted by a direction constant within each of n angular sectors.
class CIllusionEffect final : public CTrueColorEffect {
 public:
  explicit CIllusionEffect(int sectors);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int Sectors;
  double HalfDiagonal = 0.0;
  double Displacement = 0.0;
};

// Maps each pixel through n steps of z^2 + c from z = c, wrapping into the
// image; escaped orbits read white.
class CFractalTraceEffect final : public CWarpEffect {
 public:
  explicit CFractalTraceEffect(int iterations);
  bool MapToSource(int x, int y, double& sx, double& sy) override;

 private:
  int Iterations;  // >= 1
};

}  // namespace vellumark
