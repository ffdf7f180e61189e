// Bitmap operations in every pixel format: locking, clone, rotate-flip and
// thumbnails.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/pixel_convert.h"
#include "platform/threads/parallel_rows.h"
#include "support/platform_fixtures.h"

namespace vellumark {
namespace {

class EveryFormat : public ::testing::TestWithParam<PixelFormat> {};

std::string FormatName(const ::testing::TestParamInfo<PixelFormat>& info) { return PixelFormatName(info.param); }

INSTANTIATE_TEST_SUITE_P(Bitmap, EveryFormat, ::testing::ValuesIn(AllPixelFormats()), FormatName);

TEST_P(EveryFormat, CreateAndIdentityLockRoundTrip) {
  const PixelFormat f = GetParam();
  auto b = Bitmap::Create(13, 5, f);
  ASSERT_EQ(b->GetLastStatus(), Ok);
  EXPECT_EQ(b->GetPixelFormat(), f);
  EXPECT_EQ(b->Stride(), DefaultStride(13, f));
  EXPECT_EQ(RawPixel(*b, 12, 4), 0u);  // new pixels are zero

  // Write random stored bits into an inner rectangle (odd x for sub-byte
  // formats), read them back, and find the pixels around it untouched.
  auto source = RandomBitmap(7, 3, f, 3);
  BitmapData data;
  const Rect inner{3, 1, 7, 3};
  ASSERT_EQ(b->LockBits(inner, ImageLockModeWrite, f, &data), Ok);
  for (int y = 0; y < 3; ++y)
    std::memcpy(static_cast<uint8_t*>(data.Scan0) + y * data.Stride, source->Row(y), source->Stride());
  ASSERT_EQ(b->UnlockBits(&data), Ok);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) {
      const bool in = x >= 3 && x < 10 && y >= 1 && y < 4;
      EXPECT_EQ(RawPixel(*b, x, y), in ? RawPixel(*source, x - 3, y - 1) : 0u) << x << "," << y;
    }
  ASSERT_EQ(b->LockBits(inner, ImageLockModeRead, f, &data), Ok);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(data.Scan0) + y * data.Stride, source->Row(y),
                          (7 * GetPixelFormatSize(f) + 7) / 8),
              0);
  b->UnlockBits(&data);
}

TEST_P(EveryFormat, LockConvertsToTheCommonFormats) {
  const PixelFormat f = GetParam();
  auto b = RandomBitmap(9, 2, f, 5);
  ColorPalette palette;
  b->GetPalette(palette);
  for (PixelFormat target : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
    // One pixel at a time through a caller buffer equals the row conversion.
    for (int x = 0; x < 9; ++x) {
      uint8_t px[8] = {}, expected[8] = {};
      BitmapData data;
      data.Scan0 = px;
      data.Stride = 8;
      ASSERT_EQ(b->LockBits(Rect{x, 1, 1, 1}, ImageLockModeRead | ImageLockModeUserInputBuf, target, &data), Ok);
      b->UnlockBits(&data);
      auto one = b->Clone(Rect{x, 1, 1, 1}, PixelFormatUndefined);
      ConvertRow(f, one->Row(0), target, expected, 1, palette);
      EXPECT_EQ(std::memcmp(px, expected, 4), 0) << PixelFormatName(target) << " x=" << x;
    }
  }
}

