// Files that ask for absurd frame sizes are refused before the memory is
// allocated; files that end early or lie about themselves fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/codecs/codec_registry.h"

namespace vellumark {
namespace {

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A 54-byte BMP header for a 24-bit image of the given size and no pixels.
std::vector<uint8_t> BmpHeader(int32_t w, int32_t h) {
  std::vector<uint8_t> v(54, 0);
  v[0] = 'B', v[1] = 'M';
  Put32(v, 2, 54);
  Put32(v, 10, 54);
  Put32(v, 14, 40);
  Put32(v, 18, static_cast<uint32_t>(w));
  Put32(v, 22, static_cast<uint32_t>(h));
  v[26] = 1, v[28] = 24;
  return v;
}

TEST(DecodeLimits, HugeFramesAreRefusedBeforeAllocation) {
  const auto bmp = BmpHeader(40000, 40000);  // 4.8 GB of pixels
  EXPECT_EQ(LoadBitmapFromMemory(bmp.data(), bmp.size())->GetLastStatus(), OutOfMemory);
  // A GIF whose logical screen is 65535 x 65535 with one tiny image.
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                                    0,   0,   0,   0,   255, 255, 255,  ',',  0,    0,    0,    0,
                                    1,   0,   1,   0,   0,   2,   2,    0x44, 0x01, 0,    ';'};
  EXPECT_EQ(LoadBitmapFromMemory(gif.data(), gif.size())->GetLastStatus(), OutOfMemory);
  EXPECT_TRUE(FitsDecodeLimit(16384, 16384, 32));
  EXPECT_FALSE(FitsDecodeLimit(16384, 16385, 32));
}

TEST(DecodeLimits, TruncatedAndUnknownDataFailCleanly) {
  const auto bmp = BmpHeader(10, 10);  // no pixel data at all
  EXPECT_FALSE(LoadBitmapFromMemory(bmp.data(), bmp.size())->IsValid());
  for (size_t cut : {2, 7, 20, 60}) {
    const std::vector<uint8_t> head(bmp.begin(), bmp.begin() + std::min(cut, bmp.size()));
    EXPECT_FALSE(LoadBitmapFromMemory(head.data(), head.size())->IsValid()) << cut;
  }
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(LoadBitmapFromMemory(text.data(), text.size())->GetLastStatus(), UnknownImageFormat);
  EXPECT_EQ(LoadBitmapFromFile("/nonexistent/file.png")->GetLastStatus(), FileNotFound);
  EXPECT_EQ(LoadBitmapFromFile("")->GetLastStatus(), InvalidParameter);
}

TEST(DecoderRegistry, RegisteredDecodersAreTriedAfterTheBuiltInOnes) {
  static bool called = false;
  RegisterDecoder({"image/x-test", [](const uint8_t* h, size_t n) { return n >= 4 && std::memcmp(h, "TEST", 4) == 0; },
                   [](std::shared_ptr<const FileBytes>) {
                     called = true;
                     return Bitmap::Create(3, 2, PixelFormat24bppRGB);
                   }});
  const std::vector<uint8_t> file = {'T', 'E', 'S', 'T', 0};
  const auto b = LoadBitmapFromMemory(file.data(), file.size());
  EXPECT_TRUE(called);
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(b->GetWidth(), 3);
  EXPECT_EQ(b->GetRawFormat(), "image/x-test");
}

}  // namespace
}  // namespace vellumark
