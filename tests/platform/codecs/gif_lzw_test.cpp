// GIFs giflib refuses but other readers take: LZW minimum code sizes above
// 8, and code tables that fill up without a clear code. The files are
// written here by a literal-only LZW encoder (every code one pixel), which
// still makes the decoder grow its table and code width as usual.
#include <gtest/gtest.h>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"

namespace vellumark {
namespace {

std::vector<uint8_t> LiteralLzw(const std::vector<uint8_t>& pixels, int minimum) {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0, width = minimum + 1, next = (1 << minimum) + 2;
  auto put = [&](int code) {
    acc |= uint32_t(code) << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) bytes.push_back(uint8_t(acc));
  };
  put(1 << minimum);  // clear
  for (size_t i = 0; i < pixels.size(); ++i) {
    put(pixels[i]);
    if (i > 0 && next < 4096 && ++next == (1 << width) && width < 12) ++width;  // the decoder's table after this code
  }
  put((1 << minimum) + 1);  // end
  if (bits > 0) bytes.push_back(uint8_t(acc));
  return bytes;
}

std::vector<uint8_t> Gif(int w, int h, const std::vector<uint8_t>& pixels, int minimum) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  codecs::PutLe16(f, w);
  codecs::PutLe16(f, h);
  f.insert(f.end(), {0xF1, 0, 0});  // global table of 4 colours
  f.insert(f.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  f.push_back(0x2C);
  for (int v : {0, 0, w, h}) codecs::PutLe16(f, v);
  f.push_back(0);
  f.push_back(static_cast<uint8_t>(minimum));
  const auto data = LiteralLzw(pixels, minimum);
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    f.push_back(static_cast<uint8_t>(n));
    f.insert(f.end(), data.begin() + i, data.begin() + i + n);
  }
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

TEST(GifLzw, DecodesWhatGiflibRefuses) {
  struct Case {
    const char* what;
    int w, h, minimum;
  } cases[] = {
      {"minimum code size 9", 3, 2, 9},
      {"minimum code size 11", 2, 2, 11},
      {"table full without a clear code", 100, 60, 2},  // 6000 codes: the table fills at 4096
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 5) % 4);
    const auto file = Gif(c.w, c.h, pixels, c.minimum);
    const auto b = LoadBitmapFromMemory(file.data(), file.size());
    ASSERT_TRUE(b->IsValid()) << "status " << b->GetLastStatus();
    ASSERT_EQ(b->GetPixelFormat(), PixelFormat8bppIndexed);
    ASSERT_EQ(b->GetWidth(), c.w);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(b->Row(y)[x], pixels[static_cast<size_t>(y) * c.w + x]) << x << "," << y;
    ColorPalette p;
    b->GetPalette(p);
    EXPECT_EQ(p.Entries.at(1), MakeARGB(255, 255, 0, 0));
  }
}

TEST(GifLzw, DataEndingEarlyIsStillRefused) {
  std::vector<uint8_t> pixels(6, 1);
  auto file = Gif(3, 2, pixels, 9);
  file.resize(file.size() - 6);  // cut into the codes
  file.push_back(0);
  file.push_back(0x3B);
  EXPECT_FALSE(LoadBitmapFromMemory(file.data(), file.size())->IsValid());
}

}  // namespace
}  // namespace vellumark
