// Tiles and displacement: Shift, TileReflection, Splash, Mosaic, Illusion and
// FractalTrace.
#include "effects/tiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "control/dispatch_binding.h"
#include "effects/random_seed.h"

namespace vellumark {

namespace {
// Truncates v toward zero and limits it to 0..n-1. A value that is not a
// number lands on 0, as a converted invalid integer would after limiting.
int ToIndex(double v, int n) {
  // Written as a negated comparison because any comparison with a not-a-number is false. Both
  // limits are tested before the cast, since converting a double beyond the int range is
  // undefined. For n = 100, 98.7 gives 98 and infinity gives 99.
  if (!(v > 0)) return 0;
  if (v >= n - 1) return n - 1;
  return static_cast<int>(v);
}

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

// ---- Shift ----

CShiftEffect::CShiftEffect(int maxOffset) : MaxOffset(std::max(maxOffset, 0)) {}

// Moves the whole row when it is called for the row's first pixel and does nothing to the row for
// the others.
void CShiftEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  // Drawn for each pixel, before the early return, so the generator advances even where nothing
  // moves. Skipping the draw for x != 0 would give later rows other offsets under the same seed.
  int d = RandomDraw() % (MaxOffset + 1);
  if (x != 0 || MaxOffset == 0 || d == 0) return;
  const int w = raster.GetWidth(), b = raster.GetBitCount() / 8;
  uint8_t* row = raster.GetRow(y);
  // Copies of the edge pixels, so that the fill loops below never copy a pixel onto itself.
  uint8_t first[4], last[4];
  std::memcpy(first, row, size_t(b));
  std::memcpy(last, row + size_t(w - 1) * b, size_t(b));
  // A second draw, made just for rows that move, picks the direction. To the right with w = 10 and
  // d = 3, pixels 0 to 6 move to 3 to 9 and 0 to 2 repeat the first pixel; the ranges overlap,
  // hence memmove.
  if (RandomDraw() & 1) {
    // An offset of w or more leaves no original pixel in place. Limiting d to w fills the whole
    // row with the edge pixel and keeps the fill inside it.
    if (d < w)
      std::memmove(row + size_t(d) * b, row, size_t(w - d) * b);
    else
      d = w;
    for (int i = 0; i < d; ++i) std::memcpy(row + size_t(i) * b, first, size_t(b));
  } else {
    if (d < w)
      std::memmove(row, row + size_t(d) * b, size_t(w - d) * b);
    else
      d = w;
    for (int i = w - 1; i >= w - d; --i) std::memcpy(row + size_t(i) * b, last, size_t(b));
  }
}

// ---- TileReflection ----

CTileReflectionEffect::CTileReflectionEffect(int angle, int squareSize, int curvature) {
  const double a = std::clamp(angle, -45, 45) * 0.017453292519943295;
  Sin = std::sin(a);
  Cos = std::cos(a);
  Frequency = 3.141592653589793 / std::clamp(squareSize, 2, 200);
  int c = std::clamp(curvature, -20, 20);
  // Zero would divide by zero in the sign term below.
  if (c == 0) c = 1;
  // The quotient is the sign, so the square keeps the direction of the bend: -5 gives -2.5 and 5
  // gives 2.5.
  Curvature = (std::abs(c) / c) * c * c * 0.1;
  for (int i = 0; i < kSamples; ++i) {
    // Spreads the samples over a unit square: v climbs in steps of 1/17 while u is the fractional
    // part of 4i/17, so no two samples share a row or column. The offsets are then rotated by the
    // tile angle.
    const double s = 4 * i * 0.058823529411764705;
    const double u = s - std::trunc(s), v = i * 0.058823529411764705;
    Offsets[i][0] = u * Cos + v * Sin;
    Offsets[i][1] = v * Cos - u * Sin;
  }
}

// The samples are displaced, so they must read the original image and not pixels already
// rewritten.
void CTileReflectionEffect::Prepare(CRasterImage& raster) { TakeSnapshot(raster); }

void CTileReflectionEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  const int w = raster.GetWidth(), h = raster.GetHeight(), b = raster.GetBitCount() / 8;
  const double cx = w * 0.5, cy = h * 0.5, dx = x - cx, dy = y - cy;
  int sum[4] = {0, 0, 0, 0};
  for (const auto& offset : Offsets) {
    const double px = dx + offset[0], py = dy - offset[1];
    // Turns the centred position into the tiles' axes, where each axis is bent by itself, and then
    // back. The tangent repeats once per tile: with size 20 and Curvature 10, rx = 5 gives
    // tan(pi/4) = 1 and moves to 15. Near rx = 10 it grows without a useful bound, and ToIndex
    // holds the sample at the image edge.
    const double rx = px * Cos + py * Sin, ry = py * Cos - px * Sin;
    const double tx = rx + Curvature * std::tan(rx * Frequency);
    const double ty = ry + Curvature * std::tan(ry * Frequency);
    const int sx = ToIndex(tx * Cos - ty * Sin + cx, w);
    const int sy = ToIndex(ty * Cos + tx * Sin + cy, h);
    const uint8_t* s = Snapshot->PixelAddress(sx, sy);
    for (int c = 0; c < b; ++c) sum[c] += s[c];
  }
  for (int c = 0; c < b; ++c) pixel[c] = ClampByte(sum[c] / kSamples);
}