TEST_P(EveryFormat, RotateFlipMatchesTheReferenceMapping) {
  const PixelFormat f = GetParam();
  // An odd height has a middle row that half turns and flips keep in place;
  // 131 x 70 crosses the tiles of the quarter turns and leaves partial ones.
  // Each type runs on a store of the bitmap's own and on one shared with an
  // undo holder, whose pixels must stay as they were; on one and on three
  // threads.
  const std::pair<int, int> sizes[] = {{11, 6}, {11, 7}, {1, 1}, {131, 70}};
  for (const int threads : {1, 3})
    for (const auto& [w, h] : sizes)
      for (int type = 0; type < 16; ++type) {
        const ThreadBudgetScope budget(threads);
        auto original = RandomBitmap(w, h, f, 9);
        auto b = original->Clone();
        const std::shared_ptr<PixelStore> holder = type >= 8 ? b->SharePixels() : nullptr;
        const std::vector<uint8_t> held =
            holder ? std::vector<uint8_t>(holder->data(), holder->data() + holder->size()) : std::vector<uint8_t>();
        ASSERT_EQ(b->RotateFlip(static_cast<RotateFlipType>(type & 7)), Ok);
        if (holder) ASSERT_TRUE(std::equal(held.begin(), held.end(), holder->data())) << "type " << type;
        const bool turn = type & 1;
        ASSERT_EQ(b->GetWidth(), turn ? h : w);
        ASSERT_EQ(b->GetHeight(), turn ? w : h);
        // Reference: rotate clockwise by 90 * (type & 3), then mirror for 4..7.
        for (int y = 0; y < b->GetHeight(); ++y)
          for (int x = 0; x < b->GetWidth(); ++x) {
            const int ux = (type & 4) ? b->GetWidth() - 1 - x : x;
            int sx = ux, sy = y;
            switch (type & 3) {
              case 1:
                sx = y, sy = h - 1 - ux;
                break;
              case 2:
                sx = w - 1 - ux, sy = h - 1 - y;
                break;
              case 3:
                sx = w - 1 - y, sy = ux;
                break;
            }
            ASSERT_EQ(RawPixel(*b, x, y), RawPixel(*original, sx, sy))
                << w << "x" << h << " type " << type << " threads " << threads << " at " << x << "," << y;
          }
      }
}

TEST_P(EveryFormat, CloneOfAnAreaKeepsPixelsAndPalette) {
  const PixelFormat f = GetParam();
  auto b = RandomBitmap(17, 4, f, 11);
  ColorPalette palette;
  palette.Entries = {0xFF102030, 0xFF405060};
  if (IsIndexedPixelFormat(f)) palette.Entries.resize(1 << GetPixelFormatSize(f), 0xFF00FF00);
  b->SetPalette(palette);
  b->SetResolution(150, 75);
  for (int x0 : {0, 1, 3, 5}) {
    auto c = b->Clone(Rect{x0, 1, 9, 3}, PixelFormatUndefined);
    ASSERT_EQ(c->GetLastStatus(), Ok);
    EXPECT_EQ(c->GetPixelFormat(), f);
    EXPECT_EQ(c->GetHorizontalResolution(), 150);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(RawPixel(*c, x, y), RawPixel(*b, x0 + x, y + 1)) << x0;
    if (IsIndexedPixelFormat(f)) {
      ColorPalette p;
      c->GetPalette(p);
      EXPECT_EQ(p.Entries, palette.Entries);
    }
    // Into 32bppARGB: every pixel as the lock conversion reads it.
    auto wide = b->Clone(Rect{x0, 1, 9, 3}, PixelFormat32bppARGB);
    ASSERT_EQ(wide->GetPixelFormat(), PixelFormat32bppARGB);
    for (int x = 0; x < 9; ++x) {
      uint8_t expected[4];
      auto one = b->Clone(Rect{x0 + x, 2, 1, 1}, PixelFormatUndefined);
      ConvertRow(f, one->Row(0), PixelFormat32bppARGB, expected, 1, palette);
      EXPECT_EQ(std::memcmp(wide->Row(1) + 4 * x, expected, 4), 0) << x0 << " " << x;
    }
  }
}

