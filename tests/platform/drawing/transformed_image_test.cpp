// Rotated, scaled and sheared images drawn with the bicubic modes: our own
// pass gives the bytes Cairo's drawing of the same call gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/drawing/graphics.h"
#include "platform/threads/parallel_rows.h"
#include "support/platform_fixtures.h"

namespace vellumark {
namespace {

struct Case {
  PixelFormat source, target;
  int w, h;
  float degrees, scaleX, scaleY, turnAfter;  // turnAfter: a second turn inside the scale (a shear)
  bool paintedTarget;                        // OVER a target that is not blank
  bool filledFirst = false;                  // a rectangle filled before the image (the drawing's shadow exists)
  SmoothingMode smoothing = SmoothingModeHighQuality;
  bool throughAttributes = false;  // the source drawn through a gamma
};

// The drawing RotateByAngle makes (turned about the canvas centre), with an
// extra scale and shear.
std::unique_ptr<Bitmap> Draw(const Case& c, const Bitmap& source, Graphics::TransformedImagePath path) {
  const int cw = c.w * 2 + 3, ch = c.h * 2 + 1;
  auto canvas = c.paintedTarget ? RandomBitmap(cw, ch, c.target, 5) : Bitmap::Create(cw, ch, c.target);
  Graphics::SetTransformedImagePath(path);
  {
    auto g = Graphics::FromImage(*canvas);
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    g->SetSmoothingMode(c.smoothing);
    if (c.filledFirst) g->FillRectangle(SolidBrush(0x80336699), RectF{1.5f, 2.25f, cw / 2.0f, ch / 3.0f});
    const float cx = cw / 2, cy = ch / 2;
    g->TranslateTransform(cx, cy, MatrixOrderPrepend);
    g->RotateTransform(c.degrees, MatrixOrderPrepend);
    g->ScaleTransform(c.scaleX, c.scaleY, MatrixOrderPrepend);
    if (c.turnAfter != 0) g->RotateTransform(c.turnAfter, MatrixOrderPrepend);
    g->TranslateTransform(-cx, -cy, MatrixOrderPrepend);
    const RectF dest{float((cw - c.w) / 2), float((ch - c.h) / 2), float(c.w), float(c.h)};
    const RectF src{0, 0, float(source.GetWidth()), float(source.GetHeight())};
    ImageAttributes gamma;
    gamma.SetGamma(0.7f);
    EXPECT_EQ(g->DrawImage(source, dest, src, c.throughAttributes ? &gamma : nullptr), Ok);
  }
  Graphics::SetTransformedImagePath(Graphics::TransformedImagePath::Own);
  return canvas;
}

TEST(TransformedImage, OwnPassGivesCairosBytes) {
  const PixelFormat rgb = PixelFormat24bppRGB, argb = PixelFormat32bppARGB, pargb = PixelFormat32bppPARGB,
                    xrgb = PixelFormat32bppRGB;
  const Case cases[] = {
      // RotateByAngle's own calls: every angle class, odd and tiny sizes.
      {rgb, rgb, 33, 20, 30, 1, 1, 0, false},
      {rgb, rgb, 33, 20, 45, 1, 1, 0, false},
      {rgb, rgb, 31, 21, 1, 1, 1, 0, false},
      {rgb, rgb, 31, 21, 89, 1, 1, 0, false},
      {rgb, rgb, 31, 21, 90, 1, 1, 0, false},
      {rgb, rgb, 31, 21, 180, 1, 1, 0, false},
      {rgb, rgb, 31, 21, 271, 1, 1, 0, false},
      {rgb, rgb, 31, 21, 359, 1, 1, 0, false},
      {rgb, rgb, 1, 1, 30, 1, 1, 0, false},
      {rgb, rgb, 2, 7, 137, 1, 1, 0, false},
      {argb, argb, 17, 9, 30, 1, 1, 0, false},
      {pargb, pargb, 17, 9, 200, 1, 1, 0, false},
      {xrgb, xrgb, 17, 9, 75, 1, 1, 0, false},
      {PixelFormat48bppRGB, PixelFormat48bppRGB, 17, 9, 30, 1, 1, 0, false},
      {PixelFormat64bppARGB, PixelFormat64bppARGB, 17, 9, 30, 1, 1, 0, false},
      {PixelFormat16bppRGB555, PixelFormat16bppRGB555, 17, 9, 30, 1, 1, 0, false},
      // Other sources and targets, OVER what is there.
      {argb, rgb, 17, 9, 30, 1, 1, 0, true},
      {rgb, argb, 17, 9, 30, 1, 1, 0, true},
      {argb, pargb, 17, 9, 300, 1, 1, 0, true},
      {pargb, xrgb, 17, 9, 10, 1, 1, 0, true},
      // Scales that change the filter: enlarged, reduced, reduced past the
      // Catmull-Rom limit (box), and a shear.
      {rgb, rgb, 12, 8, 30, 3.5f, 2.0f, 0, false},
      {rgb, rgb, 40, 30, 30, 0.4f, 0.3f, 0, false},
      {rgb, rgb, 80, 40, 20, 0.05f, 0.5f, 0, false},
      {argb, argb, 20, 10, 20, 2.0f, 0.5f, -50, true},
      // Canvases of many bands and tiles, sources read through tiles of
      // their own format (indexed, 24 and 64 bits), reduced past the tiles'
      // limit, after other drawing, and without antialiasing.
      {rgb, rgb, 301, 157, 30, 1, 1, 0, false},
      {rgb, rgb, 1001, 601, 33, 1, 1, 0, false},
      {rgb, rgb, 157, 301, 317, 1, 1, 0, true},
      {PixelFormat8bppIndexed, rgb, 150, 97, 33, 1, 1, 0, false},
      {PixelFormat4bppIndexed, argb, 45, 31, 250, 1, 1, 0, true},
      {PixelFormat1bppIndexed, rgb, 33, 20, 30, 1, 1, 0, false},
      {PixelFormat64bppARGB, PixelFormat48bppRGB, 130, 70, 200, 1, 1, 0, true},
      {argb, rgb, 199, 101, 123, 0.3f, 0.4f, 0, true},
      {rgb, argb, 121, 83, 41, 1, 1, 0, true, true},
      {rgb, pargb, 121, 83, 41, 1, 1, 0, false, true},
      {rgb, rgb, 120, 80, 30, 1, 1, 0, false, false, SmoothingModeNone},
      {xrgb, rgb, 97, 65, 60, 1, 1, 0, false},
      {rgb, rgb, 97, 65, 60, 1, 1, 0, false, false, SmoothingModeHighQuality, true},
      {pargb, argb, 97, 65, 160, 1, 1, 0, true, false, SmoothingModeHighQuality, true},
  };
  for (const int threads : {1, 3}) {
    const ThreadBudgetScope budget(threads);
    for (const Case& c : cases) {
      auto source = RandomBitmap(c.w, c.h, c.source, 11);
      if (IsIndexedPixelFormat(c.source)) {  // a palette of its own, with translucent entries
        ColorPalette palette;
        palette.Entries.resize(size_t{1} << GetPixelFormatSize(c.source));
        for (size_t i = 0; i < palette.Entries.size(); ++i) palette.Entries[i] = 0x5A000000u + i * 0x01030507u;
        source->SetPalette(palette);
      }
      using Path = Graphics::TransformedImagePath;
      auto cairos = Draw(c, *source, Path::Cairo);
      for (const Path path : {Path::Own, Path::OwnWithoutVectors}) {
        auto ours = Draw(c, *source, path);
        const std::string what = std::string(PixelFormatName(c.source)) + " on " + PixelFormatName(c.target) + " " +
                                 std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.degrees) +
                                 " threads " + std::to_string(threads) + (path == Path::Own ? "" : " without vectors");
        ASSERT_EQ(ours->GetWidth(), cairos->GetWidth());
        int differing = 0, first = -1;
        for (int y = 0; y < ours->GetHeight(); ++y)
          for (int x = 0; x < ours->GetWidth(); ++x)
            if (RawPixel(*ours, x, y) != RawPixel(*cairos, x, y)) {
              if (first < 0) first = y * ours->GetWidth() + x;
              ++differing;
            }
        EXPECT_EQ(differing, 0) << what << ", first at " << first % ours->GetWidth() << "," << first / ours->GetWidth();
      }
    }
  }
}

}  // namespace
}  // namespace vellumark
