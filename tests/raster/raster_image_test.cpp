// CRasterImage: creation, palettes, pixel addressing, widening, borders and
// the bitmap conversions.
#include "raster/raster_image.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace vellumark {
namespace {

// Builds rasters from bare headers, writes a few bytes through pixel addresses, applies one
// operation and reads back bytes, sizes and origins. The helper below fills in width, height, bit
// count and compression, so a test that uses BI_BITFIELDS has to add the channel masks itself. A
// raster must be created before its pixels can be addressed. ConvertBitDepth and ExtendBorders
// change the layout in place, so the tests fetch addresses anew after each of them. The last two
// tests go through Bitmap: one checks refused formats and the empty raster, the other compares raw
// row bytes in both directions.
RasterDescriptor Descriptor(int w, int h, int bits, uint32_t compression = BI_RGB) {
  RasterDescriptor d;
  d.header.biWidth = w;
  d.header.biHeight = h;
  d.header.biBitCount = static_cast<uint16_t>(bits);
  d.header.biCompression = compression;
  return d;
}

TEST(RasterImage, CreateRejectsBadDescriptorsAndKeepsExistingRaster) {
  CRasterImage r;
  ASSERT_TRUE(r.Create(Descriptor(3, 2, 24)));
  r.PixelAddress(1, 1)[0] = 77;
  // Zero width, negative height, compression 1 at 24 bits and a bit count of 12. The four are
  // tried on one raster in turn, so damage done by one refusal would still show in the later
  // rounds.
  const RasterDescriptor bad[] = {Descriptor(0, 5, 24), Descriptor(5, -5, 24), Descriptor(5, 5, 24, 1),
                                  Descriptor(5, 5, 12)};
  for (const auto& d : bad) {
    EXPECT_FALSE(r.Create(d));
    EXPECT_EQ(r.GetWidth(), 3);
    EXPECT_EQ(r.PixelAddress(1, 1)[0], 77);
  }
}

TEST(RasterImage, LayoutStrideRowsAndMasks) {
  CRasterImage r;
  ASSERT_TRUE(r.Create(Descriptor(5, 3, 24)));
  // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, rounded up to 16.
  EXPECT_EQ(r.GetStride(), 16);
  // Rows are stored bottom-up: the top row is the last in memory.
  EXPECT_EQ(r.GetRow(0), r.GetBits() + 2 * 16);
  EXPECT_EQ(r.GetRow(2), r.GetBits());
  // Creating again on the same object replaces the 24-bit raster. BI_RGB carries no masks, so 16
  // bits mean 5-5-5 and green is the five bits 0x3E0.
  ASSERT_TRUE(r.Create(Descriptor(5, 3, 16)));
  EXPECT_EQ(r.GetGreenMask(), 0x3E0u);
  RasterDescriptor d = Descriptor(5, 3, 16, BI_BITFIELDS);
  // Green has six bits here, so 0x7E0 below proves that the masks given win over the 5-5-5
  // default.
  d.masks[0] = 0xF800, d.masks[1] = 0x7E0, d.masks[2] = 0x1F;
  ASSERT_TRUE(r.Create(d));
  EXPECT_EQ(r.GetGreenMask(), 0x7E0u);
  EXPECT_EQ(r.GetHeader().biCompression, BI_BITFIELDS);
}

// The expected ramp runs evenly from black to white, entry i being i * 255 / (2^bits - 1). With 4
// bits the step is 17, which gives 34 for entry 2 and 255 for entry 15.
TEST(RasterImage, DefaultPalettesArePaletteRamps) {
  struct Case {
    int bits;
    int index;
    uint8_t value;
  } cases[] = {{1, 0, 0}, {1, 1, 255}, {4, 1, 17}, {4, 2, 34}, {4, 15, 255}, {8, 200, 200}};
  for (const auto& c : cases) {
    CRasterImage r;
    ASSERT_TRUE(r.Create(Descriptor(4, 4, c.bits)));
    RgbQuad q;
    ASSERT_TRUE(r.GetPalette(c.index, 1, &q));
    EXPECT_EQ(q, (RgbQuad{c.value, c.value, c.value, 0})) << c.bits << " bit, entry " << c.index;
  }
}

TEST(RasterImage, PixelAddressOfSubBytePixels) {
  CRasterImage r1, r4;
  ASSERT_TRUE(r1.Create(Descriptor(16, 2, 1)));
  ASSERT_TRUE(r4.Create(Descriptor(16, 2, 4)));
  // The address is that of the byte holding the pixel, and the caller has to pick out the bits.
  // Pixel 3 is in byte 3 / 8 = 0 at 1 bit and in byte 3 / 2 = 1 at 4 bits.
  EXPECT_EQ(r1.PixelAddress(3, 0), r1.GetRow(0));
  EXPECT_EQ(r4.PixelAddress(3, 0), r4.GetRow(0) + 1);
}

TEST(RasterImage, WideningIndexedAndSixteenBit) {
  CRasterImage r;
  ASSERT_TRUE(r.Create(Descriptor(2, 2, 8)));
  const RgbQuad entry{10, 20, 30, 0};
  r.SetPalette(5, 1, &entry);
  // The pixel stores the palette index 5; widening must replace it by the entry's first three
  // values, in the same order.
  r.PixelAddress(1, 0)[0] = 5;
  EXPECT_EQ(r.ConvertBitDepth(24), 24);
  EXPECT_EQ(r.PixelAddress(1, 0)[0], 10);
  EXPECT_EQ(r.PixelAddress(1, 0)[1], 20);
  EXPECT_EQ(r.PixelAddress(1, 0)[2], 30);

  RasterDescriptor d = Descriptor(1, 1, 16, BI_BITFIELDS);
  d.masks[0] = 0xF800, d.masks[1] = 0x7E0, d.masks[2] = 0x1F;
  ASSERT_TRUE(r.Create(d));
  // All 16 bits are set. The channels widen as if shifted left, 31 * 8 = 248 for five bits and 63
  // * 4 = 252 for six, so full intensity does not become 255.
  r.PixelAddress(0, 0)[0] = 0xFF;
  r.PixelAddress(0, 0)[1] = 0xFF;
  EXPECT_EQ(r.ConvertBitDepth(24), 24);
  EXPECT_EQ(r.PixelAddress(0, 0)[0], 248);
  EXPECT_EQ(r.PixelAddress(0, 0)[1], 252);
  EXPECT_EQ(r.PixelAddress(0, 0)[2], 248);
}

TEST(RasterImage, WideningToThirtyTwoSetsAlphaAndBackDropsIt) {
  auto r = FilledRaster(3, 2, 24, 1, 2, 3);
  EXPECT_EQ(r->ConvertBitDepth(32), 32);
  EXPECT_EQ(r->PixelAddress(2, 1)[3], 255);
  EXPECT_EQ(r->PixelAddress(2, 1)[2], 3);
  // Only 24 and 32 are targets; other values change nothing.
  EXPECT_EQ(r->ConvertBitDepth(16), 32);
  EXPECT_EQ(r->ConvertBitDepth(24), 24);
  // Three pixels of 3 bytes are 9, padded to 12: the row layout is rebuilt along with the loss of
  // the alpha byte.
  EXPECT_EQ(r->GetStride(), 12);
  EXPECT_EQ(r->PixelAddress(2, 1)[0], 1);
}

TEST(RasterImage, WideningThatCannotBeAllocatedKeepsThePixels) {
  // 1 bit is 180 MB of untouched pages; 24 bits would pass the 4 GiB limit.
  CRasterImage r;
  // A row takes 8192 bytes at 1 bit and 196608 at 24 bits. Times 22000 rows the latter is
  // 4325376000, just above 4294967296.
  ASSERT_TRUE(r.Create(Descriptor(65536, 22000, 1)));
  r.PixelAddress(8, 5)[0] = 0x5A;
  // The result is the bit count the raster has after the call, so 1 tells the caller that nothing
  // was converted.
  EXPECT_EQ(r.ConvertBitDepth(24), 1);
  ASSERT_TRUE(r.HasPixels());
  EXPECT_EQ(r.GetWidth(), 65536);
  EXPECT_EQ(r.PixelAddress(8, 5)[0], 0x5A);
}

TEST(RasterImage, ExtendBordersReplicatesOrZeroesEdges) {
  for (const bool copyEdge : {true, false}) {
    CRasterImage r;
    ASSERT_TRUE(r.Create(Descriptor(3, 3, 24)));
    // The values run from 1 to 23 and none is 0, so a zeroed border cannot be taken for image
    // data.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) r.PixelAddress(x, y)[0] = static_cast<uint8_t>(10 * y + x + 1);
    r.ExtendBorders(copyEdge, 2, 2, 2, 2);
    ASSERT_EQ(r.GetWidth(), 7);
    ASSERT_EQ(r.GetHeight(), 7);
    // The old pixel (0, 0) is now stored at (2, 2); an origin of -2 says that the raster starts
    // two pixels before it.
    EXPECT_EQ(r.OriginX, -2);
    EXPECT_EQ(r.OriginY, -2);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        // Clamping finds the nearest source pixel. The corner (0, 6) maps to (0, 2), so 21 is
        // expected there when edges are copied and 0 otherwise.
        const int sx = std::clamp(x - 2, 0, 2), sy = std::clamp(y - 2, 0, 2);
        const bool inside = x >= 2 && x < 5 && y >= 2 && y < 5;
        const int expected = inside || copyEdge ? 10 * sy + sx + 1 : 0;
        EXPECT_EQ(r.PixelAddress(x, y)[0], expected) << x << "," << y << " copyEdge " << copyEdge;
      }
    // A raster made anew (here by widening) starts at origin 0.
    r.ConvertBitDepth(32);
    EXPECT_EQ(r.OriginX, 0);
    EXPECT_EQ(r.OriginY, 0);
  }
}