TEST_P(EveryFormat, ThumbnailHasTheExactSizeAndKeepsUniformColour) {
  const PixelFormat f = GetParam();
  auto b = Bitmap::Create(40, 30, f);
  if (IsIndexedPixelFormat(f)) {
    ColorPalette p;
    b->GetPalette(p);
    p.Entries[0] = 0xFF336699;
    b->SetPalette(p);
  } else {
    const uint8_t argb[4] = {0x99, 0x66, 0x33, 0xFF};
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        ConvertRow(PixelFormat32bppARGB, argb, f, b->Row(y) + x * GetPixelFormatSize(f) / 8, 1, {});
  }
  uint8_t expected[4];
  ColorPalette palette;
  b->GetPalette(palette);
  ConvertRow(f, b->Row(0), PixelFormat32bppARGB, expected, 1, palette);
  for (auto [w, h] : {std::pair{7, 5}, std::pair{40, 30}, std::pair{97, 3}}) {
    auto t = b->GetThumbnailImage(w, h);
    ASSERT_EQ(t->GetLastStatus(), Ok);
    ASSERT_EQ(t->GetWidth(), w);
    ASSERT_EQ(t->GetHeight(), h);
    EXPECT_EQ(t->GetPixelFormat(), PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(std::memcmp(t->Row(y) + 4 * x, expected, 4), 0) << w << " " << x << "," << y;
  }
}

TEST(BitmapTransform, CloneRules) {
  auto rgb = Bitmap::Create(10, 10, PixelFormat24bppRGB);
  // Outside the bitmap, empty, or into an indexed format from true colour: refused.
  for (Rect r : {Rect{5, 5, 6, 1}, Rect{-1, 0, 2, 2}, Rect{0, 0, 0, 3}}) {
    auto c = rgb->Clone(r, PixelFormat24bppRGB);
    EXPECT_FALSE(c->IsValid());
    EXPECT_EQ(c->GetLastStatus(), InvalidParameter);
  }
  EXPECT_FALSE(rgb->Clone(Rect{0, 0, 2, 2}, PixelFormat8bppIndexed)->IsValid());

  // Indexed into a deeper indexed format keeps indices and palette.
  auto oneBit = RandomBitmap(12, 2, PixelFormat1bppIndexed, 4);
  auto eight = oneBit->Clone(Rect{3, 0, 8, 2}, PixelFormat8bppIndexed);
  ASSERT_TRUE(eight->IsValid());
  EXPECT_EQ(eight->GetPaletteSize(), 2);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(RawPixel(*eight, x, 1), RawPixel(*oneBit, x + 3, 1));
  EXPECT_FALSE(eight->Clone(Rect{0, 0, 2, 2}, PixelFormat4bppIndexed)->IsValid());

  // An object whose creation failed clones into another failed object.
  EXPECT_FALSE(Bitmap::Invalid()->Clone()->IsValid());
}

TEST(BitmapTransform, QuarterTurnsAndFlips) {
  auto b = RandomBitmap(5, 3, PixelFormat4bppIndexed, 2);
  auto copy = b->Clone();
  b->SetResolution(300, 100);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(b->RotateFlip(Rotate90FlipNone), Ok);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(RawPixel(*b, x, y), RawPixel(*copy, x, y));
  ASSERT_EQ(b->RotateFlip(Rotate90FlipNone), Ok);
  EXPECT_EQ(b->GetHorizontalResolution(), 100);  // the axes swap with the pixels
  EXPECT_EQ(b->RotateFlip(static_cast<RotateFlipType>(8)), InvalidParameter);
  EXPECT_NE(Bitmap::Invalid()->RotateFlip(Rotate90FlipNone), Ok);
}

TEST(BitmapTransform, ThumbnailRefusesBadSizesAndScalesSmoothly) {
  auto b = Bitmap::Create(8, 8, PixelFormat24bppRGB);
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, -1}}) {
    auto t = b->GetThumbnailImage(w, h);
    EXPECT_FALSE(t->IsValid());
    EXPECT_EQ(b->GetLastStatus(), InvalidParameter);
  }
  // Left half black, right half white: halving keeps the edge between them.
  for (int y = 0; y < 8; ++y) std::memset(b->Row(y) + 12, 255, 12);
  auto t = b->GetThumbnailImage(4, 4);
  EXPECT_EQ(t->Row(2)[0], 0);
  EXPECT_EQ(t->Row(2)[12], 255);
  // A transparent pixel does not darken its neighbours (alpha-weighted).
  auto a = Bitmap::Create(4, 1, PixelFormat32bppARGB);
  for (int x = 0; x < 4; ++x) a->Row(0)[4 * x + 1] = 200, a->Row(0)[4 * x + 3] = x == 1 ? 0 : 255;
  auto s = a->GetThumbnailImage(2, 1);
  EXPECT_NEAR(s->Row(0)[1], 200, 2);
}