// ---- Splash ----

CSplashEffect::CSplashEffect(int spread) : Spread(std::max(spread, 3)) {}

void CSplashEffect::Prepare(CRasterImage& raster) { TakeSnapshot(raster); }

void CSplashEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  // Spread 5 gives offsets -2 to 2, Spread 4 gives -2 to 1. The x draw comes before the y draw, an
  // order that a fixed seed depends on. Positions outside the image are limited to its edge.
  const int sx = x + RandomDraw() % Spread - Spread / 2;
  const int sy = y + RandomDraw() % Spread - Spread / 2;
  const int w = raster.GetWidth(), h = raster.GetHeight();
  const uint8_t* s = Snapshot->PixelAddress(std::clamp(sx, 0, w - 1), std::clamp(sy, 0, h - 1));
  std::memcpy(pixel, s, size_t(raster.GetBitCount() / 8));
}

// ---- Mosaic ----

CMosaicEffect::CMosaicEffect(int blockSize) : BlockSize(std::max(blockSize, 2)) {}

// ApplyToPixel steps four bytes per pixel and weights by the fourth, so other depths are refused.
bool CMosaicEffect::AcceptsImage(const CRasterImage& raster) {
  return raster.HasPixels() && raster.GetBitCount() == 32;
}

// No snapshot: when the driver reaches a block's top-left pixel, no pixel of
// the block has been written yet (rows are visited from the top, each from
// the left), so the block is read from the raster itself.
void CMosaicEffect::Prepare(CRasterImage& raster) {}

void CMosaicEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  const int c = BlockSize;
  if (x % c != 0 || y % c != 0) {
    // The block's top-left pixel was written earlier in the driver's order.
    std::memcpy(pixel, raster.PixelAddress(c * (x / c), c * (y / c)), 4);
    return;
  }
  // Blocks at the right and bottom edges are cut to the image, and n counts the pixels really
  // present: with width 10 and block size 4, the last block has two columns.
  const int right = std::min(x + c, raster.GetWidth()), bottom = std::min(y + c, raster.GetHeight());
  const double n = double(right - x) * (bottom - y);
  double blue = 0, green = 0, red = 0, alpha = 0;
  for (int sy = y; sy < bottom; ++sy) {
    const uint8_t* s = raster.PixelAddress(x, sy);
    for (int sx = x; sx < right; ++sx, s += 4) {
      // Weighting by alpha keeps transparent pixels from tinting the block. One opaque pixel with
      // blue 200 beside a fully transparent one gives blue 200 and alpha 127.
      blue += s[0] * s[3];
      green += s[1] * s[3];
      red += s[2] * s[3];
      alpha += s[3];
    }
  }
  pixel[3] = static_cast<uint8_t>(static_cast<int>(alpha / n));
  // A block with no alpha has no mean colour; the test avoids dividing zero by zero and yields
  // black.
  pixel[0] = alpha == 0 ? 0 : static_cast<uint8_t>(static_cast<int>(blue / alpha));
  pixel[1] = alpha == 0 ? 0 : static_cast<uint8_t>(static_cast<int>(green / alpha));
  pixel[2] = alpha == 0 ? 0 : static_cast<uint8_t>(static_cast<int>(red / alpha));
}

// ---- Illusion ----

CIllusionEffect::CIllusionEffect(int sectors) : Sectors(sectors) {}

void CIllusionEffect::Prepare(CRasterImage& raster) {
  TakeSnapshot(raster);
  const double w = raster.GetWidth(), h = raster.GetHeight();
  // Half the diagonal makes the distance in ApplyToPixel 0 at the centre and 1 at the corner. A
  // 300 x 400 image has HalfDiagonal 250 and Displacement 125.
  HalfDiagonal = std::sqrt(w * w + h * h) * 0.5;
  Displacement = std::trunc(HalfDiagonal * 0.5);
}

void CIllusionEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  const int w = raster.GetWidth(), h = raster.GetHeight(), b = raster.GetBitCount() / 8;
  const double nx = (x - w * 0.5) / HalfDiagonal, ny = (y - h * 0.5) / HalfDiagonal;
  const double dist = std::sqrt(nx * nx + ny * ny);
  // With 0 sectors the width is infinite and the angle not a number: every
  // pixel then blends with the top-left one (ToIndex).
  const double width = 3.141592653589793 / Sectors;
  // Numbers the sector, each 2 * width wide, and a is the angle of its middle. With 4 sectors, a
  // pixel at 1.0 radian falls in sector 0 and uses 45 degrees, so all pixels of one sector read
  // from the same direction.
  const double j = std::floor(std::atan2(ny, nx) * 0.5 / width);
  const double a = (2 * j + 1) * width;
  const int sx = ToIndex(std::trunc(x - std::cos(a) * Displacement), w);
  const int sy = ToIndex(std::trunc(y - std::sin(a) * Displacement), h);
  const uint8_t* s = Snapshot->PixelAddress(sx, sy);
  // dist is the blend weight: the centre keeps its own colour, while halfway out 100 and a source
  // of 200 give 150.
  for (int c = 0; c < b; ++c) pixel[c] = ClampByte(pixel[c] + static_cast<int>((s[c] - pixel[c]) * dist));
}

// ---- FractalTrace ----

CFractalTraceEffect::CFractalTraceEffect(int iterations) : Iterations(std::max(iterations, 1)) {}

// Places the image on the plane from -1 to 0.5 across and -1 to 1 down, iterates, and converts the
// end point back to pixels by the inverse scale. In a 300 x 200 image, pixel (200, 100) is c = 0,
// stays at 0 and maps to itself.
bool CFractalTraceEffect::MapToSource(int x, int y, double& sx, double& sy) {
  const double w = Snapshot->GetWidth(), h = Snapshot->GetHeight();
  const double gx = 1.5 / w, gy = 2.0 / h;
  const double cr = x * gx - 1, ci = y * gy - 1;
  double zr = cr, zi = ci;
  for (int i = 0; i < Iterations; ++i) {
    // The new real part waits in r because the imaginary part below still needs the old zr.
    const double r = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = r;
    // An orbit that left the finite numbers never comes back.
    if (!std::isfinite(zr) || !std::isfinite(zi)) break;
  }
  sx = (zr + 1) / gx;
  sy = (zi + 1) / gy;
  if (!std::isfinite(sx) || !std::isfinite(sy)) {
    sx = sy = -2.0;  // outside the source: white
    return true;
  }
  if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
    // fmod keeps the sign of its argument, so a negative remainder is moved up by one image size:
    // -50 in a width of 300 reads at 250.
    sx = std::fmod(sx, w);
    sy = std::fmod(sy, h);
    if (sx < 0) sx += w;
    if (sy < 0) sy += h;
  }
  return true;
}

// ---- Automation methods ----

void CVellumarkCtrl::Shift(int16_t Value) {
  CShiftEffect effect(Value);
  // Seeds once per call, ahead of the first draw in ApplyEffect, so a fixed seed repeats the same
  // picture.
  SeedRandomForCall();
  ApplyEffect(effect);
}

void CVellumarkCtrl::TileReflection(int16_t Angle, int16_t SquareSize, int16_t Curvature) {
  CTileReflectionEffect effect(Angle, SquareSize, Curvature);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Splash(int16_t Value) {
  CSplashEffect effect(Value);
  SeedRandomForCall();
  ApplyEffect(effect);
}

void CVellumarkCtrl::Mosaic(int16_t Value) {
  // Mosaic averages with alpha, so it widens 24-bit images to 32 bits too
  // (48-bit images arrive narrowed to 24).
  const PixelFormat format = CurrentImage ? CurrentImage->GetPixelFormat() : PixelFormatUndefined;
  // CMosaicEffect accepts nothing but 32-bit rasters, so these formats would be refused without
  // widening. With no current image the format is undefined and matches neither test.
  const bool widen = NeedsWidening() || format == PixelFormat24bppRGB || format == PixelFormat48bppRGB;
  CMosaicEffect effect(Value);
  ApplyEffect(effect, widen, 32);
}

void CVellumarkCtrl::Illusion(int16_t Value) {
  CIllusionEffect effect(Value);
  ApplyEffect(effect);
}

void CVellumarkCtrl::FractalTrace(int16_t Value) {
  CFractalTraceEffect effect(Value);
  ApplyEffect(effect);
}

void RegisterTilesMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Shift);
  VELLUMARK_BIND_METHOD(b, TileReflection);
  VELLUMARK_BIND_METHOD(b, Splash);
  VELLUMARK_BIND_METHOD(b, Mosaic);
  VELLUMARK_BIND_METHOD(b, Illusion);
  VELLUMARK_BIND_METHOD(b, FractalTrace);
}

}  // namespace vellumark
