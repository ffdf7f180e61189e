// Encoding and decoding again: every encoder with every pixel format it
// takes, the pixel format the decoder gives back, and the pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// Builds small synthetic images, encodes them to memory, decodes the bytes again and compares
// pixels, formats, sizes and resolution. Sample picks a pattern that the pixel format can hold,
// RoundTrip joins EncodeImage and LoadBitmapFromMemory, and MaxChannelDifference measures the
// error. Lossless pairs must come back with no difference at all, while GIF quantisation and JPEG
// are held to a mean error. The last tests cover encoder lookup and the refusal of bad arguments.
constexpr int kW = 23, kH = 17;  // odd sizes exercise row padding

// The casts wrap each channel at 256, which gives abrupt steps: at x = 22, y = 16 the alpha is 242
// + 80 = 322, stored as 66.
ARGB Pattern(int x, int y) {
  return MakeARGB(static_cast<uint8_t>(x * 11 + y * 5), static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13),
                  static_cast<uint8_t>((x + y) * 3));
}
ARGB OpaquePattern(int x, int y) { return Pattern(x, y) | 0xFF000000u; }

// An indexed image with a colourful palette and a diagonal index pattern.
std::unique_ptr<Bitmap> IndexedSample(PixelFormat format) {
  auto b = Bitmap::Create(kW, kH, format);
  const int bits = GetPixelFormatSize(format), n = 1 << bits;
  ColorPalette p;
  // Because 37 is odd, i * 37 + 20 takes a different value modulo 256 for every index up to 255.
  // No two entries share a red value, so a wrong index or a reordered palette shows up as a wrong
  // colour.
  for (int i = 0; i < n; ++i)
    p.Entries.push_back(MakeARGB(255, uint8_t(i * 37 + 20), uint8_t(i * 91), uint8_t(255 - i * 13)));
  b->SetPalette(p);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Pixels are packed from the most significant bit down. With 4 bits, x = 1 starts at bit 4,
      // so its index goes into byte 0 with shift 8 - 4 - 4 = 0, the low half. The index is ORed
      // in, which relies on the new bitmap's rows being zero.
      const int v = (x * 3 + y) % n, bit = x * bits;
      b->Row(y)[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
    }
  return b;
}

// Formats without alpha get the opaque pattern, so no alpha is lost on the way in and later
// mistaken for an encoder error.
std::unique_ptr<Bitmap> Sample(PixelFormat format) {
  if (IsIndexedPixelFormat(format)) return IndexedSample(format);
  return PatternBitmap(kW, kH, format, IsAlphaPixelFormat(format) ? Pattern : OpaquePattern);
}

// An encoder error is turned into an invalid bitmap made from its status, so the caller's single
// IsValid check covers both the encoding and the decoding half.
std::unique_ptr<Bitmap> RoundTrip(const Bitmap& image, const char* mime, const EncoderParameter* param = nullptr) {
  FileBytes bytes;
  const Status s = EncodeImage(image, FindEncoderClsid(mime), param, bytes);
  if (s != Ok) return Bitmap::Invalid(s);
  return LoadBitmapFromMemory(bytes.data(), bytes.size());
}

// Takes the worst channel, not a sum. The colour channels fill the low 24 bits, so stopping there
// leaves alpha out: 0xF0102030 against 0xFF102035 gives 5 without alpha and 15 with it.
int MaxChannelDifference(ARGB a, ARGB b, bool withAlpha) {
  int m = 0;
  for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8)
    m = std::max(m, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return m;
}

// The format read back may differ from the one written, where a file type has no equal layout:
// 16-bit RGB565 comes back from PNG as 24-bit RGB.
struct LosslessCase {
  const char* mime;
  PixelFormat in, out;
};

