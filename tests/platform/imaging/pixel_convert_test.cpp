// Row conversions: known values, bit order of indexed rows, round trips.
#include "platform/imaging/pixel_convert.h"

#include <gtest/gtest.h>

#include <random>

#include "support/platform_fixtures.h"

namespace vellumark {
namespace {

// Converts one pixel and reassembles it from memory order, which is blue, green, red, alpha, hence
// the reversed indices. A refused conversion fails the expectation but does not end the test.
ARGB ToArgb(PixelFormat f, const std::vector<uint8_t>& bytes, const ColorPalette& palette = {}) {
  uint8_t out[4] = {};
  EXPECT_TRUE(ConvertRow(f, bytes.data(), PixelFormat32bppARGB, out, 1, palette)) << PixelFormatName(f);
  return MakeARGB(out[3], out[2], out[1], out[0]);
}

// The inverse of ToArgb: the colour is laid out blue first and converted into a buffer of 8 bytes,
// enough for the widest format at 64 bits. The 0xEE filling makes a byte the conversion leaves
// unwritten show up as a mismatch. Cutting the buffer to the format's size means that writes
// beyond the pixel are not noticed here.
std::vector<uint8_t> FromArgb(PixelFormat f, ARGB c) {
  const uint8_t in[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
  std::vector<uint8_t> out(8, 0xEE);
  EXPECT_TRUE(ConvertRow(PixelFormat32bppARGB, in, f, out.data(), 1, {})) << PixelFormatName(f);
  out.resize(GetPixelFormatSize(f) / 8);
  return out;
}

// Colour under zero alpha survives in straight formats (1555 gives 0x00FFFFFF) but becomes 0 in
// premultiplied ones. Elsewhere premultiplied colour is divided by alpha: with alpha 128, 64 * 255
// / 128 = 127.5 gives 0x80 and 32 gives 63.75, so 0x40.
TEST(PixelConvert, KnownValuesToArgb) {
  // Bytes stand in memory order, low byte first: {0x00, 0xF8} is the word 0xF800, the five red
  // bits of 565.
  struct Case {
    PixelFormat format;
    std::vector<uint8_t> bytes;
    ARGB expected;
  } cases[] = {
      {PixelFormat16bppRGB565, {0xFF, 0xFF}, 0xFFFFFFFF},
      {PixelFormat16bppRGB565, {0x00, 0xF8}, 0xFFFF0000},
      {PixelFormat16bppRGB565, {0xE0, 0x07}, 0xFF00FF00},
      {PixelFormat16bppRGB565, {0x01, 0x00}, 0xFF000008},
      {PixelFormat16bppRGB555, {0x00, 0x7C}, 0xFFFF0000},
      {PixelFormat16bppRGB555, {0xFF, 0xFF}, 0xFFFFFFFF},  // bit 15 ignored
      {PixelFormat16bppARGB1555, {0x00, 0x80}, 0xFF000000},
      {PixelFormat16bppARGB1555, {0xFF, 0x7F}, 0x00FFFFFF},
      {PixelFormat24bppRGB, {1, 2, 3}, 0xFF030201},
      {PixelFormat32bppRGB, {1, 2, 3, 0}, 0xFF030201},  // byte 3 ignored
      {PixelFormat32bppARGB, {1, 2, 3, 4}, 0x04030201},
      {PixelFormat32bppPARGB, {64, 32, 128, 128}, 0x80FF4080},
      {PixelFormat32bppPARGB, {9, 9, 9, 0}, 0x00000000},
      {PixelFormat16bppGrayScale, {0x80, 0x80}, 0xFF808080},
      {PixelFormat48bppRGB, {0xFF, 0xFF, 0x80, 0x80, 0x7F, 0x00}, 0xFF0080FF},
      {PixelFormat64bppARGB, {0, 0, 0, 0, 0xFF, 0xFF, 0x80, 0x80}, 0x80FF0000},
      {PixelFormat64bppPARGB, {0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80}, 0x80FF0000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToArgb(c.format, c.bytes), c.expected) << PixelFormatName(c.format) << " " << std::hex << c.expected;
}

// Narrowing to 5 or 6 bits drops low bits: 0x0F becomes 1, 3, 1, packed as 0x0861 and stored as
// 0x61, 0x08. The single alpha bit of 1555 is set from 0x80 upwards. Formats without alpha discard
// it without blending, so 0x00030201 still stores 1, 2, 3.
TEST(PixelConvert, KnownValuesFromArgb) {
  struct Case {
    PixelFormat format;
    ARGB colour;
    std::vector<uint8_t> expected;
  } cases[] = {
      {PixelFormat16bppRGB565, 0xFFFFFFFF, {0xFF, 0xFF}},
      {PixelFormat16bppRGB565, 0xFF0F0F0F, {0x61, 0x08}},  // truncation: 1, 3, 1
      {PixelFormat16bppRGB555, 0xFFFF0000, {0x00, 0x7C}},
      {PixelFormat16bppARGB1555, 0x80FFFFFF, {0xFF, 0xFF}},
      {PixelFormat16bppARGB1555, 0x7FFFFFFF, {0xFF, 0x7F}},
      {PixelFormat24bppRGB, 0x00030201, {1, 2, 3}},
      {PixelFormat32bppRGB, 0x00030201, {1, 2, 3, 255}},
      {PixelFormat32bppPARGB, 0x80FF4080, {64, 32, 128, 128}},
      {PixelFormat16bppGrayScale, 0xFFFF0000, {0xCD, 0x4C}},  // 30% of 65535, rounded: 19661
      {PixelFormat48bppRGB, 0xFF0080FF, {0xFF, 0xFF, 0x80, 0x80, 0, 0}},
      {PixelFormat64bppPARGB, 0x80FF0000, {0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80}},
  };
  // Comparing vectors also compares their lengths, so the expected bytes must match the size
  // reported for the format.
  for (const Case& c : cases) EXPECT_EQ(FromArgb(c.format, c.colour), c.expected) << PixelFormatName(c.format);
}

TEST(PixelConvert, IndexedRowsPutPixelZeroInTheHighBits) {
  ColorPalette palette;
  palette.Entries = {0xFF000000, 0xFFFFFFFF};
  const uint8_t oneBit[] = {0xA0};  // pixels 1, 0, 1, 0, 0, ...
  uint8_t out[8 * 4];
  ASSERT_TRUE(ConvertRow(PixelFormat1bppIndexed, oneBit, PixelFormat32bppARGB, out, 8, palette));
  // The entries are black and white, so the blue byte alone tells which one was read.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(out[4 * x], (x == 0 || x == 2) ? 255 : 0) << x;

  palette.Entries.assign(16, 0xFF000000);
  palette.Entries[1] = 0x80112233;
  palette.Entries[15] = 0xFFFFFFFF;
  // The high nibble comes first: pixel 0 has index 1 and pixel 1 has index 15.
  const uint8_t fourBit[] = {0x1F};
  ASSERT_TRUE(ConvertRow(PixelFormat4bppIndexed, fourBit, PixelFormat32bppARGB, out, 2, palette));
  EXPECT_EQ(out[0], 0x33);
  EXPECT_EQ(out[3], 0x80);  // palette alpha is kept
  EXPECT_EQ(out[4], 0xFF);

  // An empty palette reads as the grey ramp; an index past the palette is opaque black.
  const uint8_t eight[] = {17, 200};
  ASSERT_TRUE(ConvertRow(PixelFormat8bppIndexed, eight, PixelFormat24bppRGB, out, 1, ColorPalette{}));
  EXPECT_EQ(out[0], 17);
  palette.Entries = {0xFFFFFFFF};
  // Starts at the second byte, index 200, which lies far beyond the single palette entry.
  ASSERT_TRUE(ConvertRow(PixelFormat8bppIndexed, eight + 1, PixelFormat32bppARGB, out, 1, palette));
  EXPECT_EQ(MakeARGB(out[3], out[2], out[1], out[0]), 0xFF000000u);
}

// An indexed format is a valid destination only for itself, since a row conversion does not choose
// palette entries for new colours. As a source it converts to all the non-indexed formats.
TEST(PixelConvert, SupportedPairs) {
  for (PixelFormat s : AllPixelFormats())
    for (PixelFormat d : AllPixelFormats())
      EXPECT_EQ(CanConvert(s, d), s == d || !IsIndexedPixelFormat(d))
          << PixelFormatName(s) << "->" << PixelFormatName(d);
  EXPECT_FALSE(CanConvert(PixelFormatUndefined, PixelFormat24bppRGB));
  EXPECT_FALSE(CanConvert(PixelFormat24bppRGB, PixelFormatUndefined));
  uint8_t buf[8] = {};
  // ConvertRow must itself report an unsupported pair by returning false, in agreement with
  // CanConvert.
  EXPECT_FALSE(ConvertRow(PixelFormat24bppRGB, buf, PixelFormat8bppIndexed, buf, 1, {}));
}

// Converting a colour into a format and back quantises it once: doing it a
// second time changes nothing, and opaque colours survive every format with
// at least 8 bits per channel exactly.
TEST(PixelConvert, RoundTripsThroughEveryFormat) {
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> argb(4 * 512);
  for (auto& v : argb) v = static_cast<uint8_t>(rng());
  const int n = 512;
  for (PixelFormat f : AllPixelFormats()) {
    if (IsIndexedPixelFormat(f)) continue;
    // Eight bytes per pixel hold the widest format; narrower ones use only the front of the
    // buffer.
    std::vector<uint8_t> stored(8 * n), once(4 * n), twice(4 * n), opaque(argb);
    ASSERT_TRUE(ConvertRow(PixelFormat32bppARGB, argb.data(), f, stored.data(), n, {}));
    ASSERT_TRUE(ConvertRow(f, stored.data(), PixelFormat32bppARGB, once.data(), n, {}));
    // Starts from the quantised colours, not the originals. In 565 a blue of 0x0F is stored as 1
    // and read back as 8, which is stored as 1 again, so the second trip must equal the first.
    ASSERT_TRUE(ConvertRow(PixelFormat32bppARGB, once.data(), f, stored.data(), n, {}));
    ASSERT_TRUE(ConvertRow(f, stored.data(), PixelFormat32bppARGB, twice.data(), n, {}));
    EXPECT_EQ(once, twice) << PixelFormatName(f);

    // 16-bit greyscale is left out although its one channel is deep, because it cannot give back
    // three separate colours.
    const bool deep = f == PixelFormat24bppRGB || f == PixelFormat32bppRGB || f == PixelFormat32bppARGB ||
                      f == PixelFormat32bppPARGB || f == PixelFormat48bppRGB || f == PixelFormat64bppARGB ||
                      f == PixelFormat64bppPARGB;
    if (!deep) continue;
    // Formats without alpha read back as 255, and premultiplying by a lower alpha loses colour
    // levels, so exact equality holds only for opaque pixels.
    for (int i = 0; i < n; ++i) opaque[4 * i + 3] = 255;
    ASSERT_TRUE(ConvertRow(PixelFormat32bppARGB, opaque.data(), f, stored.data(), n, {}));
    ASSERT_TRUE(ConvertRow(f, stored.data(), PixelFormat32bppARGB, once.data(), n, {}));
    EXPECT_EQ(once, opaque) << PixelFormatName(f);
  }
}

TEST(PixelConvert, SixteenBitChannelsWidenAndNarrowExactly) {
  // 8 -> 16 bits is v * 257, and back again exactly, for every level.
  std::vector<uint8_t> levels(256 * 3), wide(256 * 6), back(256 * 3);
  // Pixel v has level v in its three channels, so 256 pixels cover the whole range.
  for (int i = 0; i < 256 * 3; ++i) levels[i] = static_cast<uint8_t>(i / 3);
  ASSERT_TRUE(ConvertRow(PixelFormat24bppRGB, levels.data(), PixelFormat48bppRGB, wide.data(), 256, {}));
  // Puts the low byte first; level 0x80 must read as 0x8080, which is 128 * 257.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(wide[6 * v] | (wide[6 * v + 1] << 8), v * 257);
  ASSERT_TRUE(ConvertRow(PixelFormat48bppRGB, wide.data(), PixelFormat24bppRGB, back.data(), 256, {}));
  EXPECT_EQ(back, levels);
  // Premultiplied 32 <-> 64 bits keeps the premultiplied values.
  const uint8_t p[4] = {10, 20, 30, 40};
  uint8_t p64[8], p32[4];
  ASSERT_TRUE(ConvertRow(PixelFormat32bppPARGB, p, PixelFormat64bppPARGB, p64, 1, {}));
  ASSERT_TRUE(ConvertRow(PixelFormat64bppPARGB, p64, PixelFormat32bppPARGB, p32, 1, {}));
  EXPECT_EQ(std::vector<uint8_t>(p32, p32 + 4), std::vector<uint8_t>(p, p + 4));
}

TEST(PixelConvert, PremultiplyRoundsToNearest) {
  // Steps of 5 and 3 both divide 255, so the loops reach full alpha and full colour as well as
  // zero.
  for (int a = 0; a < 256; a += 5)
    for (int c = 0; c < 256; c += 3) {
      const uint8_t in[4] = {uint8_t(c), 0, 0, uint8_t(a)};
      uint8_t out[4];
      ASSERT_TRUE(ConvertRow(PixelFormat32bppARGB, in, PixelFormat32bppPARGB, out, 1, {}));
      // Truncation would fail here: colour 3 at alpha 50 gives 150 / 255 = 0.59, which must become
      // 1. A product over 255 is never an exact half, because 255 is odd, so the nearest level is
      // always unique.
      EXPECT_EQ(out[0], static_cast<int>(std::lround(c * a / 255.0 - 1e-9))) << c << " " << a;
    }
}

}  // namespace
}  // namespace vellumark
