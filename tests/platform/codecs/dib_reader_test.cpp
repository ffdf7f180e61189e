// The DIB reader shared by the BMP codec and the metafile player: header
// versions, the run-length walk, and both readers giving the same pixels for
// one DIB.
#include "platform/codecs/dib_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codecs/codec_registry.h"
#include "platform/metafile/dib.h"

namespace vellumark {
namespace {

using codecs::DibInfo;

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// A 40-byte info header; `masks` (3 or 4) follow it for bit fields.
std::vector<uint8_t> InfoHeader(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t colors = 0,
                                std::vector<uint32_t> masks = {}) {
  std::vector<uint8_t> v;
  Put32(v, 40);
  Put32(v, uint32_t(w));
  Put32(v, uint32_t(h));
  Put16(v, 1);
  Put16(v, uint32_t(bits));
  Put32(v, compression);
  for (int i = 0; i < 3; ++i) Put32(v, 0);  // image size, resolution
  Put32(v, colors);
  Put32(v, 0);
  for (uint32_t m : masks) Put32(v, m);
  return v;
}

TEST(DibReader, HeaderVersions) {
  DibInfo h;
  // Core header: 16-bit sizes, 3-byte colour entries.
  const std::vector<uint8_t> core = {12, 0, 0, 0, 0x34, 0x12, 0xFF, 0xFF, 1, 0, 8, 0};
  ASSERT_TRUE(codecs::ReadDibHeader(core.data(), core.size(), h));
  EXPECT_EQ(h.width, 0x1234);
  EXPECT_EQ(h.height, 0xFFFF);  // an unsigned WORD: never top-down
  EXPECT_FALSE(h.topDown);
  EXPECT_TRUE(h.core);
  EXPECT_EQ(h.ColorEntrySize(), 3u);
  EXPECT_EQ(h.ColorEntries(), 256u);

  // Info header with its bit-field masks after it; a negative height runs top-down.
  std::vector<uint8_t> fields = InfoHeader(3, -2, 16, codecs::kDibBitFields, 0, {0xF800, 0x7E0, 0x1F});
  ASSERT_TRUE(codecs::ReadDibHeader(fields.data(), fields.size(), h));
  EXPECT_EQ(h.tableOffset, 52u);
  EXPECT_TRUE(h.topDown);
  EXPECT_EQ(h.height, 2);
  EXPECT_EQ(h.masks[0], 0xF800u);
  EXPECT_EQ(h.masks[2], 0x1Fu);
  EXPECT_FALSE(h.os2);
  // The same with the last mask cut off.
  EXPECT_FALSE(codecs::ReadDibHeader(fields.data(), fields.size() - 1, h));

  // A 16-byte OS/2 2.x header has no compression field: plain RGB.
  std::vector<uint8_t> os2 = InfoHeader(2, 2, 24, 99);
  os2[0] = 16;
  ASSERT_TRUE(codecs::ReadDibHeader(os2.data(), 16, h));
  EXPECT_TRUE(h.os2);
  EXPECT_EQ(h.compression, 0u);

  // Colour count: a claimed count above the full table means the full table.
  std::vector<uint8_t> pal = InfoHeader(1, 1, 4, 0, 300);
  ASSERT_TRUE(codecs::ReadDibHeader(pal.data(), pal.size(), h));
  EXPECT_EQ(h.ColorEntries(), 16u);

  std::vector<uint8_t> odd = InfoHeader(1, 1, 24, 0);
  odd[0] = 13;
  EXPECT_FALSE(codecs::ReadDibHeader(odd.data(), odd.size(), h)) << "no header version is 13 bytes";
  std::vector<uint8_t> empty = InfoHeader(0, 5, 24, 0);
  EXPECT_FALSE(codecs::ReadDibHeader(empty.data(), empty.size(), h)) << "zero width";
}

// The index grid a run-length walk leaves, rows from the top, '.' where the
// data never reached.
std::string Walk(const std::vector<uint8_t>& data, bool four, int w, int h) {
  std::string grid(size_t(w * h), '.');
  codecs::ForEachRlePixel(data.data(), data.size(), four, w, h, [&](int x, int y, uint8_t index) {
    ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h);
    grid[size_t((h - 1 - y) * w + x)] = char(index < 10 ? '0' + index : 'a' + index - 10);
  });
  return grid;
}

TEST(DibReader, RunLengthWalk) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    bool four;
    const char* grid;  // 4 x 2, top row first
  };
  const Case cases[] = {
      {"encoded runs and end of line", {2, 5, 0, 0, 3, 7}, false, "777.55.."},
      {"a run past the row end is clipped", {9, 1, 0, 0, 1, 2}, false, "2...1111"},
      {"delta moves right and up", {0, 2, 1, 1, 1, 3}, false, ".3......"},
      {"absolute run of three skips its pad byte", {0, 3, 1, 2, 3, 0, 0, 0, 1, 9}, false, "9...123."},
      {"end of bitmap stops the walk", {1, 4, 0, 1, 1, 5}, false, "....4..."},
      {"data cut inside an absolute run", {1, 4, 0, 4, 1, 2}, false, "....4..."},
      {"four-bit runs alternate nibbles", {3, 0xAB, 0, 3, 0x12, 0x30}, true, "....aba1"},
      {"four-bit absolute run after a line end", {0, 0, 0, 3, 0x45, 0x60}, true, "456....."},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.data, c.four, 4, 2), c.grid) << c.what;
}