class LosslessRoundTrip : public testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, KeepsEveryPixel) {
  const LosslessCase c = GetParam();
  const auto source = Sample(c.in);
  ASSERT_TRUE(source->IsValid());
  const auto back = RoundTrip(*source, c.mime);
  ASSERT_TRUE(back->IsValid()) << back->GetLastStatus();
  EXPECT_EQ(back->GetPixelFormat(), c.out) << PixelFormatName(back->GetPixelFormat());
  // The sizes are asserted, not just expected, because the loop below reads both images at the
  // same coordinates.
  ASSERT_EQ(back->GetWidth(), kW);
  ASSERT_EQ(back->GetHeight(), kH);
  // Alpha counts only when both formats have it. The BMP case that goes from 32bppARGB to 32bppRGB
  // is therefore compared by colour alone.
  const bool alpha = IsAlphaPixelFormat(c.out) && IsAlphaPixelFormat(c.in);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(MaxChannelDifference(PixelAt(*source, x, y), PixelAt(*back, x, y), alpha), 0) << x << "," << y;
}

// The GIF rows all expect 8 bits per pixel, even for 1-bit and 4-bit sources, while BMP, PNG and
// TIFF keep the indexed depth.
INSTANTIATE_TEST_SUITE_P(Encoders, LosslessRoundTrip,
                         testing::Values(LosslessCase{"image/bmp", PixelFormat1bppIndexed, PixelFormat1bppIndexed},
                                         LosslessCase{"image/bmp", PixelFormat4bppIndexed, PixelFormat4bppIndexed},
                                         LosslessCase{"image/bmp", PixelFormat8bppIndexed, PixelFormat8bppIndexed},
                                         LosslessCase{"image/bmp", PixelFormat16bppRGB555, PixelFormat16bppRGB555},
                                         LosslessCase{"image/bmp", PixelFormat16bppRGB565, PixelFormat16bppRGB565},
                                         LosslessCase{"image/bmp", PixelFormat24bppRGB, PixelFormat24bppRGB},
                                         LosslessCase{"image/bmp", PixelFormat32bppRGB, PixelFormat32bppRGB},
                                         LosslessCase{"image/bmp", PixelFormat32bppARGB, PixelFormat32bppRGB},
                                         LosslessCase{"image/bmp", PixelFormat48bppRGB, PixelFormat24bppRGB},
                                         LosslessCase{"image/png", PixelFormat1bppIndexed, PixelFormat1bppIndexed},
                                         LosslessCase{"image/png", PixelFormat4bppIndexed, PixelFormat4bppIndexed},
                                         LosslessCase{"image/png", PixelFormat8bppIndexed, PixelFormat8bppIndexed},
                                         LosslessCase{"image/png", PixelFormat16bppRGB565, PixelFormat24bppRGB},
                                         LosslessCase{"image/png", PixelFormat24bppRGB, PixelFormat24bppRGB},
                                         LosslessCase{"image/png", PixelFormat32bppARGB, PixelFormat32bppARGB},
                                         LosslessCase{"image/png", PixelFormat48bppRGB, PixelFormat48bppRGB},
                                         LosslessCase{"image/png", PixelFormat64bppARGB, PixelFormat64bppARGB},
                                         LosslessCase{"image/tiff", PixelFormat1bppIndexed, PixelFormat1bppIndexed},
                                         LosslessCase{"image/tiff", PixelFormat4bppIndexed, PixelFormat4bppIndexed},
                                         LosslessCase{"image/tiff", PixelFormat8bppIndexed, PixelFormat8bppIndexed},
                                         LosslessCase{"image/tiff", PixelFormat16bppRGB555, PixelFormat24bppRGB},
                                         LosslessCase{"image/tiff", PixelFormat24bppRGB, PixelFormat24bppRGB},
                                         LosslessCase{"image/tiff", PixelFormat32bppRGB, PixelFormat24bppRGB},
                                         LosslessCase{"image/tiff", PixelFormat32bppARGB, PixelFormat32bppARGB},
                                         LosslessCase{"image/tiff", PixelFormat32bppPARGB, PixelFormat32bppPARGB},
                                         LosslessCase{"image/tiff", PixelFormat48bppRGB, PixelFormat48bppRGB},
                                         LosslessCase{"image/tiff", PixelFormat64bppARGB, PixelFormat64bppARGB},
                                         LosslessCase{"image/gif", PixelFormat1bppIndexed, PixelFormat8bppIndexed},
                                         LosslessCase{"image/gif", PixelFormat4bppIndexed, PixelFormat8bppIndexed},
                                         LosslessCase{"image/gif", PixelFormat8bppIndexed, PixelFormat8bppIndexed}));

