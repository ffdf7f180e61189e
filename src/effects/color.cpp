// Colour effects and their automation methods.
#include "effects/color.h"

#include <algorithm>
#include <cmath>

#include "control/dispatch_binding.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {
// Pixels are stored blue, green, red. A fourth byte, where there is one, is left as it was.
void StoreRgb(uint8_t* p, Rgb c) {
  p[0] = c.B;
  p[1] = c.G;
  p[2] = c.R;
}
}  // namespace

// ---- Hue and saturation ----

CHueSaturationEffect::CHueSaturationEffect(int32_t hue, int32_t saturation) {
  const int h = std::clamp(hue, 0, 200), s = std::clamp(saturation, 0, 200);
  // Integer division truncates at both steps: hue 150 gives 50 * 180 / 100 = 90 degrees, then 90 *
  // 255 / 360 = 63 table steps. The result stays within -127..127.
  const int hueShift = ((h - 100) * 180 / 100) * 255 / 360;
  // Runs from -255 (saturation 0, everything grey) to 255 (saturation 200, doubled).
  const int saturationShift = (s - 100) * 255 / 100;
  for (int j = 0; j < 256; ++j) {
    int shifted = j + hueShift;
    // One correction is enough because the shift is at most 127 either way. The turn is 255 steps,
    // not 256, since indices 0 and 255 are the same hue: 250 + 63 = 313 becomes 58.
    if (shifted < 0)
      shifted += 255;
    else if (shifted > 255)
      shifted -= 255;
    HueTable[j] = shifted;
    SaturationTable[j] = ClampByte(j * (saturationShift + 255) / 255);
  }
}

// Works in place. Hue and saturation are cut to table indices, while lightness passes through at
// full precision.
void CHueSaturationEffect::Map(uint8_t* p) const {
  const Hsl hsl = HslFromRgb(p[2], p[1], p[0]);
  const int hueIndex = ClampByte(Truncate(hsl.H * 255));
  const int saturationIndex = ClampByte(Truncate(hsl.S * 255));
  StoreRgb(p, RgbFromHsl(HueTable[hueIndex] * kOneOver255, SaturationTable[saturationIndex] * kOneOver255, hsl.L));
}

// Has to run before PointFunction, which hands out raw pointers into Memos; running it again frees
// the memos those pointers refer to.
void CHueSaturationEffect::Prepare(CRasterImage&) {
  Memos.clear();
  for (int i = 0; i < ThreadBudget(); ++i) Memos.push_back(std::make_unique<Memo>());
}

// Picks the memo by the calling thread's index, so it must be called on the thread that will run
// the returned function. A thread with no memo computes each pixel through Map. The memo is
// written even though the method is const.
auto CHueSaturationEffect::PointFunction() const {
  const size_t thread = size_t(ParallelWorkerIndex());
  return [effect = this, memo = thread < Memos.size() ? Memos[thread].get() : nullptr](uint8_t* p) {
    if (!memo) return effect->Map(p);
    // Taken before Map overwrites the pixel. Bit 24 keeps black, whose colour bytes are all 0,
    // distinct from an empty slot.
    const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 1u << 24;
    // The product wraps at 32 bits and its top 16 bits choose the slot.
    const uint32_t slot = (key * 2654435761u) >> (32 - kMemoBits);
    // The key holds the whole colour, so two colours sharing a slot replace each other but are
    // never confused.
    if (memo->Key[slot] != key) {
      effect->Map(p);
      memo->Key[slot] = key;
      memo->Value[slot] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      return;
    }
    const uint32_t v = memo->Value[slot];
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
  };
}
// Stands after PointFunction because its auto return type is known only once the body has been
// seen.
template class CPointEffect<CHueSaturationEffect>;

// ---- Colour balance ----