TEST(RasterImage, ExtendBordersIgnoresFourBitAndNegativeMargins) {
  CRasterImage r;
  ASSERT_TRUE(r.Create(Descriptor(3, 3, 4)));
  r.ExtendBorders(true, 1, 1, 1, 1);
  // ExtendBorders returns nothing, so the width tells whether it acted: with the margins applied
  // it would be 5.
  EXPECT_EQ(r.GetWidth(), 3);
  auto t = FilledRaster(3, 3, 24, 0, 0, 0);
  t->ExtendBorders(true, -1, 1, 1, 1);
  EXPECT_EQ(t->GetWidth(), 3);
}

TEST(RasterImage, FromBitmapRefusesDeepFormatsAndToBitmapOfEmptyIsNull) {
  // These formats store 16 bits a channel. FromBitmap has no result to check, and a raster without
  // pixels is the sign of the refusal.
  for (PixelFormat f : {PixelFormat48bppRGB, PixelFormat64bppARGB, PixelFormat16bppGrayScale}) {
    auto b = Bitmap::Create(4, 4, f);
    CRasterImage r;
    r.FromBitmap(*b);
    EXPECT_FALSE(r.HasPixels()) << PixelFormatName(f);
  }
  CRasterImage empty;
  EXPECT_EQ(empty.ToBitmap(), nullptr);
}

