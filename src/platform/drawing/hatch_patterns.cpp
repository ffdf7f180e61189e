// The 8x8 patterns of the 53 hatch styles. Bit 7 of row y is x = 0; a set
// bit is a hatch-line (foreground) pixel.
#include <array>

#include "platform/drawing/graphics.h"

namespace vellumark {

namespace {

using Pattern = std::array<uint8_t, 8>;

constexpr uint8_t RotateRight(uint8_t v, int n) {
  n &= 7;
  return static_cast<uint8_t>((v >> n) | (v << ((8 - n) & 7)));
}
constexpr uint8_t Reverse(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

// Row y = `first` shifted right by y: a line running down to the right.
constexpr Pattern Downward(uint8_t first) {
  Pattern p{};
  for (int y = 0; y < 8; ++y) p[y] = RotateRight(first, y);
  return p;
}
// The mirror image: a line running up to the right.
constexpr Pattern Mirrored(Pattern p) {
  for (uint8_t& row : p) row = Reverse(row);
  return p;
}
constexpr Pattern Or(Pattern a, const Pattern& b) {
  for (int y = 0; y < 8; ++y) a[y] |= b[y];
  return a;
}
constexpr Pattern Rows(uint8_t v) { return {v, v, v, v, v, v, v, v}; }

// Percent styles: the first n cells of an 8x8 ordered-dither (Bayer) matrix,
// which spreads any number of dots evenly and nests the densities.
constexpr uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                  {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                  {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                  {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
constexpr Pattern Percent(int percent) {
  const int dots = (percent * 64 + 50) / 100;
  Pattern p{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (kBayer[y][x] < dots) p[y] |= static_cast<uint8_t>(0x80 >> x);
  return p;
}

constexpr Pattern kHorizontal{0xFF, 0, 0, 0, 0, 0, 0, 0};
constexpr Pattern kVertical = Rows(0x80);
constexpr Pattern kForward = Downward(0x80);
constexpr Pattern kBackward = Mirrored(kForward);

constexpr Pattern kPatterns[HatchStyleTotal] = {
    kHorizontal,                 // Horizontal
    kVertical,                   // Vertical
    kForward,                    // ForwardDiagonal
    kBackward,                   // BackwardDiagonal
    Or(kHorizontal, kVertical),  // Cross
    Or(kForward, kBackward),     // DiagonalCross
    Percent(5),
    Percent(10),
    Percent(20),
    Percent(25),
    Percent(30),
    Percent(40),
    Percent(50),
    Percent(60),
    Percent(70),
    Percent(75),
    Percent(80),
    Percent(90),
    Downward(0x88),                                    // LightDownwardDiagonal
    Mirrored(Downward(0x88)),                          // LightUpwardDiagonal
    Downward(0xCC),                                    // DarkDownwardDiagonal
    Mirrored(Downward(0xCC)),                          // DarkUpwardDiagonal
    Downward(0xE0),                                    // WideDownwardDiagonal
    Mirrored(Downward(0xE0)),                          // WideUpwardDiagonal
    Rows(0x88),                                        // LightVertical
    {0xFF, 0, 0, 0, 0xFF, 0, 0, 0},                    // LightHorizontal
    Rows(0xAA),                                        // NarrowVertical
    {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},              // NarrowHorizontal
    Rows(0xCC),                                        // DarkVertical
    {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},              // DarkHorizontal
    {0x88, 0x44, 0x22, 0x11, 0, 0, 0, 0},              // DashedDownwardDiagonal
    {0x11, 0x22, 0x44, 0x88, 0, 0, 0, 0},              // DashedUpwardDiagonal
    {0xF0, 0, 0, 0, 0x0F, 0, 0, 0},                    // DashedHorizontal
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08},  // DashedVertical
    {0x80, 0x08, 0x40, 0x02, 0x10, 0x01, 0x20, 0x04},  // SmallConfetti
    {0xC6, 0xC6, 0x18, 0x18, 0x63, 0x63, 0x0C, 0x0C},  // LargeConfetti
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18},  // ZigZag
    {0x60, 0x90, 0x09, 0x06, 0, 0, 0, 0},              // Wave
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81},  // DiagonalBrick
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},  // HorizontalBrick
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x15, 0x22, 0x51},  // Weave
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0},  // Plaid
    {0x00, 0x20, 0x10, 0x20, 0x00, 0x02, 0x01, 0x02},  // Divot
    {0xAA, 0, 0x80, 0, 0x80, 0, 0x80, 0},              // DottedGrid
    {0x80, 0, 0x22, 0, 0x08, 0, 0x22, 0},              // DottedDiamond
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01},  // Shingle
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99},  // Trellis
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8},  // Sphere
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // SmallGrid
    {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33},  // SmallCheckerBoard
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},  // LargeCheckerBoard
    {0x80, 0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41},  // OutlinedDiamond
    {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x7E, 0x3C, 0x18},  // SolidDiamond
};

}  // namespace

std::array<uint8_t, 8> HatchPattern(HatchStyle style) {
  if (style < 0 || style >= HatchStyleTotal) return {};
  return kPatterns[style];
}

}  // namespace vellumark