namespace {
// Grows from 0.075 at level 0 to about 1.016 at 255, steepest among the dark levels.
double Rising(int v) { return 1.075 - 1 / (v * 0.0625 + 1); }
double Falling(int v) { return Rising(255 - v); }
// The factor is 1 / 127, so the curve peaks at 0.667 for level 127 and falls to about 0 at both
// ends.
double Bell(int v) {
  const double t = (v - 127) * 0.007874015748031496;
  return 0.667 * (1 - t * t);
}

// Adds amount times the curve to each level: type 1 with amount 30 moves level 127 by 30 * 0.667,
// cut to 20, giving 147. Shadows and highlights use a different curve for each sign of the amount;
// an amount of 0 gives identity with either.
void BuildBalanceTable(uint8_t* table, int type, int amount) {
  using Curve = double (*)(int);
  Curve curve = nullptr;
  switch (type) {
    case 0:
      curve = amount > 0 ? Bell : Falling;
      break;
    case 1:
      curve = Bell;
      break;
    case 2:
      curve = amount > 0 ? Rising : Bell;
      break;
  }
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(curve ? ClampByte(i + Truncate(amount * curve(i))) : i);
}
}  // namespace

CColorBalanceEffect::CColorBalanceEffect(bool keepLightness, int type, int red, int green, int blue)
    : KeepLightness(keepLightness) {
  BuildBalanceTable(RedTable, type, red);
  BuildBalanceTable(GreenTable, type, green);
  BuildBalanceTable(BlueTable, type, blue);
}

namespace {
// The balanced colour with the pixel's own lightness. Kept out of line so that
// the plain table loop of the other mode stays tight.
[[gnu::noinline]] void StoreKeepingLightness(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
  // The lightness is read from the pixel's old bytes, which StoreRgb overwrites only after its
  // arguments have been computed.
  const Hsl balanced = HslFromRgb(r, g, b);
  StoreRgb(p, RgbFromHsl(balanced.H, balanced.S, LightnessFromRgb(p[2], p[1], p[0])));
}
}  // namespace

auto CColorBalanceEffect::PointFunction() const {
  // Arrays captured this way decay to pointers, so the function reads this effect's own tables and
  // the effect must outlive it.
  return [red = RedTable, green = GreenTable, blue = BlueTable, keepLightness = KeepLightness](uint8_t* p) {
    const uint8_t r = red[p[2]], g = green[p[1]], b = blue[p[0]];
    if (keepLightness) return StoreKeepingLightness(p, r, g, b);
    p[0] = b, p[1] = g, p[2] = r;
  };
}
template class CPointEffect<CColorBalanceEffect>;

// ---- Colour levels ----

CColorLevelEffect::CColorLevelEffect(bool automatic, int low, int high, int type) : Automatic(automatic) {
  for (int c = 0; c < 3; ++c) {
    Low[c] = std::clamp(low, 0, 255);
    High[c] = std::clamp(high, 0, 255);
  }
  // Types count red, green, blue from 1, while the index follows the byte order, blue first: type
  // 3 selects index 0.
  Selected[0] = type == 0 || type == 3;
  Selected[1] = type == 0 || type == 2;
  Selected[2] = type == 0 || type == 1;
  BuildTables();
}

// Each end of a channel's range is placed just past the level where the
// share of pixels beyond it comes closest to 0.6 percent.
void CColorLevelEffect::Prepare(CRasterImage& raster) {
  // Given ranges already have their tables from the constructor.
  if (!Automatic) return;
  int64_t histogram[3][256] = {};
  const int step = raster.GetBitCount() / 8, w = raster.GetWidth(), h = raster.GetHeight();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = raster.GetRow(y);
    for (int x = 0; x < w; ++x, p += step)
      for (int c = 0; c < 3; ++c) ++histogram[c][p[c]];
  }
  const double pixels = double(int64_t(w) * h);
  // For an empty raster this is NaN, every comparison below is false, and the range stays 0..255.
  auto distance = [&](int64_t count) { return std::fabs(count / pixels - 0.006); };
  for (int c = 0; c < 3; ++c) {
    const int64_t* bins = histogram[c];
    Low[c] = 0;
    // Moves up while the next bin brings the share no farther from 0.006, so empty bins are passed
    // over. With 1000 pixels and bins 2, 3, 10 the shares are 0.002, 0.005 and 0.015; the third is
    // farther off than the second, so Low becomes 2.
    for (int64_t below = bins[0], k = 1; k <= 255; ++k) {
      const int64_t upTo = below + bins[k];
      if (distance(upTo) > distance(below)) {
        Low[c] = static_cast<int32_t>(k);
        break;
      }
      below = upTo;
    }
    High[c] = 255;
    // The same walk from the top level down.
    for (int64_t above = bins[255], k = 254; k >= 0; --k) {
      const int64_t downTo = above + bins[k];
      if (distance(downTo) > distance(above)) {
        High[c] = static_cast<int32_t>(k);
        break;
      }
      above = downTo;
    }
  }
  // The tables still hold the constructor's range until this call.
  BuildTables();
}

