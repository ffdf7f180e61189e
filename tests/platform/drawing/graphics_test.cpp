// Graphics on bitmaps: refused formats, fills, hatches, regions, pens,
// transforms and image drawing.
#include "platform/drawing/graphics.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/imaging/pixel_convert.h"
#include "support/platform_fixtures.h"

namespace vellumark {
namespace {

// Pixel (x, y) of any bitmap as straight ARGB.
ARGB Argb(const Bitmap& b, int x, int y) {
  // Cloning one pixel in the bitmap's own format moves it to the start of a row, so ConvertRow can
  // read it even where several pixels share a byte. The palette has to come from the full bitmap
  // for indexed formats.
  auto one = b.Clone(Rect{x, y, 1, 1}, PixelFormatUndefined);
  ColorPalette palette;
  b.GetPalette(palette);
  uint8_t p[4];
  ConvertRow(b.GetPixelFormat(), one->Row(0), PixelFormat32bppARGB, p, 1, palette);
  return MakeARGB(p[3], p[2], p[1], p[0]);
}

// The Graphics is destroyed before the caller sees the bitmap. The tests here read pixels only
// after the Graphics that drew them has been flushed or destroyed, and new tests should keep to
// that order.
std::unique_ptr<Bitmap> Filled(int w, int h, PixelFormat f, ARGB c) {
  auto b = Bitmap::Create(w, h, f);
  auto g = Graphics::FromImage(*b);
  g->Clear(c);
  return b;
}

constexpr ARGB kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

TEST(Graphics, RefusesTheFormatsItCannotDrawOn) {
  for (PixelFormat f : AllPixelFormats()) {
    auto b = Bitmap::Create(4, 4, f);
    auto g = Graphics::FromImage(*b);
    // A refused format still yields an object; the refusal shows in its status and in each drawing
    // call, so callers must check the status and not the pointer.
    ASSERT_NE(g, nullptr);
    const bool drawable = !IsIndexedPixelFormat(f) && f != PixelFormat16bppARGB1555 && f != PixelFormat16bppGrayScale;
    EXPECT_EQ(Graphics::CanDrawOn(f), drawable) << PixelFormatName(f);
    EXPECT_EQ(g->GetLastStatus(), drawable ? Ok : OutOfMemory) << PixelFormatName(f);
    EXPECT_EQ(g->FillRectangle(SolidBrush(kRed), RectF{0, 0, 4, 4}) == Ok, drawable);
  }
  auto invalid = Bitmap::Invalid();
  EXPECT_NE(Graphics::FromImage(*invalid)->GetLastStatus(), Ok);
}

TEST(Graphics, SidesBeyondCairosLimitAreRefused) {
  // 32767 pixels a side is the most Cairo draws on. A wider 24-bit bitmap is
  // refused at its first drawing (before its 32-bit shadow is made) and
  // keeps its pixels.
  auto b = Bitmap::Create(32768, 2, PixelFormat24bppRGB);
  auto g = Graphics::FromImage(*b);
  EXPECT_EQ(g->FillRectangle(SolidBrush(kRed), RectF{0, 0, 10, 2}), OutOfMemory);
  EXPECT_EQ(g->GetLastStatus(), OutOfMemory);
  // Releasing the Graphics first means that anything it might write back on destruction would show
  // in the next check.
  g.reset();
  EXPECT_EQ(RawPixel(*b, 0, 0), 0u);
  auto fits = Bitmap::Create(32767, 2, PixelFormat24bppRGB);
  // The temporary Graphics dies at the end of this statement, so the next line reads finished
  // pixels.
  EXPECT_EQ(Graphics::FromImage(*fits)->FillRectangle(SolidBrush(kRed), RectF{0, 0, 10, 2}), Ok);
  EXPECT_EQ(Argb(*fits, 0, 0), kRed);
}

// Drawing changes only the pixels it covers, in every drawable format; the
// others keep their stored bits exactly (also those an 8-bit copy would lose).
TEST(Graphics, FillRectangleInEveryDrawableFormat) {
  for (PixelFormat f : AllPixelFormats()) {
    if (!Graphics::CanDrawOn(f)) continue;
    auto b = RandomBitmap(10, 6, f, 21);
    // Drawing writes byte 3 of this format as 255, so random values there would show up as changes
    // in pixels the rectangle never touched.
    if (f == PixelFormat32bppRGB)
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) b->Row(y)[4 * x + 3] = 255;
    auto before = b->Clone();
    {
      auto g = Graphics::FromImage(*b);
      ASSERT_EQ(g->FillRectangle(SolidBrush(kBlue), RectF{2, 1, 5, 3}), Ok);
    }
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool in = x >= 2 && x < 7 && y >= 1 && y < 4;
        // Covered pixels are compared as colours, since each format stores blue in its own way,
        // and the others as raw bits, since a colour comparison at 8 bits could hide a change in a
        // deeper channel.
        if (in)
          EXPECT_EQ(Argb(*b, x, y), kBlue) << PixelFormatName(f) << " " << x << "," << y;
        else
          EXPECT_EQ(RawPixel(*b, x, y), RawPixel(*before, x, y)) << PixelFormatName(f) << " " << x << "," << y;
      }
  }
}

