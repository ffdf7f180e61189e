// Image attributes: colour matrices, gamma, threshold and remap tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/drawing/graphics.h"

namespace vellumark {
namespace {

// The scale goes on the three colour diagonals and the offsets into row 4, while the alpha row and
// column stay as in the identity. Offsets are fractions of full scale, so 0.5 adds 127.5 of 255. A
// scale of 0 drops the input colour, and the offsets alone then decide the result.
ColorMatrix Offsets(float r, float g, float b, float scale = 1) {
  ColorMatrix m = ColorMatrix::Identity();
  m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
  m.m[4][0] = r, m.m[4][1] = g, m.m[4][2] = b;
  return m;
}

// Each colour becomes 1 - in: 0x40 is 64/255, which gives 191/255, or 0xBF. Alpha passes through
// unchanged.
ColorMatrix Invert() {
  ColorMatrix m = Offsets(1, 1, 1, -1);
  return m;
}

// Reference: channels in 0..1, out_j = sum_i in_i m[i][j] + m[4][j],
// clamped, rounded to nearest.
uint8_t Reference(const ColorMatrix& m, const double in[4], int j) {
  // The sum starts from the translation row, as if a fifth input were fixed at 1, so the loop
  // needs only the four real channels.
  double v = m.m[4][j];
  for (int i = 0; i < 4; ++i) v += in[i] * m.m[i][j];
  return static_cast<uint8_t>(std::floor(std::clamp(v, 0.0, 1.0) * 255 + 0.5));
}

// The matrix orders channels red, green, blue, alpha, but the packed colour has alpha on top. That
// is why index 3 comes first in MakeARGB. Every output is computed from the untouched input, so no
// channel sees another's result.
ARGB ThroughMatrix(const ColorMatrix& m, ARGB c) {
  const double in[4] = {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
  return MakeARGB(Reference(m, in, 3), Reference(m, in, 0), Reference(m, in, 1), Reference(m, in, 2));
}

TEST(ImageAttributes, InvertGivesTheComplementAndTwiceTheOriginal) {
  ImageAttributes a;
  ASSERT_EQ(a.SetColorMatrix(Invert(), ColorMatrixFlagsDefault, ColorAdjustTypeBitmap), Ok);
  EXPECT_FALSE(a.IsIdentity());
  for (int v = 0; v < 256; ++v) {
    // Blue wraps modulo 256, and since 7 is odd it still takes every value once. Alpha runs from
    // 255 down to 128, so the XOR below also shows that the inversion leaves alpha alone at
    // different levels.
    const ARGB c = MakeARGB(uint8_t(255 - v / 2), uint8_t(v), uint8_t(255 - v), uint8_t(v * 7));
    const ARGB once = a.Apply(c);
    EXPECT_EQ(once, c ^ 0x00FFFFFFu) << v;
    EXPECT_EQ(a.Apply(once), c);
  }
}

TEST(ImageAttributes, IdentityChangesNothing) {
  ImageAttributes a;
  EXPECT_TRUE(a.IsIdentity());
  a.SetColorMatrix(ColorMatrix::Identity());
  // Settings made explicitly but without effect must still count as identity, just like an object
  // that was never set up.
  a.SetGamma(1.0f);
  EXPECT_TRUE(a.IsIdentity());
  uint8_t row[256 * 4];
  for (int i = 0; i < 256 * 4; ++i) row[i] = static_cast<uint8_t>(i * 13 + i / 4);
  uint8_t copy[sizeof row];
  std::memcpy(copy, row, sizeof row);
  a.ApplyToRow(row, 256);
  EXPECT_EQ(std::memcmp(row, copy, sizeof row), 0);
}

TEST(ImageAttributes, MatricesFollowTheReferenceFormula) {
  ColorMatrix grey{};  // mixes channels: no per-channel tables
  // Rows are inputs and columns are outputs. The three colour columns get the same weights, so
  // red, green and blue come out equal, and the weights add up to 1, so white stays white.
  for (int i = 0; i < 3; ++i) grey.m[0][i] = 0.299f, grey.m[1][i] = 0.587f, grey.m[2][i] = 0.114f;
  grey.m[3][3] = grey.m[4][4] = 1;
  ColorMatrix saturate = ColorMatrix::Identity();
  // These entries reach both clamps and mix in alpha. White gives red 2.5 - 0.7 = 1.8, cut to 1,
  // and pure green gives red -0.7, cut to 0. Opaque black gets green 0.2 * 255 = 51 from its alpha
  // alone.
  saturate.m[0][0] = 2.5f, saturate.m[1][0] = -0.7f, saturate.m[3][1] = 0.2f;
  const ColorMatrix matrices[] = {grey, saturate, Offsets(0.5f, -0.25f, 0.1f), Offsets(0.5f, 0.5f, 0.5f, 0)};
  for (const ColorMatrix& m : matrices) {
    ImageAttributes a;
    a.SetColorMatrix(m);
    for (ARGB c : {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u, 0x80FF8000u, 0x00FFFFFFu, 0xFF7F8081u})
      EXPECT_EQ(a.Apply(c), ThroughMatrix(m, c)) << std::hex << c;
  }
  ImageAttributes contrastZero;
  contrastZero.SetColorMatrix(Offsets(0.5f, 0.5f, 0.5f, 0));
  EXPECT_EQ(contrastZero.Apply(0xFF10E0FF), 0xFF808080u);  // half of full scale, rounded
  ImageAttributes lighter;
  lighter.SetColorMatrix(Offsets(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(lighter.Apply(0xFFC80000), 0xFFFF8080u);  // clamped at full scale
}

TEST(ImageAttributes, SkipGraysAndAlternateGreyMatrix) {
  ImageAttributes skip;
  skip.SetColorMatrix(Invert(), ColorMatrixFlagsSkipGrays);
  EXPECT_EQ(skip.Apply(0xFF404040), 0xFF404040u);
  // One step of difference in blue is enough for the colour not to count as grey, so the matrix
  // runs on all three channels: 0x40 gives 0xBF and 0x41 gives 0xBE.
  EXPECT_EQ(skip.Apply(0xFF404041), 0xFFBFBFBEu);
  ImageAttributes alt;
  EXPECT_EQ(alt.SetColorMatrix(Invert(), ColorMatrixFlagsAltGray), InvalidParameter);  // needs a grey matrix
  // The first matrix serves the colours and the second the greys. With the identity first, only
  // the grey input below is inverted.
  ASSERT_EQ(alt.SetColorMatrices(ColorMatrix::Identity(), Invert(), ColorMatrixFlagsAltGray), Ok);
  EXPECT_EQ(alt.Apply(0xFF404040), 0xFFBFBFBFu);
  EXPECT_EQ(alt.Apply(0xFF404041), 0xFF404041u);
}

TEST(ImageAttributes, GammaThresholdAndRemap) {
  ImageAttributes gamma;
  ASSERT_EQ(gamma.SetGamma(2.0f), Ok);
  EXPECT_EQ(gamma.Apply(0x80FF8000), 0x80FF4000u);  // (128/255)^2 * 255 = 64.25; alpha kept
  EXPECT_EQ(gamma.SetGamma(0.0f), InvalidParameter);
  EXPECT_EQ(gamma.SetGamma(-1.0f), InvalidParameter);

  ImageAttributes threshold;
  threshold.SetThreshold(0.5f);  // above 127.5 becomes 255
  EXPECT_EQ(threshold.Apply(0xFF7F8000), 0xFF00FF00u);

  ImageAttributes remap;
  EXPECT_EQ(remap.SetRemapTable({}), InvalidParameter);
  remap.SetRemapTable({{0xFFFF0000, 0xFF00FF00}});
  EXPECT_EQ(remap.Apply(0xFFFF0000), 0xFF00FF00u);
  EXPECT_EQ(remap.Apply(0xFFFE0000), 0xFFFE0000u);  // only the exact colour
  // Alpha is part of the comparison, so the same red at half opacity misses the table entry.
  EXPECT_EQ(remap.Apply(0x80FF0000), 0x80FF0000u);

  // Order: remap, matrix, gamma, threshold.
  ImageAttributes all;
  // These settings tell the orders apart. Were the matrix first, black would turn white, miss the
  // table and pass the threshold, ending as white where black is expected.
  all.SetRemapTable({{0xFF000000, 0xFF303030}});
  all.SetColorMatrix(Invert());
  all.SetThreshold(0.85f);
  EXPECT_EQ(all.Apply(0xFF000000), 0xFF000000u);  // black -> 0x30 -> 0xCF, below 216.75
  EXPECT_EQ(all.Apply(0xFF010101), 0xFFFFFFFFu);  // 0xFE passes the threshold
}

TEST(ImageAttributes, BitmapSettingsReplaceTheDefaultOnes) {
  ImageAttributes a;
  a.SetColorMatrix(Invert());
  EXPECT_EQ(a.Apply(0xFF000000), 0xFFFFFFFFu);
  // A gamma of 1 changes nothing by itself, yet setting it gives the bitmap type settings of its
  // own. Those are used whole and not merged with the default ones, so the inversion disappears.
  a.SetGamma(1.0f, ColorAdjustTypeBitmap);  // the default matrix no longer applies
  EXPECT_EQ(a.Apply(0xFF000000), 0xFF000000u);
  EXPECT_EQ(a.SetGamma(2, static_cast<ColorAdjustType>(4)), InvalidParameter);
}

}  // namespace
}  // namespace vellumark
