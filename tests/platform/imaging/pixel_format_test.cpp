// Pixel-format values and the properties encoded in them.
#include <gtest/gtest.h>

#include "platform/imaging/imaging_types.h"

namespace vellumark {
namespace {

// The table pins the numeric values as well as the answers of the query functions. In these values
// bits 8 to 15 hold the bits per pixel, and the low byte numbers the formats from 1 to 14. Flag
// 0x10000 marks indexed formats, 0x40000 alpha and 0x80000 premultiplied colour: 0xE200B has size
// 0x20, or 32 bits, with both alpha flags set.
TEST(PixelFormat, ValuesEncodeSizeAlphaAndPremultiplication) {
  struct Case {
    PixelFormat format;
    int32_t value;
    int bits;
    bool alpha, premultiplied, indexed;
  } cases[] = {
      {PixelFormat1bppIndexed, 0x30101, 1, false, false, true},
      {PixelFormat4bppIndexed, 0x30402, 4, false, false, true},
      {PixelFormat8bppIndexed, 0x30803, 8, false, false, true},
      {PixelFormat16bppGrayScale, 0x101004, 16, false, false, false},
      {PixelFormat16bppRGB555, 0x21005, 16, false, false, false},
      {PixelFormat16bppRGB565, 0x21006, 16, false, false, false},
      {PixelFormat16bppARGB1555, 0x61007, 16, true, false, false},
      {PixelFormat24bppRGB, 0x21808, 24, false, false, false},
      {PixelFormat32bppRGB, 0x22009, 32, false, false, false},
      {PixelFormat32bppARGB, 0x26200A, 32, true, false, false},
      {PixelFormat32bppPARGB, 0xE200B, 32, true, true, false},
      {PixelFormat48bppRGB, 0x10300C, 48, false, false, false},
      {PixelFormat64bppARGB, 0x34400D, 64, true, false, false},
      {PixelFormat64bppPARGB, 0x1C400E, 64, true, true, false},
  };
  for (const auto& c : cases) {
    // Changing an enumerator fails here even if its size and flags still read correctly.
    EXPECT_EQ(static_cast<int32_t>(c.format), c.value) << PixelFormatName(c.format);
    EXPECT_EQ(GetPixelFormatSize(c.format), c.bits) << PixelFormatName(c.format);
    EXPECT_EQ(IsAlphaPixelFormat(c.format), c.alpha) << PixelFormatName(c.format);
    EXPECT_EQ(IsPremultipliedPixelFormat(c.format), c.premultiplied) << PixelFormatName(c.format);
    EXPECT_EQ(IsIndexedPixelFormat(c.format), c.indexed) << PixelFormatName(c.format);
    EXPECT_TRUE(IsKnownPixelFormat(c.format));
  }
  // The undefined value must be rejected, so a known format means one with a real pixel layout.
  EXPECT_FALSE(IsKnownPixelFormat(PixelFormatUndefined));
}

}  // namespace
}  // namespace vellumark
