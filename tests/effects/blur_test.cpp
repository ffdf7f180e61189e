// Blur family: box, Gaussian, motion, radial and zoom blurs and soft glow.
#include "effects/blur.h"

#include <gtest/gtest.h>

#include "support/effect_fixtures.h"

namespace vellumark {
namespace {

TEST(BlurBox, UniformImageWithCopyEdgeIsUnchanged) {
  for (int bpp : {24, 32}) {
    auto r = UniformRaster(9, 7, bpp, {40, 90, 200, 255});
    CBlurBoxEffect effect(5, true);
    r->RunEffect(effect, nullptr);
    ExpectAllPixels(*r, {40, 90, 200, 255});
  }
}

// Value 3 without copy-edge: the margins are black, so edges keep 6/9 and
// corners 4/9 of the window; on 32 bits the colours stay and alpha fades.
TEST(BlurBox, BlackMarginsDarkenEdgesOrFadeAlpha) {
  const uint8_t c = 200;
  const int w = 5, h = 4;
  auto expected = [&](int x, int y, int full) {
    const int inside = (x == 0 || x == w - 1 ? 2 : 3) * (y == 0 || y == h - 1 ? 2 : 3);
    return uint8_t(full * inside / 9);
  };
  auto r24 = Applied(*UniformRaster(w, h, 24, {c, c, c, 255}), CBlurBoxEffect(3, false));
  auto r32 = Applied(*UniformRaster(w, h, 32, {c, c, c, 255}), CBlurBoxEffect(3, false));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = expected(x, y, c);
      EXPECT_EQ(RasterPixel(*r24, x, y), (Px{v, v, v, 255})) << x << "," << y;
      EXPECT_EQ(RasterPixel(*r32, x, y), (Px{c, c, c, expected(x, y, 255)})) << x << "," << y;
    }
  EXPECT_EQ(RasterPixel(*r24, 0, 0).b, 4 * c / 9);
  EXPECT_EQ(RasterPixel(*r32, 0, 0).a, 113);
  EXPECT_EQ(RasterPixel(*r32, 2, 0).a, 170);
}

// Brute-force window mean over clamped (or zero) neighbours, straight from
// the definition, with 64-bit sums.
Px ReferenceBox(const CRasterImage& src, int x, int y, int n, bool copyEdge) {
  const int m = n / 2, w = src.GetWidth(), h = src.GetHeight();
  const bool deep = src.GetBitCount() == 32;
  int64_t s = 0, sb = 0, sg = 0, sr = 0;
  for (int dy = 0; dy < n; ++dy)
    for (int dx = 0; dx < n; ++dx) {
      int sx = x - m + dx, sy = y - m + dy;
      Px p{0, 0, 0, 0};
      if (sx >= 0 && sy >= 0 && sx < w && sy < h) p = RasterPixel(src, sx, sy);
      else if (copyEdge) p = RasterPixel(src, std::clamp(sx, 0, w - 1), std::clamp(sy, 0, h - 1));
      const int a = deep ? p.a : 255;
      s += a, sb += p.b * a, sg += p.g * a, sr += p.r * a;
    }
  Px out{0, 0, 0, 255};
  if (s != 0) out = Px{uint8_t(sb / s), uint8_t(sg / s), uint8_t(sr / s), 255};
  if (deep) out.a = uint8_t(s / (int64_t(n) * n));
  return out;
}

TEST(BlurBox, MatchesWindowMeanDefinition) {
  struct Case { int n; bool copyEdge; int bpp; };
  for (Case c : {Case{2, true, 24}, Case{3, false, 24}, Case{4, true, 32}, Case{5, false, 32}, Case{8, true, 32},
                 Case{1, true, 24}}) {
    auto src = RandomRaster(13, 11, c.bpp, 7 + c.n);
    if (c.bpp == 32)  // some fully transparent and some opaque pixels
      for (int x = 0; x < 13; ++x) SetPixel(*src, x, 3, Px{1, 2, 3, uint8_t(x < 6 ? 0 : 255)});
    auto out = Applied(*src, CBlurBoxEffect(c.n, c.copyEdge));
    const int n = std::max(c.n, 2);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(RasterPixel(*out, x, y), ReferenceBox(*src, x, y, n, c.copyEdge))
            << "n " << c.n << " bpp " << c.bpp << " at " << x << "," << y;
  }
}

// Windows above 181 pixels overflow 32-bit sums of alpha-weighted channels.
TEST(BlurBox, LargeWindowsDoNotOverflow) {
  for (uint8_t alpha : {255, 128}) {
    auto out = Applied(*UniformRaster(3, 3, 32, {250, 251, 252, alpha}), CBlurBoxEffect(301, true));
    ExpectAllPixels(*out, {250, 251, 252, alpha});
  }
}

}  // namespace
}  // namespace vellumark
