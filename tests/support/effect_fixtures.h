// Raster builders and pixel checks for the pixel-effect tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "raster/image_effect.h"
#include "support/fixtures.h"

namespace vellumark {

// One pixel in byte order; alpha reads as 255 on 24-bit rasters.
struct Px {
  uint8_t b = 0, g = 0, r = 0, a = 255;
  friend bool operator==(const Px&, const Px&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Px& p) {
    return os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ", a " << int(p.a) << ")";
  }
};

inline Px RasterPixel(const CRasterImage& r, int x, int y) {
  const uint8_t* p = r.PixelAddress(x, y);
  return Px{p[0], p[1], p[2], r.GetBitCount() == 32 ? p[3] : uint8_t(255)};
}

inline void SetPixel(CRasterImage& r, int x, int y, Px v) {
  uint8_t* p = r.PixelAddress(x, y);
  p[0] = v.b, p[1] = v.g, p[2] = v.r;
  if (r.GetBitCount() == 32) p[3] = v.a;
}

inline std::unique_ptr<CRasterImage> BlankRaster(int w, int h, int bpp) {
  auto r = std::make_unique<CRasterImage>();
  RasterDescriptor d;
  d.header.biWidth = w;
  d.header.biHeight = h;
  d.header.biBitCount = static_cast<uint16_t>(bpp);
  EXPECT_TRUE(r->Create(d));
  return r;
}

inline std::unique_ptr<CRasterImage> UniformRaster(int w, int h, int bpp, Px v) {
  auto r = BlankRaster(w, h, bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(*r, x, y, v);
  return r;
}

// 256 x 1: pixel i has every colour channel at level i and alpha 255 - i.
inline std::unique_ptr<CRasterImage> LevelRamp(int bpp) {
  auto r = BlankRaster(256, 1, bpp);
  for (int i = 0; i < 256; ++i) SetPixel(*r, i, 0, Px{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(255 - i)});
  return r;
}

inline std::unique_ptr<CRasterImage> RandomRaster(int w, int h, int bpp, unsigned seed) {
  auto r = BlankRaster(w, h, bpp);
  std::mt19937 gen(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = r->GetRow(y);
    for (int i = 0; i < w * bpp / 8; ++i) p[i] = static_cast<uint8_t>(gen());
  }
  return r;
}

inline std::unique_ptr<CRasterImage> CopyOf(const CRasterImage& r) {
  auto c = std::make_unique<CRasterImage>();
  c->CopyFrom(r);
  return c;
}

// Runs `effect` on a copy of `r` and answers the copy.
inline std::unique_ptr<CRasterImage> Applied(const CRasterImage& r, CImageEffect&& effect) {
  auto c = CopyOf(r);
  c->RunEffect(effect, nullptr);
  return c;
}

inline void ExpectAllPixels(const CRasterImage& r, Px v) {
  for (int y = 0; y < r.GetHeight(); ++y)
    for (int x = 0; x < r.GetWidth(); ++x) ASSERT_EQ(RasterPixel(r, x, y), v) << "at " << x << ", " << y;
}

inline void ExpectSamePixels(const CRasterImage& a, const CRasterImage& b) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  ASSERT_EQ(a.GetBitCount(), b.GetBitCount());
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      ASSERT_EQ(RasterPixel(a, x, y), RasterPixel(b, x, y)) << "at " << x << ", " << y;
}

inline void ExpectSameAlpha(const CRasterImage& a, const CRasterImage& b) {
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      ASSERT_EQ(RasterPixel(a, x, y).a, RasterPixel(b, x, y).a) << "at " << x << ", " << y;
}

// ---- Through the control ----

inline Variant S(int v) { return Variant::Short(static_cast<int16_t>(v)); }
inline Variant B(bool v) { return Variant::Bool(v); }

// What one automation call did to the control: whether it replaced the
// current image and whether it asked for a repaint.
struct CallOutcome {
  bool replaced = false;
  bool repainted = false;
};

inline CallOutcome Observe(CVellumarkCtrl& ctrl, const std::string& name, std::vector<Variant> args) {
  const Bitmap* before = ctrl.Image();
  const DispatchTable& table = CVellumarkCtrl::Dispatch();
  Variant result;
  EXPECT_EQ(table.Invoke(&ctrl, table.GetIDOfName(name), DISPATCH_METHOD, args, &result), S_OK) << name;
  CallOutcome out{ctrl.Image() != before, ctrl.GetWindow()->NeedsPaint()};
  ctrl.GetWindow()->Update();
  return out;
}

// A control showing a 12 x 8 copy of the gradient fixture in `format`.
inline std::unique_ptr<CVellumarkCtrl> ControlWithGradient(PixelFormat format = PixelFormat24bppRGB) {
  auto ctrl = MakeControl(100, 100);
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(12, 8, format, GradientPixel));
  return ctrl;
}

}  // namespace vellumark