TEST(Graphics, ClearAndTranslucentColours) {
  auto rgb = Filled(3, 3, PixelFormat24bppRGB, 0x00FFFFFF);  // transparent clear on an opaque format: black
  EXPECT_EQ(Argb(*rgb, 1, 1), kBlack);
  auto argb = Filled(3, 3, PixelFormat32bppARGB, 0x80FF0000);
  EXPECT_EQ(Argb(*argb, 1, 1), 0x80FF0000u);
  auto xrgb = Filled(3, 3, PixelFormat32bppRGB, kWhite);
  {
    auto g = Graphics::FromImage(*xrgb);
    g->FillRectangle(SolidBrush(0x80000000), RectF{0, 0, 3, 3});
  }
  EXPECT_EQ(xrgb->Row(1)[3], 255);  // byte 3 of 32bppRGB is written 255
  // Black at alpha 128 over white leaves 255 * (1 - 128/255) = 127, give or take one for blending.
  EXPECT_NEAR(xrgb->Row(1)[0], 127, 1);
}

TEST(Graphics, HatchBrushesPaintTheirPatternOnTheDeviceGrid) {
  for (int style = 0; style < HatchStyleTotal; ++style) {
    // Neither side is a multiple of 8 and the two differ, so the pattern is cut off mid-tile and a
    // swap of x and y would show.
    auto b = Bitmap::Create(19, 17, PixelFormat32bppARGB);
    {
      auto g = Graphics::FromImage(*b);
      g->TranslateTransform(3, 5);  // the pattern stays on the device grid
      // The rectangle undoes the translation and covers the bitmap exactly from (0, 0); a pattern
      // that moved with the transform would be off by 3 columns and 5 rows.
      g->FillRectangle(HatchBrush(static_cast<HatchStyle>(style), kRed, kBlue), RectF{-3, -5, 19, 17});
    }
    // Each byte is one row of the 8x8 tile with its leftmost pixel in the top bit. At x = 10 the
    // column is 2 and the mask 0x80 >> 2 = 0x20.
    const auto pattern = HatchPattern(static_cast<HatchStyle>(style));
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 19; ++x)
        ASSERT_EQ(Argb(*b, x, y), (pattern[y % 8] & (0x80 >> (x % 8))) ? kRed : kBlue)
            << "style " << style << " at " << x << "," << y;
  }
}

