// Colour effects: hue and saturation, colour balance, colour levels and
// colour toning, all per pixel.
#pragma once

#include <array>

#include "effects/hsl.h"
#include "raster/image_effect.h"

namespace vellumark {

// Shifts the HSL hue and scales the saturation through 256-step tables.
class CHueSaturationEffect final : public CTrueColorEffect {
 public:
  // Both 0..200 (clamped), 100 neutral.
  CHueSaturationEffect(int32_t hue, int32_t saturation);
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;

 private:
  int32_t HueTable[256];
  int32_t SaturationTable[256];
};

// Pushes each channel through a transfer curve shaped for shadows (type 0),
// midtones (1) or highlights (2), optionally keeping each pixel's lightness.
class CColorBalanceEffect final : public CTrueColorEffect {
 public:
  // Amounts are signed and unlimited; a type outside 0..2 gives identity
  // tables.
  CColorBalanceEffect(bool keepLightness, int type, int red, int green, int blue);
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;

 private:
  uint8_t RedTable[256], GreenTable[256], BlueTable[256];
  bool KeepLightness;
};

// Stretches an input range of each selected channel to 0..255; the ranges
// are given, or found from the image's histograms (automatic).
class CColorLevelEffect final : public CTrueColorEffect {
 public:
  // low and high 0..255 (clamped); type 0 all channels, 1 red, 2 green,
  // 3 blue (any other value selects none).
  CColorLevelEffect(bool automatic, int low, int high, int type);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;

 private:
  void BuildTables();

  // Index 0 blue, 1 green, 2 red.
  int32_t Low[3], High[3];
  bool Automatic;
  bool Selected[3];
  uint8_t Tables[3][256];  // the mapping of each channel, from Low and High
};

// Recolours the image in the hue of one colour; the result depends only on
// each pixel's grey level.
class CColorToneEffect final : public CTrueColorEffect {
 public:
  // tone: OLE colour 0x00BBGGRR (the top byte is ignored).
  explicit CColorToneEffect(uint32_t tone);
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;

 private:
  double ToneHue;               // [0, 1)
  std::array<Rgb, 256> ByGrey;  // the result for each grey level
};

}  // namespace vellumark
