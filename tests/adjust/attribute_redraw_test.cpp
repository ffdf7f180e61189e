// Drawing a bitmap through image attributes without a control: which
// formats are redrawn in place, which become a 24-bit copy, which are left.
#include "adjust/attribute_redraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/drawing/graphics.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// A matrix that moves every channel to full scale: the result is white
// wherever the redraw happened.
ImageAttributes Whitening() {
  ColorMatrix m = ColorMatrix::Identity();
  for (int c = 0; c < 3; ++c) m.m[4][c] = 1.0f;
  ImageAttributes attributes;
  attributes.SetColorMatrix(m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
  return attributes;
}

TEST(AttributeRedraw, FormatsAreRedrawnInPlaceCopiedOrLeft) {
  struct Case {
    PixelFormat format;
    RedrawFormats formats;
    bool drawn;
    PixelFormat after;
  };
  const Case cases[] = {
      {PixelFormat24bppRGB, RedrawFormats::SkipLowDepth, true, PixelFormat24bppRGB},
      {PixelFormat32bppARGB, RedrawFormats::CopyAllLowDepth, true, PixelFormat32bppARGB},
      {PixelFormat8bppIndexed, RedrawFormats::SkipLowDepth, true, PixelFormat24bppRGB},
      {PixelFormat1bppIndexed, RedrawFormats::CopyAllLowDepth, true, PixelFormat24bppRGB},
      {PixelFormat1bppIndexed, RedrawFormats::SkipLowDepth, false, PixelFormat1bppIndexed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    std::unique_ptr<Bitmap> image = FilledBitmap(6, 4, c.format, 0xFF000000);
    const Bitmap* before = image.get();
    EXPECT_EQ(RedrawWithAttributes(image, Whitening(), c.formats), c.drawn);
    EXPECT_EQ(image->GetPixelFormat(), c.after);
    EXPECT_EQ(image.get() == before, c.after == c.format);  // a copy replaces the image
    EXPECT_EQ(PixelAt(*image, 5, 3), c.drawn ? 0xFFFFFFFFu : 0xFF000000u);
  }
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

// The redraw as one drawing of the whole image, which the banded redraw
// must reproduce row for row.
std::unique_ptr<Bitmap> DrawnWhole(const Bitmap& image, const ImageAttributes& attributes) {
  const int w = image.GetWidth(), h = image.GetHeight();
  const RectF all{0, 0, static_cast<float>(w), static_cast<float>(h)};
  const PixelFormat f = image.GetPixelFormat();
  if (f == PixelFormat8bppIndexed || f == PixelFormat16bppARGB1555) {
    auto copy = image.Clone(Rect{0, 0, w, h}, PixelFormat24bppRGB);
    Graphics::FromImage(*copy)->DrawImage(image, all, all, &attributes);
    return copy;
  }
  auto source = image.Clone();
  auto target = image.Clone();
  auto g = Graphics::FromImage(*target);
  g->SetCompositingMode(CompositingModeSourceCopy);
  g->DrawImage(*source, all, all, &attributes);
  g.reset();
  return target;
}

// Images taller than a band (wide ones, so that a band is a few rows) are
// redrawn band by band with the bytes one drawing of the whole image gives:
// matrix, gamma and threshold, every kind of target.
TEST(AttributeRedraw, BandsGiveTheRowsOfOneWholeDrawing) {
  ImageAttributes matrix, gamma, threshold;
  ColorMatrix m = ColorMatrix::Identity();
  for (int c = 0; c < 3; ++c) m.m[c][c] = 1.4f, m.m[4][c] = -0.15f;
  m.m[0][1] = 0.2f;
  matrix.SetColorMatrix(m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
  gamma.SetGamma(1.7f, ColorAdjustTypeBitmap);
  threshold.SetThreshold(0.45f, ColorAdjustTypeBitmap);
  const ImageAttributes* all[] = {&matrix, &gamma, &threshold};
  std::mt19937 random(5);
  for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB, PixelFormat16bppRGB565,
                             PixelFormat8bppIndexed, PixelFormat16bppARGB1555}) {
    auto image = Bitmap::Create(20000, 130, format);  // bands of 52 rows
    for (int y = 0; y < 130; ++y)
      for (int32_t i = 0; i < image->Stride(); ++i) image->Row(y)[i] = static_cast<uint8_t>(random());
    if (format == PixelFormat8bppIndexed) {
      ColorPalette palette;
      for (int i = 0; i < 256; ++i) palette.Entries.push_back(static_cast<ARGB>(random()) | 0xFF000000);
      image->SetPalette(palette);
    }
    for (const ImageAttributes* attributes : all) {
      const auto expected = DrawnWhole(*image, *attributes);
      std::unique_ptr<Bitmap> redrawn = image->Clone();
      ASSERT_TRUE(RedrawWithAttributes(redrawn, *attributes, RedrawFormats::CopyAllLowDepth));
      ASSERT_EQ(redrawn->GetPixelFormat(), expected->GetPixelFormat());
      const size_t rowBytes = (size_t(GetPixelFormatSize(expected->GetPixelFormat())) * 20000 + 7) / 8;
      for (int y = 0; y < 130; ++y)
        ASSERT_EQ(0, std::memcmp(redrawn->Row(y), expected->Row(y), rowBytes))
            << PixelFormatName(format) << " row " << y;
    }
  }
}

}  // namespace
}  // namespace vellumark