// Block means: a 5 x 3 image in 2 x 2 blocks gives 3 x 2 pixels, the blocks
// at the right and bottom edges averaging the pixels they hold; straight
// alpha weighs colour by alpha and comes out premultiplied.
TEST(BitmapTransform, ReducedByBoxesAveragesEveryBlockAndItsEdgeRemnants) {
  const struct {
    PixelFormat in, out;
  } kCases[] = {{PixelFormat24bppRGB, PixelFormat24bppRGB},
                {PixelFormat32bppRGB, PixelFormat32bppPARGB},
                {PixelFormat32bppPARGB, PixelFormat32bppPARGB},
                {PixelFormat32bppARGB, PixelFormat32bppPARGB}};
  for (const auto& c : kCases) {
    const int n = GetPixelFormatSize(c.in) / 8;
    auto b = Bitmap::Create(5, 3, c.in);
    // Channel 0 of pixel (x, y) is 10 x + 50 y; alpha 255, except in ARGB,
    // where the top-left pixel is fully transparent with a colour that must
    // not count.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        uint8_t* p = b->Row(y) + n * x;
        p[0] = static_cast<uint8_t>(10 * x + 50 * y), p[1] = 7, p[2] = 9;
        if (n == 4) p[3] = 255;
      }
    const bool straight = c.in == PixelFormat32bppARGB;
    if (straight) b->Row(0)[0] = 250, b->Row(0)[3] = 0;
    auto r = b->ReducedByBoxes(2, 2);
    ASSERT_TRUE(r->IsValid()) << PixelFormatName(c.in);
    ASSERT_EQ(r->GetPixelFormat(), c.out);
    ASSERT_EQ((std::array{r->GetWidth(), r->GetHeight()}), (std::array{3, 2}));
    const int m = GetPixelFormatSize(c.out) / 8;
    // Straight, the top-left block holds three opaque pixels (10, 50, 60)
    // and alpha 3/4 of 255: premultiplied, its colour is their sum / 4, as
    // the other formats' (0 + 10 + 50 + 60) / 4; the 250 does not count.
    const int expected[2][3] = {{30, 50, 65}, {105, 125, 140}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(r->Row(y)[m * x], expected[y][x]) << PixelFormatName(c.in) << x << y;
    if (m == 4) EXPECT_EQ(r->Row(0)[3], straight ? 191 : 255);
    EXPECT_EQ(r->Row(1)[m * 2 + 1], 7);
  }
  EXPECT_FALSE(Bitmap::Create(4, 4, PixelFormat8bppIndexed)->ReducedByBoxes(2, 2)->IsValid());
  EXPECT_FALSE(Bitmap::Create(4, 4, PixelFormat24bppRGB)->ReducedByBoxes(0, 2)->IsValid());
  EXPECT_FALSE(Bitmap::Create(4, 4, PixelFormat32bppARGB)->ReducedByBoxes(2, Bitmap::kMaxBoxFactor + 1)->IsValid());
  // The largest blocks of opaque white straight alpha still average to white.
  auto white = Bitmap::Create(Bitmap::kMaxBoxFactor, Bitmap::kMaxBoxFactor, PixelFormat32bppARGB);
  for (int y = 0; y < white->GetHeight(); ++y) std::memset(white->Row(y), 255, size_t(white->Stride()));
  auto one = white->ReducedByBoxes(Bitmap::kMaxBoxFactor, Bitmap::kMaxBoxFactor);
  ASSERT_TRUE(one->IsValid());
  EXPECT_EQ((std::array{one->Row(0)[0], one->Row(0)[3]}), (std::array<uint8_t, 2>{255, 255}));
}

}  // namespace
}  // namespace vellumark