TEST(RasterImage, BitmapRoundTripsKeepPixelsAndFormat) {
  // A format comes back as itself except 32bppRGB, whose unused fourth byte becomes alpha and
  // which therefore returns as 32bppARGB.
  struct Case {
    PixelFormat in, out;
    int bits;
  } cases[] = {
      {PixelFormat24bppRGB, PixelFormat24bppRGB, 24},       {PixelFormat32bppARGB, PixelFormat32bppARGB, 32},
      {PixelFormat32bppRGB, PixelFormat32bppARGB, 32},      {PixelFormat16bppRGB565, PixelFormat16bppRGB565, 16},
      {PixelFormat16bppRGB555, PixelFormat16bppRGB555, 16}, {PixelFormat8bppIndexed, PixelFormat8bppIndexed, 8},
      {PixelFormat1bppIndexed, PixelFormat1bppIndexed, 1}};
  for (const auto& c : cases) {
    // Rows of 13 pixels take 2, 13, 26 or 39 bytes below 32 bits, none a multiple of four, so
    // those formats all have stride padding.
    auto b = Bitmap::Create(13, 5, c.in);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < b->Stride(); ++x) b->Row(y)[x] = static_cast<uint8_t>(x * 31 + y * 7);
    CRasterImage r;
    r.FromBitmap(*b);
    ASSERT_EQ(r.GetBitCount(), c.bits) << PixelFormatName(c.in);
    auto back = r.ToBitmap();
    ASSERT_TRUE(back && back->IsValid());
    EXPECT_EQ(back->GetPixelFormat(), c.out);
    // Counts the bytes that hold pixels, 39 at 24 bits and 2 at 1 bit. Stride padding beyond them
    // may differ and is not compared.
    const int rowBytes = (13 * GetPixelFormatSize(c.in) + 7) / 8;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < rowBytes; ++x) {
        uint8_t expected = b->Row(y)[x];
        if (c.in == PixelFormat32bppRGB && x % 4 == 3) expected = 255;     // alpha forced opaque
        // At 1 bit the second byte carries 5 pixels and 3 spare bits that need not survive, so the
        // byte is left out as a whole.
        if (GetPixelFormatSize(c.in) == 1 && x == rowBytes - 1) continue;  // padding bits
        ASSERT_EQ(back->Row(y)[x], expected) << PixelFormatName(c.in) << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace vellumark
