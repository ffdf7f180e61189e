// Rendered overlays: blind stripes, an embossed grid, an inner bevel, a lens
// flare, ordered halftone and a video phosphor pattern. All write blue,
// green and red only; the alpha byte of a 32-bit pixel is left alone.
#pragma once

#include <cstdint>

#include "raster/image_effect.h"

namespace vellumark {

// Stripes fading from the image at their first line to the colour at their
// last.
class CBlindEffect final : public CTrueColorEffect {
 public:
  // Orientation 0: horizontal stripes, 1: vertical. Opacity 1..100.
  CBlindEffect(int orientation, int width, int opacity, uint8_t red, uint8_t green, uint8_t blue);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int Orientation;
  int Width;  // limited to 2..max(W, H) in Prepare
  int Opacity;
  uint8_t Colour[3];  // blue, green, red
};

// Lightens and darkens the inner edges of a grid of cells.
class CGrid3DEffect final : public CTrueColorEffect {
 public:
  CGrid3DEffect(int cellSize, int depth);
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int CellSize;  // >= 1
  int Depth;     // negative inverts the relief
};

// Scales blue, green and red by the per-cent factor in the fourth byte of a
// 32-bit mask of the same size (not owned).
class CMaskScaleEffect final : public CTrueColorEffect {
 public:
  explicit CMaskScaleEffect(const CRasterImage& mask);
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  const CRasterImage& Mask;
};

// Light bands along the top and left, dark along the bottom and right, with
// a box-blurred mask.
class CInnerBevelEffect final : public CWholeImageEffect {
 public:
  CInnerBevelEffect(int width, int smoothing);
  void ApplyToImage(CRasterImage& raster, ProgressSink* progress) override;

 private:
  int Width;  // >= 1
  int Smoothing;
};

// A camera flare at (X, Y): four glows and a ring about the flare and 19
// elements along the line through the image centre.
class CLensFlareEffect final : public CTrueColorEffect {
 public:
  struct FlareElement {
    double Red, Green, Blue;  // fraction of full scale added
    double Radius;            // pixels
    int X, Y;                 // centre, pixels
    int Kind;                 // 1 soft spot, 2 disc, 3 hollow disc, 4 thin ring
  };
  static constexpr int kElements = 19;
  static constexpr int kGlows = 5;  // four glows, then the ring

  CLensFlareEffect(int x, int y);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  // Element i (0..18) as placed by the last Prepare.
  const FlareElement& Element(int i) const { return Elements[i]; }

 private:
  int CentreX, CentreY;
  FlareElement Elements[kElements] = {};
  int ElementCount = kElements;
  double GlowRadii[kGlows] = {};
  double GlowColours[kGlows][3] = {};  // red, green, blue
};

// Black and white by the 8 x 8 ordered-dither matrix.
class CHalftoneEffect final : public CTrueColorEffect {
 public:
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
};

// Boosts one channel per cell of a phosphor pattern (0..3; any other
// pattern number refuses the image).
class CVideoEffect final : public CTrueColorEffect {
 public:
  explicit CVideoEffect(int pattern);
  bool AcceptsImage(const CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int Pattern;
};

}  // namespace vellumark
