// Image attributes: remap table, colour matrix, gamma and threshold applied
// to straight (non-premultiplied) pixels, in that order.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/drawing/graphics.h"

namespace vellumark {

namespace {

// Order of the channels in a matrix row or column, and in a BGRA pixel.
enum Channel { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };
constexpr int kByteOf[4] = {2, 1, 0, 3};  // matrix channel -> BGRA byte

// 0..1 to a byte, clamped, rounding to nearest.
inline uint8_t ToByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return 255;
  return static_cast<uint8_t>(v * 255.0 + 0.5);
}

bool IsIdentityMatrix(const ColorMatrix& m) {
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      if (m.m[i][j] != (i == j ? 1.0f : 0.0f) && j != 4) return false;
  return true;
}

// True when every output channel depends on its own input channel only, so
// that the matrix works as four tables.
bool KeepsChannelsApart(const ColorMatrix& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (i != j && m.m[i][j] != 0.0f) return false;
  return true;
}

// One pixel through a matrix; `in` holds r, g, b, a bytes.
void MultiplyPixel(const ColorMatrix& m, const uint8_t in[4], uint8_t out[4]) {
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = in[i] / 255.0;
  for (int j = 0; j < 4; ++j) {
    double sum = m.m[4][j];
    for (int i = 0; i < 4; ++i) sum += v[i] * m.m[i][j];
    out[j] = ToByte(sum);
  }
}

using Table = std::array<uint8_t, 256>;

// Per-channel tables of the matrix (when separable), gamma and threshold.
struct ChannelTables {
  Table table[4];  // by matrix channel
};

}  // namespace

ColorMatrix ColorMatrix::Identity() {
  ColorMatrix m;
  for (int i = 0; i < 5; ++i) m.m[i][i] = 1.0f;
  return m;
}

ImageAttributes::Settings* ImageAttributes::SettingsFor(ColorAdjustType type) {
  if (type == ColorAdjustTypeDefault) return &settings_[0];
  if (type == ColorAdjustTypeBitmap) return &settings_[1];
  return nullptr;
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix& matrix, ColorMatrixFlags flags, ColorAdjustType type) {
  Settings* s = SettingsFor(type);
  if (s == nullptr || (flags != ColorMatrixFlagsDefault && flags != ColorMatrixFlagsSkipGrays)) return InvalidParameter;
  s->matrix = matrix;
  s->grayMatrix.reset();
  s->flags = flags;
  return Ok;
}

Status ImageAttributes::SetColorMatrices(const ColorMatrix& matrix, const ColorMatrix& grayMatrix,
                                         ColorMatrixFlags flags, ColorAdjustType type) {
  Settings* s = SettingsFor(type);
  if (s == nullptr || flags < ColorMatrixFlagsDefault || flags > ColorMatrixFlagsAltGray) return InvalidParameter;
  s->matrix = matrix;
  s->grayMatrix = grayMatrix;
  s->flags = flags;
  return Ok;
}

Status ImageAttributes::SetGamma(float gamma, ColorAdjustType type) {
  Settings* s = SettingsFor(type);
  if (s == nullptr || !(gamma > 0.0f) || !std::isfinite(gamma)) return InvalidParameter;
  s->gamma = gamma;
  return Ok;
}

Status ImageAttributes::SetThreshold(float threshold, ColorAdjustType type) {
  Settings* s = SettingsFor(type);
  if (s == nullptr || std::isnan(threshold)) return InvalidParameter;
  s->threshold = threshold;
  return Ok;
}

Status ImageAttributes::SetRemapTable(const std::vector<ColorMap>& map, ColorAdjustType type) {
  Settings* s = SettingsFor(type);
  if (s == nullptr || map.empty()) return InvalidParameter;
  s->remap = map;
  return Ok;
}

bool ImageAttributes::IsIdentity() const {
  const Settings& s = Effective();
  return s.remap.empty() && !s.threshold && (!s.gamma || *s.gamma == 1.0f) &&
         (!s.matrix || (IsIdentityMatrix(*s.matrix) && (!s.grayMatrix || IsIdentityMatrix(*s.grayMatrix))));
}

ARGB ImageAttributes::Apply(ARGB pixel) const {
  uint8_t bgra[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel >> 16),
                     static_cast<uint8_t>(pixel >> 24)};
  ApplyToRow(bgra, 1);
  return MakeARGB(bgra[3], bgra[2], bgra[1], bgra[0]);
}

void ImageAttributes::ApplyToRow(uint8_t* bgra, int width) const {
  const Settings& s = Effective();
  if (width <= 0 || s.Empty()) return;

  // Gamma and threshold act on the colour channels after the matrix; both
  // are tables, and so is a matrix that keeps the channels apart.
  Table after;
  for (int v = 0; v < 256; ++v) {
    double c = v / 255.0;
    if (s.gamma) c = std::pow(c, static_cast<double>(*s.gamma));
    uint8_t b = ToByte(c);
    if (s.threshold) b = b > static_cast<double>(*s.threshold) * 255.0 ? 255 : 0;
    after[v] = b;
  }
  const ColorMatrix* colour = s.matrix ? &*s.matrix : nullptr;
  const bool skipGrays = s.flags == ColorMatrixFlagsSkipGrays;
  const ColorMatrix* gray = s.flags == ColorMatrixFlagsAltGray && s.grayMatrix ? &*s.grayMatrix : colour;
  const bool tables = colour != nullptr && gray == colour && KeepsChannelsApart(*colour);
  ChannelTables matrixTables;
  if (tables)
    for (int ch = 0; ch < 4; ++ch)
      for (int v = 0; v < 256; ++v)
        matrixTables.table[ch][v] = ToByte(v / 255.0 * colour->m[ch][ch] + colour->m[4][ch]);

  for (int x = 0; x < width; ++x, bgra += 4) {
    for (const ColorMap& map : s.remap) {
      const ARGB c = MakeARGB(bgra[3], bgra[2], bgra[1], bgra[0]);
      if (c == map.oldColor) {
        bgra[0] = static_cast<uint8_t>(map.newColor), bgra[1] = static_cast<uint8_t>(map.newColor >> 8);
        bgra[2] = static_cast<uint8_t>(map.newColor >> 16), bgra[3] = static_cast<uint8_t>(map.newColor >> 24);
        break;
      }
    }
    const bool isGray = bgra[0] == bgra[1] && bgra[1] == bgra[2];
    const ColorMatrix* m = isGray ? (skipGrays ? nullptr : gray) : colour;
    if (m != nullptr) {
      uint8_t in[4], out[4];
      for (int ch = 0; ch < 4; ++ch) in[ch] = bgra[kByteOf[ch]];
      if (tables) {
        for (int ch = 0; ch < 4; ++ch) out[ch] = matrixTables.table[ch][in[ch]];
      } else {
        MultiplyPixel(*m, in, out);
      }
      for (int ch = 0; ch < 4; ++ch) bgra[kByteOf[ch]] = out[ch];
    }
    for (int ch : {kRed, kGreen, kBlue}) bgra[kByteOf[ch]] = after[bgra[kByteOf[ch]]];
  }
}

}  // namespace vellumark