void CColorLevelEffect::BuildTables() {
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      double x = v - Low[c];
      // With Low 50 and High 200, level 100 gives 50 / 150 * 255 = 85. Low above High yields a
      // falling ramp, which inverts the channel. Equal ends skip the division and act as a
      // threshold: levels up to Low become 0, those above become 255.
      if (Low[c] != High[c]) x = x / (High[c] - Low[c]);
      Tables[c][v] = static_cast<uint8_t>(ClampByte(Round(x * 255)));
    }
}

auto CColorLevelEffect::PointFunction() const {
  // The tables are captured as a pointer into the effect, the three flags by value.
  return [tables = Tables, b = Selected[0], g = Selected[1], r = Selected[2]](uint8_t* p) {
    const bool selected[3] = {b, g, r};
    for (int c = 0; c < 3; ++c)
      if (selected[c]) p[c] = tables[c][p[c]];
  };
}
template class CPointEffect<CColorLevelEffect>;

// ---- Colour tone ----

CColorToneEffect::CColorToneEffect(uint32_t tone)
    : ToneHue(HslFromRgb(tone & 0xFF, (tone >> 8) & 0xFF, (tone >> 16) & 0xFF).H) {
  for (int grey = 0; grey < 256; ++grey) {
    const double y = grey * kOneOver255;
    // The two exponents raise red and lower blue around the grey, for example to 146 and 111 for
    // grey 128. Only the saturation and lightness of this warm colour are used; its hue gives way
    // to ToneHue.
    const int r1 = Truncate(255 * std::pow(y, 0.8)), g1 = Truncate(255 * y), b1 = Truncate(255 * std::pow(y, 1.2));
    const Hsl warm = HslFromRgb(r1, g1, b1);
    ByGrey[grey] = RgbFromHsl(ToneHue, 1.5 * warm.S, warm.L);
  }
}

auto CColorToneEffect::PointFunction() const {
  // The weights add up to 100, so the index never passes 255. The function points into ByGrey, so
  // the effect must outlive it.
  return [byGrey = ByGrey.data()](uint8_t* p) { StoreRgb(p, byGrey[(30 * p[2] + 59 * p[1] + 11 * p[0]) / 100]); };
}
template class CPointEffect<CColorToneEffect>;

// ---- Automation methods ----

void CVellumarkCtrl::HueSaturation(int16_t Hue, int16_t Saturation) {
  CHueSaturationEffect effect(Hue, Saturation);
  ApplyEffect(effect);
}

void CVellumarkCtrl::ColorBalance(bool PreLum, int16_t Type, int16_t Red, int16_t Green, int16_t Blue) {
  // An unknown type returns before ApplyEffect, leaving the image alone.
  if (Type < 0 || Type > 2) return;
  CColorBalanceEffect effect(PreLum, Type, Red, Green, Blue);
  ApplyEffect(effect);
}

void CVellumarkCtrl::ColorLevel(bool Auto, int16_t Low, int16_t High, int16_t Type) {
  if (Type < 0 || Type > 3) return;
  CColorLevelEffect effect(Auto, Low, High, Type);
  ApplyEffect(effect);
}

void CVellumarkCtrl::ColorTone(OLE_COLOR ColorTone) {
  CColorToneEffect effect(ColorTone);
  ApplyEffect(effect);
}

void RegisterColorMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, HueSaturation);
  VELLUMARK_BIND_METHOD(b, ColorBalance);
  VELLUMARK_BIND_METHOD(b, ColorLevel);
  VELLUMARK_BIND_METHOD(b, ColorTone);
}

}  // namespace vellumark