TEST(TiffCompressions, EveryCompressionKeepsTheBits) {
  auto bw = Bitmap::Create(kW, kH, PixelFormat1bppIndexed);  // palette black, white
  // The squares of x are 0 or 1 modulo 3, so the rows cycle through three kinds: every third pixel
  // set, none set, and two of every three set. Blank, sparse and dense rows thus all pass through
  // each compression.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x * x + y) % 3 == 0) bw->Row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  for (int32_t value : {2, 3, 4, 5, 6}) {
    // The same black and white image is used for each value, so a failure points at the
    // compression, which the message names.
    const EncoderParameter p{EncoderCompression, value};
    const auto back = RoundTrip(*bw, "image/tiff", &p);
    ASSERT_TRUE(back->IsValid()) << "value " << value;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(PixelAt(*bw, x, y), PixelAt(*back, x, y)) << "value " << value;
  }
  // Fax compressions take only 1-bit images, as on the original platform.
  const auto colour = Sample(PixelFormat24bppRGB);
  for (int32_t value : {3, 4}) {
    const EncoderParameter p{EncoderCompression, value};
    FileBytes bytes;
    // Colour input has to be refused with InvalidParameter rather than silently reduced to one
    // bit.
    EXPECT_EQ(EncodeImage(*colour, FindEncoderClsid("image/tiff"), &p, bytes), InvalidParameter);
  }
}

TEST(GifEncoder, QuantisesTrueColourAndKeepsTransparency) {
  // A smooth gradient with far more than 256 colours, and a transparent corner.
  auto image = PatternBitmap(64, 64, PixelFormat32bppARGB, [](int x, int y) {
    // The factors keep the gradient free of wrapping: 63 * 4 and 126 * 2 are both 252. The corner
    // is zero in all channels, alpha included.
    return x < 8 && y < 8 ? 0u : MakeARGB(255, uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2));
  });
  const auto back = RoundTrip(*image, "image/gif");
  ASSERT_TRUE(back->IsValid());
  EXPECT_EQ(back->GetPixelFormat(), PixelFormat8bppIndexed);
  double total = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const ARGB a = PixelAt(*image, x, y), b = PixelAt(*back, x, y);
      // Only alpha is checked in the transparent corner, since the colour under it is not visible.
      // These 64 pixels also stay out of the total, which is why the mean below is divided by 64 *
      // 64 - 64 = 4032.
      if (x < 8 && y < 8) {
        ASSERT_EQ(b >> 24, 0u) << "transparent pixel " << x << "," << y;
        continue;
      }
      ASSERT_EQ(b >> 24, 255u);
      total += MaxChannelDifference(a, b, false);
    }
  // A real quantiser keeps a smooth 2-D gradient within a few levels.
  EXPECT_LT(total / (64 * 64 - 64), 6.0);
}