TEST(Graphics, HatchPatternsAreDistinctAndPercentStylesHaveTheirDensity) {
  std::set<std::array<uint8_t, 8>> seen;
  // Styles are numbered from 0 without gaps up to HatchStyleTotal, so two equal patterns would
  // leave the set smaller than that total.
  for (int style = 0; style < HatchStyleTotal; ++style) seen.insert(HatchPattern(static_cast<HatchStyle>(style)));
  EXPECT_EQ(seen.size(), size_t(HatchStyleTotal));
  EXPECT_EQ(HatchPattern(HatchStyleHorizontal), (std::array<uint8_t, 8>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(HatchPattern(HatchStyle50Percent),
            (std::array<uint8_t, 8>{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
  const std::pair<HatchStyle, int> percents[] = {
      {HatchStyle05Percent, 5},  {HatchStyle10Percent, 10}, {HatchStyle20Percent, 20}, {HatchStyle25Percent, 25},
      {HatchStyle30Percent, 30}, {HatchStyle40Percent, 40}, {HatchStyle50Percent, 50}, {HatchStyle60Percent, 60},
      {HatchStyle70Percent, 70}, {HatchStyle75Percent, 75}, {HatchStyle80Percent, 80}, {HatchStyle90Percent, 90}};
  for (auto [style, percent] : percents) {
    int dots = 0;
    for (uint8_t row : HatchPattern(style)) dots += __builtin_popcount(row);
    // One dot of the 64 is 1.5625 percent, so the tolerance allows about one dot of error. For 5
    // percent, 3 dots give 4.69 and pass.
    EXPECT_NEAR(dots * 100.0 / 64, percent, 1.6) << percent;
  }
}

// The painted background: a closed curve through the client corners,
// exclusive-or the image rectangle, covers everything but that rectangle.
TEST(Graphics, RegionXorOfClosedCurveAndRectangle) {
  auto b = Filled(30, 20, PixelFormat32bppRGB, kWhite);
  GraphicsPath outline;
  // The curve passes through the corners and bulges beyond the edges between them, so the whole
  // bitmap lies inside it. The rectangle is inside as well, and exclusive-or therefore cuts it
  // out.
  outline.AddClosedCurve({{0, 0}, {30, 0}, {30, 20}, {0, 20}});
  Region region(outline);
  region.Xor(RectF{5, 4, 10, 6});
  {
    auto g = Graphics::FromImage(*b);
    ASSERT_EQ(g->FillRegion(SolidBrush(kRed), region), Ok);
  }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool image = x >= 5 && x < 15 && y >= 4 && y < 10;
      ASSERT_EQ(Argb(*b, x, y), image ? kWhite : kRed) << x << "," << y;
    }
}

TEST(Graphics, RegionOperations) {
  // Each row pairs a Region method with the same operation on two booleans, so the expected
  // picture is computed pixel by pixel without using Region.
  struct Case {
    const char* name;
    void (Region::*combine)(const RectF&);
    bool (*inside)(bool a, bool b);
  } cases[] = {
      {"union", &Region::Union, [](bool a, bool b) { return a || b; }},
      {"intersect", &Region::Intersect, [](bool a, bool b) { return a && b; }},
      {"exclude", &Region::Exclude, [](bool a, bool b) { return a && !b; }},
      {"xor", &Region::Xor, [](bool a, bool b) { return a != b; }},
  };
  for (const Case& c : cases) {
    Region region(RectF{0, 0, 6, 6});
    (region.*c.combine)(RectF{3, 3, 6, 6});
    auto b = Filled(10, 10, PixelFormat32bppARGB, kWhite);
    {
      auto g = Graphics::FromImage(*b);
      g->FillRegion(SolidBrush(kRed), region);
    }
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        // The first square covers 0..5 and the second 3..8 on both axes. Pixel (4, 4) is in both,
        // so it is red for union and intersect and white for exclude and xor. Row and column 9 are
        // outside both squares and stay white in all four cases.
        const bool in = c.inside(x < 6 && y < 6, x >= 3 && y >= 3 && x < 9 && y < 9);
        ASSERT_EQ(Argb(*b, x, y), in ? kRed : kWhite) << c.name << " " << x << "," << y;
      }
  }
  // The infinite region fills everything; excluding a rectangle leaves it out.
  Region all;
  all.Exclude(RectF{1, 1, 2, 2});
  auto b = Filled(4, 4, PixelFormat32bppARGB, kWhite);
  // A Region built without arguments is infinite, so the fill reaches the bitmap's edges with no
  // rectangle to bound it.
  Graphics::FromImage(*b)->FillRegion(SolidBrush(kRed), all);
  EXPECT_EQ(Argb(*b, 0, 0), kRed);
  EXPECT_EQ(Argb(*b, 1, 2), kWhite);
}

TEST(Graphics, InsetPenLiesInsideTheRectangle) {
  for (float width : {1.0f, 3.0f}) {
    auto b = Filled(20, 20, PixelFormat24bppRGB, kWhite);
    {
      auto g = Graphics::FromImage(*b);
      Pen pen(kRed, width);
      pen.SetAlignment(PenAlignmentInset);
      ASSERT_EQ(g->DrawRectangle(pen, RectF{2, 3, 12, 10}), Ok);
    }
    const int w = static_cast<int>(width);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool inRect = x >= 2 && x < 14 && y >= 3 && y < 13;
        // The frame is what remains between the two rectangles. At width 3 the outer one spans
        // columns 2..13 and rows 3..12, and the inner one columns 5..10 and rows 6..9.
        const bool inInner = x >= 2 + w && x < 14 - w && y >= 3 + w && y < 13 - w;
        ASSERT_EQ(Argb(*b, x, y), inRect && !inInner ? kRed : kWhite) << width << " at " << x << "," << y;
      }
  }
}

TEST(Graphics, CentredOnePixelLinesCoverTheirPixels) {
  auto b = Filled(10, 10, PixelFormat32bppARGB, kWhite);
  {
    auto g = Graphics::FromImage(*b);
    g->DrawLine(Pen(kRed, 1), PointF{1, 5}, PointF{8, 5});
    g->DrawRectangle(Pen(kBlue, 1), RectF{0, 0, 9, 3});
  }
  // The line runs from x = 1 to x = 8, and the loop stops at 7, so how the end pixel is covered is
  // left open.
  for (int x = 1; x < 8; ++x) EXPECT_EQ(Argb(*b, x, 5), kRed) << x;
  // The rows above and below stay pure white: a one-pixel line at y = 5 fills row 5 and is not
  // spread over two rows at half strength.
  EXPECT_EQ(Argb(*b, 4, 4), kWhite);
  EXPECT_EQ(Argb(*b, 4, 6), kWhite);
  EXPECT_EQ(Argb(*b, 9, 3), kBlue);  // the rectangle's outline spans 0..9 and 0..3
  EXPECT_EQ(Argb(*b, 0, 0), kBlue);
  EXPECT_EQ(Argb(*b, 4, 1), kWhite);
}

TEST(Graphics, WorldTransforms) {
  auto b = Filled(10, 10, PixelFormat32bppARGB, kWhite);
  auto g = Graphics::FromImage(*b);
  // Rotate about (5, 5): translate, rotate, translate back, each prepended.
  g->TranslateTransform(5, 5);
  g->RotateTransform(90);
  g->TranslateTransform(-5, -5);
  const auto t = g->GetTransform();
  // Points map as x' = t[0]x + t[2]y + t[4] and y' = t[1]x + t[3]y + t[5], so this matrix sends
  // (x, y) to (10 - y, x) and keeps (5, 5) in place.
  EXPECT_NEAR(t[0], 0, 1e-6);
  EXPECT_NEAR(t[1], 1, 1e-6);
  EXPECT_NEAR(t[2], -1, 1e-6);
  EXPECT_NEAR(t[4], 10, 1e-5);
  EXPECT_NEAR(t[5], 0, 1e-5);
  // A bar along the top turns clockwise into a bar along the right edge.
  g->FillRectangle(SolidBrush(kRed), RectF{0, 0, 10, 2});
  g->Flush();
  // The bar's rows 0..1 become columns 8..9 over the full height.
  EXPECT_EQ(Argb(*b, 9, 0), kRed);
  EXPECT_EQ(Argb(*b, 8, 9), kRed);
  EXPECT_EQ(Argb(*b, 0, 0), kWhite);
  // Append acts after the existing transform.
  g->ResetTransform();
  g->ScaleTransform(2, 2);
  g->TranslateTransform(1, 0, MatrixOrderAppend);
  // The appended offset is not scaled and stays 1; a prepended one would be doubled to 2.
  EXPECT_EQ(g->GetTransform(), (std::array<float, 6>{2, 0, 0, 2, 1, 0}));
  EXPECT_EQ(g->ScaleTransform(0, 1), InvalidParameter);  // no inverse
}

TEST(Graphics, ClosedCurveUsesCardinalControlPoints) {
  GraphicsPath path;
  const std::vector<PointF> p = {{0, 0}, {30, 0}, {30, 20}, {0, 20}};
  // The neighbours wrap around, so the point before the first is the last. With t = 0.5 the factor
  // is 1/6, and the first control point is (30 - 0, 0 - 20) / 6 = (5, -3.33).
  path.AddClosedCurve(p, 0.5f);
  const auto& s = path.Segments();
  ASSERT_EQ(s.size(), 6u);  // move, four curves, close
  EXPECT_EQ(s[0].kind, GraphicsPath::SegmentKind::MoveTo);
  // c1 = p0 + t/3 (p1 - p3), c2 = p1 - t/3 (p2 - p0)
  EXPECT_FLOAT_EQ(s[1].p[0].X, 5);
  EXPECT_FLOAT_EQ(s[1].p[0].Y, -20.0f / 6);
  EXPECT_FLOAT_EQ(s[1].p[1].X, 25);
  EXPECT_FLOAT_EQ(s[1].p[1].Y, -20.0f / 6);
  EXPECT_FLOAT_EQ(s[1].p[2].X, 30);
  EXPECT_EQ(s[5].kind, GraphicsPath::SegmentKind::Close);
}

TEST(Graphics, EllipsesAndPolygons) {
  auto b = Filled(20, 20, PixelFormat24bppRGB, kWhite);
  {
    auto g = Graphics::FromImage(*b);
    g->FillEllipse(SolidBrush(kRed), RectF{0, 0, 20, 20});
    // The triangle is painted after the ellipse and covers pixels with x + y below 4. Pixel (0, 0)
    // is outside the ellipse, so its blue comes from the triangle alone.
    g->FillPolygon(SolidBrush(kBlue), {{0, 0}, {4, 0}, {0, 4}});
  }
  EXPECT_EQ(Argb(*b, 10, 10), kRed);
  EXPECT_EQ(Argb(*b, 19, 19), kWhite);
  EXPECT_EQ(Argb(*b, 0, 0), kBlue);
  // The pixel's farthest corner is 9.9 from the centre, just under the radius of 10, so it is red
  // without any edge blending.
  EXPECT_EQ(Argb(*b, 3, 3), kRed);  // outside the triangle, inside the ellipse
}

TEST(Graphics, DrawImageOneToOneIsExact) {
  for (PixelFormat f : AllPixelFormats()) {
    auto src = RandomBitmap(7, 5, f, 33);
    auto dst = Filled(9, 7, PixelFormat32bppARGB, 0);
    {
      auto g = Graphics::FromImage(*dst);
      // Source copy replaces the destination pixels, so the alpha of translucent source pixels
      // arrives as it is and is not blended.
      g->SetCompositingMode(CompositingModeSourceCopy);
      ASSERT_EQ(g->DrawImage(*src, RectF{1, 2, 7, 5}, RectF{0, 0, 7, 5}), Ok);
    }
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const ARGB want = Argb(*src, x, y), got = Argb(*dst, x + 1, y + 2);
        // Opaque pixels must match in full. For fully transparent ones the mask keeps just the
        // alpha, because their colour has no visible meaning, and for translucent ones the branch
        // below likewise checks only alpha.
        if ((want >> 24) == 255 || (want >> 24) == 0)
          ASSERT_EQ(got & ((want >> 24) ? 0xFFFFFFFFu : 0xFF000000u), want & ((want >> 24) ? 0xFFFFFFFFu : 0xFF000000u))
              << PixelFormatName(f) << " " << x << "," << y;
        else
          ASSERT_NEAR(int(got >> 24), int(want >> 24), 0) << PixelFormatName(f);
      }
    EXPECT_EQ(Argb(*dst, 0, 0), 0u);
  }
}

TEST(Graphics, DrawImageScalesWithEveryInterpolationMode) {
  auto src = Filled(40, 30, PixelFormat24bppRGB, 0xFF336699);
  for (InterpolationMode mode : {InterpolationModeNearestNeighbor, InterpolationModeBilinear,
                                 InterpolationModeHighQualityBilinear, InterpolationModeHighQualityBicubic}) {
    auto dst = Filled(30, 30, PixelFormat24bppRGB, kWhite);
    {
      auto g = Graphics::FromImage(*dst);
      g->SetInterpolationMode(mode);
      // The scale is uneven, 40 to 17 across and 30 to 11 down, so the filters sample between
      // source pixels and would read past the image at its borders.
      ASSERT_EQ(g->DrawImage(*src, RectF{5, 5, 17, 11}, RectF{0, 0, 40, 30}), Ok);
    }
    // A uniform image stays uniform to its edges (which do not fade) and
    // covers exactly the destination.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        const bool in = x >= 5 && x < 22 && y >= 5 && y < 16;
        ASSERT_EQ(Argb(*dst, x, y), in ? 0xFF336699u : kWhite) << mode << " at " << x << "," << y;
      }
  }
  // Nearest neighbour doubling makes 2x2 blocks; a source rectangle picks its part.
  auto pattern = RandomBitmap(4, 4, PixelFormat24bppRGB, 8);
  auto big = Bitmap::Create(8, 8, PixelFormat24bppRGB);
  {
    auto g = Graphics::FromImage(*big);
    g->SetInterpolationMode(InterpolationModeNearestNeighbor);
    // The source rectangle holds 2x2 pixels, so each one fills a 4x4 block here. Destination x = 5
    // reads source column 1 + 5 / 4 = 2.
    g->DrawImage(*pattern, RectF{0, 0, 8, 8}, RectF{1, 1, 2, 2});
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Argb(*big, x, y), Argb(*pattern, 1 + x / 4, 1 + y / 4)) << x << "," << y;
}