// The same DIB through the BMP decoder (as a file) and the metafile reader
// (as a packed DIB), read back as ARGB.
std::vector<ARGB> ThroughBmp(const std::vector<uint8_t>& dib, size_t pixelsAt) {
  std::vector<uint8_t> file = {'B', 'M'};
  Put32(file, uint32_t(14 + dib.size()));
  Put32(file, 0);
  Put32(file, uint32_t(14 + pixelsAt));
  file.insert(file.end(), dib.begin(), dib.end());
  auto bitmap = LoadBitmapFromMemory(file.data(), file.size());
  if (!bitmap->IsValid()) return {};
  const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
  std::vector<ARGB> pixels(size_t(w) * size_t(h));
  BitmapData data;
  data.Stride = w * 4;
  data.Scan0 = pixels.data();
  if (bitmap->LockBits(Rect{0, 0, w, h}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB, &data) !=
      Ok)
    return {};
  bitmap->UnlockBits(&data);
  return pixels;
}

std::vector<ARGB> ThroughMetafile(const std::vector<uint8_t>& dib) {
  metafile::DibImage image;
  if (!metafile::DecodePackedDib(metafile::RecordReader(dib.data(), dib.size()), 0, image)) return {};
  return image.pixels;
}

TEST(DibReader, CodecAndMetafileReadTheSamePixels) {
  struct Case {
    const char* what;
    std::vector<uint8_t> dib;
    size_t pixelsAt;
  };
  auto withPalette = [](std::vector<uint8_t> header, std::vector<uint32_t> colours, std::vector<uint8_t> bits) {
    for (uint32_t c : colours) Put32(header, c);
    const size_t at = header.size();
    header.insert(header.end(), bits.begin(), bits.end());
    return Case{"", header, at};
  };
  std::vector<Case> cases;
  cases.push_back(withPalette(InfoHeader(4, 3, 8, codecs::kDibRle8, 3), {0x000000, 0xFF0000, 0x00FF00},
                              {2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1}));
  cases.back().what = "RLE8 with a delta and an absolute run";
  cases.push_back(withPalette(InfoHeader(5, 1, 4, codecs::kDibRle4, 2), {0x0000FF, 0xFFFFFF}, {5, 0x01, 0, 1}));
  cases.back().what = "RLE4 alternating";
  cases.push_back(
      withPalette(InfoHeader(2, 1, 16, codecs::kDibBitFields, 0, {0xF800, 0x7E0, 0x1F}), {}, {0x1F, 0xF8, 0xE0, 0x07}));
  cases.back().what = "16-bit 5-6-5 bit fields";
  cases.push_back(
      withPalette(InfoHeader(1, 1, 32, codecs::kDibBitFields, 0, {0xFFFFFFFF, 0, 0}), {}, {0xFF, 0xFF, 0xFF, 0xFF}));
  cases.back().what = "a 32-bit-wide mask scales to full range";
  cases.push_back(withPalette(InfoHeader(9, 2, 1, 0, 2), {0x102030, 0xF0E0D0}, {0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0}));
  cases.back().what = "1 bpp with a two-colour table";
  for (const Case& c : cases) {
    const std::vector<ARGB> bmp = ThroughBmp(c.dib, c.pixelsAt);
    ASSERT_FALSE(bmp.empty()) << c.what;
    EXPECT_EQ(ThroughMetafile(c.dib), bmp) << c.what;
  }
  EXPECT_EQ(ThroughMetafile(cases[3].dib), std::vector<ARGB>{0xFFFF0000u}) << cases[3].what;
}

}  // namespace
}  // namespace vellumark
