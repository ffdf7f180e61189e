// Drawing a bitmap through image attributes without a control: which
// formats are redrawn in place, which become a 24-bit copy, which are left.
#include "adjust/attribute_redraw.h"

#include <gtest/gtest.h>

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