TEST(Graphics, DrawImageRotatedByQuarterTurnMovesPixelsExactly) {
  auto src = RandomBitmap(4, 2, PixelFormat24bppRGB, 12);
  auto dst = Filled(2, 4, PixelFormat24bppRGB, kWhite);
  {
    auto g = Graphics::FromImage(*dst);
    g->SetInterpolationMode(InterpolationModeNearestNeighbor);
    // Both calls prepend, so points are rotated first and then moved. (x, y) goes to (2 - y, x),
    // which puts the 4x2 image exactly on the 2x4 bitmap; without the move it would land left of
    // the edge.
    g->TranslateTransform(2, 0);
    g->RotateTransform(90);
    g->DrawImage(*src, RectF{0, 0, 4, 2}, RectF{0, 0, 4, 2});
  }
  auto expected = src->Clone();
  // RotateFlip provides the expected pixels without going through Graphics.
  expected->RotateFlip(Rotate90FlipNone);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Argb(*dst, x, y), Argb(*expected, x, y)) << x << "," << y;
}

TEST(Graphics, DrawImageThroughAttributesInvertsExactly) {
  ColorMatrix invert{};
  // Each colour channel becomes 1 - v: the diagonal negates it and row 4 adds the constant 1. A
  // value of 200 gives 255 - 200 = 55, and alpha passes through unchanged.
  invert.m[0][0] = invert.m[1][1] = invert.m[2][2] = -1;
  invert.m[3][3] = invert.m[4][4] = 1;
  invert.m[4][0] = invert.m[4][1] = invert.m[4][2] = 1;
  ImageAttributes attributes;
  attributes.SetColorMatrix(invert, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
  auto image = RandomBitmap(16, 16, PixelFormat24bppRGB, 40);
  auto original = image->Clone();
  for (int pass = 0; pass < 2; ++pass) {
    // Drawing reads from a copy because the destination is the same image, and a pixel already
    // inverted must not serve as source again.
    auto source = image->Clone();
    auto g = Graphics::FromImage(*image);
    g->DrawImage(*source, RectF{0, 0, 16, 16}, RectF{0, 0, 16, 16}, &attributes);
    g->Flush();
    if (pass == 0) {
      // Inverting a byte is the same as flipping its bits. Without this check a draw that changed
      // nothing would pass the test, since two passes end where they began.
      EXPECT_EQ(Argb(*image, 3, 4), (Argb(*original, 3, 4) ^ 0x00FFFFFF));
    }
  }
  // The second inversion must restore the stored bits of every pixel, so a rounding error of a
  // single level in either pass fails here.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(RawPixel(*image, x, y), RawPixel(*original, x, y));
}

TEST(Graphics, DrawingAZoomedImageResamplesOnlyTheVisiblePart) {
  // A 4x4 checkerboard of 1-pixel cells, zoomed 100 times: the visible
  // 50x50 window shows one cell's colour in its middle.
  auto src = Bitmap::Create(4, 4, PixelFormat24bppRGB);
  // Cells where x + y is odd become white; the rest keep the zero bytes of the new bitmap and are
  // black.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      if ((x + y) % 2) std::memset(src->Row(y) + 3 * x, 255, 3);
  auto dst = Bitmap::Create(50, 50, PixelFormat32bppRGB);
  auto g = Graphics::FromImage(*dst);
  g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
  // The window shows source columns 1.25 to 1.75 and rows 0.25 to 0.75, a part of the single cell
  // (1, 0).
  ASSERT_EQ(g->DrawImage(*src, RectF{-125, -25, 400, 400}, RectF{0, 0, 4, 4}), Ok);
  g->Flush();
  EXPECT_NEAR(dst->Row(25)[4 * 25], 255, 2);  // source (1.505, 0.505): the middle of white cell (1, 0)
  // The centre of this pixel is at source row (0.5 + 25) / 100 = 0.255, so the wider tolerance
  // leaves room for what the bicubic filter does away from the cell's middle.
  EXPECT_NEAR(dst->Row(0)[4 * 25], 255, 30);  // near its top edge
}

}  // namespace
}  // namespace vellumark