TEST(JpegEncoder, QualityChangesSizeAndFidelity) {
  const auto image = PatternBitmap(64, 48, PixelFormat24bppRGB, [](int x, int y) {
    // The steps every seven rows and the exclusive or add fine detail that is costly to store, so
    // the two qualities should differ clearly in size.
    return MakeARGB(255, uint8_t(x * 4 + (y % 7) * 9), uint8_t(y * 5), uint8_t((x ^ y) * 3));
  });
  FileBytes low, high;
  const EncoderParameter q10{EncoderQuality, 10}, q100{EncoderQuality, 100}, q101{EncoderQuality, 101};
  ASSERT_EQ(EncodeImage(*image, FindEncoderClsid("image/jpeg"), &q10, low), Ok);
  ASSERT_EQ(EncodeImage(*image, FindEncoderClsid("image/jpeg"), &q100, high), Ok);
  EXPECT_LT(low.size() * 2, high.size());
  // This call passes the buffer high again, so it must stay after the size comparison above.
  EXPECT_EQ(EncodeImage(*image, FindEncoderClsid("image/jpeg"), &q101, high), InvalidParameter);
  // A smooth image comes back close to what it was.
  const auto smooth = PatternBitmap(64, 48, PixelFormat24bppRGB, [](int x, int y) {
    // No channel wraps here: the largest values are 252, 235 and 110. A wrap would make a sharp
    // edge, and JPEG would blur it.
    return MakeARGB(255, uint8_t(x * 4), uint8_t(y * 5), uint8_t(x + y));
  });
  const auto back = RoundTrip(*smooth, "image/jpeg", &q100);
  ASSERT_TRUE(back->IsValid());
  EXPECT_EQ(back->GetPixelFormat(), PixelFormat24bppRGB);
  double total = 0;
  // Sums the worst channel of each pixel; the limit below is on the mean over 3072 pixels, so
  // single pixels may be further off.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) total += MaxChannelDifference(PixelAt(*smooth, x, y), PixelAt(*back, x, y), false);
  EXPECT_LT(total / (64 * 48), 4.0);
}

TEST(Encoders, ResolutionSurvivesEveryFormat) {
  auto image = Sample(PixelFormat24bppRGB);
  // The two axes get different values so that swapping them would be noticed.
  image->SetResolution(300, 150);
  for (const char* mime : {"image/bmp", "image/png", "image/tiff", "image/jpeg"}) {
    const auto back = RoundTrip(*image, mime);
    ASSERT_TRUE(back->IsValid()) << mime;
    // BMP and PNG store whole pixels per metre, so the value cannot come back exactly: 150 dpi is
    // 5905.5 per metre, and either neighbour reads back about 0.013 off. Hence the tolerance.
    EXPECT_NEAR(back->GetHorizontalResolution(), 300, 0.5) << mime;
    EXPECT_NEAR(back->GetVerticalResolution(), 150, 0.5) << mime;
  }
}

TEST(Encoders, LookupIsByExactMimeType) {
  // The five built-in encoders first, then the optional formats built in.
  ASSERT_GE(GetImageEncoders().size(), 5u);
  // The number of encoders depends on the build, so entries past the fifth are checked by name and
  // not counted.
  for (size_t i = 5; i < GetImageEncoders().size(); ++i)
    EXPECT_TRUE(GetImageEncoders()[i].MimeType == "image/webp" || GetImageEncoders()[i].MimeType == "image/avif");
  for (const char* mime : {"image/bmp", "image/gif", "image/jpeg", "image/png", "image/tiff"})
    EXPECT_FALSE(FindEncoderClsid(mime) == Guid{}) << mime;
  // Lookup is case-sensitive, and an unknown type gives the zero Guid instead of an error.
  // EncodeImage then has to refuse that Guid, as the check below shows.
  EXPECT_TRUE(FindEncoderClsid("image/PNG") == Guid{});
  EXPECT_TRUE(FindEncoderClsid("image/x-emf") == Guid{});
  FileBytes bytes;
  EXPECT_EQ(EncodeImage(*Sample(PixelFormat24bppRGB), Guid{}, nullptr, bytes), InvalidParameter);
  EXPECT_EQ(EncodeImage(*Bitmap::Invalid(), FindEncoderClsid("image/png"), nullptr, bytes), InvalidParameter);
}

}  // namespace
}  // namespace vellumark
