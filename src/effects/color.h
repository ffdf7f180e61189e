// Colour effects: hue and saturation, colour balance, colour levels and
// colour toning, all per pixel.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "effects/hsl.h"
#include "raster/image_effect.h"

namespace vellumark {

// Shifts the HSL hue and scales the saturation through 256-step tables.
class CHueSaturationEffect final : public CPointEffect<CHueSaturationEffect> {
 public:
  // Both 0..200 (clamped), 100 neutral.
  CHueSaturationEffect(int32_t hue, int32_t saturation);
  // Makes one memo per thread of the call.
  void Prepare(CRasterImage& raster) override;
  auto PointFunction() const;
  // The new blue, green and red of one pixel, computed.
  void Map(uint8_t* pixel) const;

 private:
  int32_t HueTable[256];
  int32_t SaturationTable[256];
  // Results already computed, by colour: a photograph repeats its colours
  // and a pixel costs two HSL conversions. Direct-mapped; a key holds the
  // blue, green, red bytes with bit 24 set (0: empty), a value the result.
  // One per thread, used only by it; it changes no result.
  static constexpr int kMemoBits = 16;
  struct Memo {
    uint32_t Key[1 << kMemoBits] = {};
    uint32_t Value[1 << kMemoBits];
  };
  std::vector<std::unique_ptr<Memo>> Memos;
};
extern template class CPointEffect<CHueSaturationEffect>;

// Pushes each channel through a transfer curve shaped for shadows (type 0),
// midtones (1) or highlights (2), optionally keeping each pixel's lightness.
class CColorBalanceEffect final : public CPointEffect<CColorBalanceEffect> {
 public:
  // Amounts are signed and unlimited; a type outside 0..2 gives identity
  // tables.
  CColorBalanceEffect(bool keepLightness, int type, int red, int green, int blue);
  auto PointFunction() const;

 private:
  uint8_t RedTable[256], GreenTable[256], BlueTable[256];
  bool KeepLightness;
};
extern template class CPointEffect<CColorBalanceEffect>;

// Stretches an input range of each selected channel to 0..255; the ranges
// are given, or found from the image's histograms (automatic).
class CColorLevelEffect final : public CPointEffect<CColorLevelEffect> {
 public:
  // low and high 0..255 (clamped); type 0 all channels, 1 red, 2 green,
  // 3 blue (any other value selects none).
  CColorLevelEffect(bool automatic, int low, int high, int type);
  void Prepare(CRasterImage& raster) override;
  auto PointFunction() const;

 private:
  void BuildTables();

  // Index 0 blue, 1 green, 2 red.
  int32_t Low[3], High[3];
  bool Automatic;
  bool Selected[3];
  uint8_t Tables[3][256];  // the mapping of each channel, from Low and High
};
extern template class CPointEffect<CColorLevelEffect>;

// Recolours the image in the hue of one colour; the result depends only on
// each pixel's grey level.
class CColorToneEffect final : public CPointEffect<CColorToneEffect> {
 public:
  // tone: OLE colour 0x00BBGGRR (the top byte is ignored).
  explicit CColorToneEffect(uint32_t tone);
  auto PointFunction() const;

 private:
  double ToneHue;               // [0, 1)
  std::array<Rgb, 256> ByGrey;  // the result for each grey level
};
extern template class CPointEffect<CColorToneEffect>;

}  // namespace vellumark
