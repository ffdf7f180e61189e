// The encoders take a bitmap's rows as stored where its format is the one
// they write and convert the others row by row; the JPEG encoder hands
// libjpeg the bitmap's B, G, R order and is held against cjpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

// Busy enough that a swapped channel, a shifted row or a wrong stride shows.
ARGB Busy(int x, int y) {
  return MakeARGB(255, static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(x * 5 + y * 29),
                  static_cast<uint8_t>((x ^ y) * 19));
}

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{1, 1}, {3, 2}, {17, 5}, {64, 9}};

FileBytes Encode(const Bitmap& image, const char* mime, EncoderParameters params = {}) {
  FileBytes out;
  EXPECT_EQ(EncodeImage(image, FindEncoderClsid(mime), params, out), Ok) << mime;
  return out;
}

TEST(EncoderRows, StoredAndConvertedRowsWriteTheSameFile) {
  for (const char* mime : {"image/jpeg", "image/png", "image/tiff"})
    for (const Size s : kSizes) {
      const auto stored = PatternBitmap(s.w, s.h, PixelFormat24bppRGB, Busy);
      // 32bppRGB is written as 24-bit rows, converted one at a time.
      const auto wide = stored->Clone(Rect{0, 0, s.w, s.h}, PixelFormat32bppRGB);
      ASSERT_TRUE(wide->IsValid());
      EXPECT_EQ(Encode(*stored, mime), Encode(*wide, mime)) << mime << ' ' << s.w << 'x' << s.h;
    }
}

TEST(EncoderRows, BitmapRowsArePaddedWithZeros) {
  // 3 pixels of 24 bits: 9 bytes of pixels and 3 of padding per row, which
  // the file must hold as zeros whatever the bitmap's memory holds there.
  std::vector<uint8_t> rows(2 * 16, 0xEE);
  auto image = Bitmap::FromScanLines(3, 2, 16, PixelFormat24bppRGB, rows.data());
  ASSERT_TRUE(image->IsValid());
  const FileBytes bmp = Encode(*image, "image/bmp");
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);
  for (size_t row = 0; row < 2; ++row)
    for (size_t i = 9; i < 12; ++i) EXPECT_EQ(bmp[54 + row * 12 + i], 0) << row << ' ' << i;
}

// Our JPEG and cjpeg's at the same quality and sampling decode to the same
// pixels: the same colour conversion, subsampling and quantisation.
TEST(JpegEncoder, MatchesCjpegAtEverySubsampling) {
  if (!OnPath("cjpeg")) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
  ScratchDir dir;
  const struct {
    int subsampling;
    const char* sample;
  } kinds[] = {{444, "1x1"}, {422, "2x1"}, {420, "2x2"}};
  for (const Size s : {Size{1, 1}, Size{37, 23}})
    for (const auto& k : kinds) {
      const auto image = PatternBitmap(s.w, s.h, PixelFormat24bppRGB, Busy);
      const std::string ppm = dir / "in.ppm", ref = dir / "ref.jpg";
      {
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << s.w << ' ' << s.h << "\n255\n";
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            const uint8_t* p = image->Row(y) + 3 * x;
            f.put(static_cast<char>(p[2])).put(static_cast<char>(p[1])).put(static_cast<char>(p[0]));
          }
      }
      ASSERT_EQ(RunProgram({"cjpeg", "-quality", "90", "-sample", k.sample, "-outfile", ref, ppm}).status, 0);
      const EncoderParameter params[] = {{EncoderQuality, 90}, {EncoderChromaSubsampling, k.subsampling}};
      const FileBytes ours = Encode(*image, "image/jpeg", params);
      std::ifstream in(ref, std::ios::binary);
      const FileBytes theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto a = LoadBitmapFromMemory(ours.data(), ours.size());
      const auto b = LoadBitmapFromMemory(theirs.data(), theirs.size());
      ASSERT_TRUE(a->IsValid() && b->IsValid());
      for (int y = 0; y < s.h; ++y)
        ASSERT_EQ(std::memcmp(a->Row(y), b->Row(y), 3 * static_cast<size_t>(s.w)), 0)
            << k.subsampling << ' ' << s.w << 'x' << s.h << " row " << y;
    }
}

TEST(JpegEncoder, RefusesAnUnknownSubsampling) {
  const auto image = PatternBitmap(8, 8, PixelFormat24bppRGB, Busy);
  const EncoderParameter odd{EncoderChromaSubsampling, 411};
  FileBytes out;
  EXPECT_EQ(EncodeImage(*image, FindEncoderClsid("image/jpeg"), &odd, out), InvalidParameter);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vellumark
