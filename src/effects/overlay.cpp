// Rendered overlays: Blind, Grid3D, InnerBevel, LensFlare, Halftone and
// Video.
#include "effects/overlay.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "control/dispatch_binding.h"
#include "effects/blur.h"

namespace vellumark {

namespace {
uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

// ---- Blind ----

CBlindEffect::CBlindEffect(int orientation, int width, int opacity, uint8_t red, uint8_t green, uint8_t blue)
    : Orientation(orientation), Width(width), Opacity(opacity), Colour{blue, green, red} {}

// Writes the limited value back to Width, so it has to run before ApplyToPixel, which divides by
// Width - 1 and takes remainders by Width. The lower limit comes second and therefore wins: on a 1
// x 1 image Width becomes 1 and then 2.
void CBlindEffect::Prepare(CRasterImage& raster) {
  const int longest = std::max(raster.GetWidth(), raster.GetHeight());
  if (Width > longest) Width = longest;
  if (Width <= 2) Width = 2;
}

void CBlindEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  // v is the line within the stripe, 0 to Width - 1. Columns count for orientation 1, rows
  // otherwise.
  const int v = (Orientation == 1 ? x : y) % Width;
  // The constant is the double just above 2.55, so that opacity 100 reaches
  // exactly 255 on a stripe's last line.
  const double scaled = Opacity * 2.5500000000000003 / (Width - 1) * v;
  // Truncated blend weight out of 255. With Opacity 50 and Width 5 the five lines get 0, 31, 63,
  // 95 and 127, so a stripe starts from the untouched image and ends at half colour.
  const int a = std::clamp(static_cast<int>(scaled), 0, 255);
  if (a == 0) return;
  // The difference may be negative, and the division truncates toward zero, so a channel stops
  // short of the colour rather than passing it: 200 towards 0 with a = 127 gives 200 - 99 = 101.
  for (int c = 0; c < 3; ++c)
    pixel[c] = a == 255 ? Colour[c] : static_cast<uint8_t>(pixel[c] + (Colour[c] - pixel[c]) * a / 255);
}

// ---- Grid3D ----

CGrid3DEffect::CGrid3DEffect(int cellSize, int depth) : CellSize(std::max(cellSize, 1)), Depth(depth) {}

namespace {
// The relief offset of (x, y) for cells of size s and depth d. Remainders are
// as in C: (y - 1) % s is -1 on row 0.
int GridOffset(int x, int y, int s, int d) {
  // Columns and rows whose remainder is 0 or s - 1 are the gap between cells and get no relief.
  // For s = 8 the relief runs along remainders 1 and 6, spanning 1 to 6. For s = 1 or 2 nothing
  // counts as inside, so the image stays unchanged.
  const bool insideX = x % s != 0 && (x + 1) % s != 0;
  const bool insideY = y % s != 0 && (y + 1) % s != 0;
  // The order settles the corners: at remainders (1, 1) both the top and the left test hold, and
  // the top edge's -d is returned.
  if ((y - 1) % s == 0 && insideX) return -d;  // top edge of a cell
  if ((y + 2) % s == 0 && insideX) return d;   // bottom edge
  if ((x - 1) % s == 0 && insideY) return d;   // left edge
  if ((x + 2) % s == 0 && insideY) return -d;  // right edge
  return 0;
}
}  // namespace

void CGrid3DEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  const int offset = GridOffset(x, y, CellSize, Depth);
  if (offset == 0) return;
  // The sum is formed in int and saturates, so 250 + 20 becomes 255 instead of wrapping to 14.
  for (int c = 0; c < 3; ++c) pixel[c] = ClampByte(pixel[c] + offset);
}

// ---- InnerBevel ----

CMaskScaleEffect::CMaskScaleEffect(const CRasterImage& mask) : Mask(mask) {}

// Reads the mask at the same coordinates, so the mask must cover the raster, and it must outlive
// this effect because it is held by reference. Factor 100 leaves a channel as it is, 40 turns 200
// into 80, and 160 turns 200 into 320, which is limited to 255.
void CMaskScaleEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  const int factor = Mask.PixelAddress(x, y)[3];
  for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(std::min(pixel[c] * factor / 100, 255));
}

namespace {
// The brightness factor in per cent of (x, y) for a bevel of width b. The
// diagonals split the corners: top-left light, bottom-right dark.
uint8_t BevelFactor(int x, int y, int w, int h, int b) {
  // The tests run in order and the first match wins. With w = h = 100 and b = 10, (2, 50) is in
  // the left band, but (2, 99) fails y < h - x there and falls through to the dark bottom band.
  // The strict x < y and y < x leave pixels of the main diagonal out of both light bands.
  if (x < b && x < y && y < h - x) return 160;             // left band
  if (y < b && y < x && x < w - y) return 160;             // top band
  if (x > w - b && w - x < y && y < h - w + x) return 40;  // right band
  if (y > h - b) return 40;                                // bottom band
  return 100;
}
}  // namespace

CInnerBevelEffect::CInnerBevelEffect(int width, int smoothing) : Width(std::max(width, 1)), Smoothing(smoothing) {}

// Works in three steps: fill a mask with brightness factors, blur it so that the bands fade into
// each other, then scale the raster by it. The raster is not written before the last step, so a
// failed mask or a cancelled blur leaves it unchanged. The progress sink may be null.
void CInnerBevelEffect::ApplyToImage(CRasterImage& raster, ProgressSink* progress) {
  const int w = raster.GetWidth(), h = raster.GetHeight(), b = Width;
  CRasterImage mask;
  RasterDescriptor d;
  d.header.biWidth = w;
  d.header.biHeight = h;
  d.header.biBitCount = 32;
  if (!mask.Create(d)) return;
  // Brightness in per cent in the fourth byte.
  for (int y = 0; y < h; ++y) {
    uint8_t* m = mask.GetRow(y) + 3;
    for (int x = 0; x < w; ++x, m += 4) *m = BevelFactor(x, y, w, h, b);
  }
  // A smoothing value below 2, zero and negative ones included, is raised to 2, so the band edges
  // are softened in any case.
  CBlurBoxEffect blur(std::max(Smoothing, 2), true);
  StageProgress smoothing(progress, 0, 2), scaling(progress, 1, 2);
  if (!mask.RunEffect(blur, smoothing.Sink()) || (progress && progress->Cancelled())) return;
  // Holds a reference to the local mask, which is why the scaling must finish before this method
  // returns.
  CMaskScaleEffect scale(mask);
  raster.RunEffect(scale, scaling.Sink());
}

// ---- LensFlare ----

namespace {
// Sizes and positions are relative, so one table serves any image; Prepare turns each row into a
// FlareElement in pixels.
struct FlareElementSpec {
  int Kind;
  double RadiusPerWidth;
  double Position;       // along the line flare -> centre -> mirror point: -1, 0, 1
  int Red, Green, Blue;  // n meaning n / 255
};

constexpr FlareElementSpec kFlareElements[CLensFlareEffect::kElements] = {
    {1, 0.027, 0.6699, 0, 14, 113}, {1, 0.01, 0.2692, 90, 181, 142}, {1, 0.005, -0.0112, 56, 140, 106},
    {2, 0.031, 0.649, 9, 29, 19},   {2, 0.015, 0.4696, 24, 14, 0},   {2, 0.037, 0.4087, 24, 14, 0},
    {2, 0.022, -0.2003, 42, 19, 0}, {2, 0.025, -0.4103, 0, 9, 17},   {2, 0.058, -0.4503, 0, 4, 10},
    {2, 0.017, -0.5112, 5, 5, 14},  {2, 0.2, -1.496, 9, 4, 0},       {2, 0.5, -1.496, 9, 4, 0},
    {3, 0.075, 0.4487, 34, 19, 0},  {3, 0.1, 1.0, 14, 26, 0},        {3, 0.039, -1.301, 10, 25, 13},
    {4, 0.19, 1.309, 9, 0, 17},     {4, 0.195, 1.309, 9, 16, 5},     {4, 0.2, 1.309, 17, 4, 0},
    {4, 0.038, -1.301, 17, 4, 0},
};

// Three glows, the broad glow and the ring about the flare centre.
constexpr double kGlowRadiusPerWidth[CLensFlareEffect::kGlows] = {0.0375, 0.078125, 0.1796875, 0.3359375, 0.084375};
// Red, green, blue order, unlike the pixel bytes; AddLight swaps the order when it writes.
constexpr int kGlowColours[CLensFlareEffect::kGlows][3] = {
    {239, 239, 239}, {245, 245, 245}, {255, 38, 43}, {69, 59, 64}, {80, 15, 4}};

// Element centres far outside the image are kept within int; they light nothing.
int ToCoordinate(double v) { return static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX))); }

// Adds colour (red, green, blue fractions) with the given strength.
void AddLight(uint8_t* pixel, const double* rgb, double strength) {
  // Moves the channel by a fraction of its remaining distance to 255, so lights laid over each
  // other approach white without overflowing as long as strength * rgb[c] is at most 1. With
  // strength 0.5 and a full colour fraction, 100 becomes 177. Index 2 - c maps red, green, blue
  // onto the pixel's blue, green, red.
  for (int c = 0; c < 3; ++c) {
    uint8_t& v = pixel[2 - c];
    v = static_cast<uint8_t>(static_cast<int>(v + (255 - v) * strength * rgb[c]));
  }
}
}  // namespace

CLensFlareEffect::CLensFlareEffect(int x, int y) : CentreX(x), CentreY(y) {}

// Must run before ApplyToPixel, which divides by the radii set here. They scale with the image
// width alone; the height affects just the positions.
void CLensFlareEffect::Prepare(CRasterImage& raster) {
  const int w = raster.GetWidth(), cx = w / 2, cy = raster.GetHeight() / 2;
  for (int i = 0; i < kGlows; ++i) {
    GlowRadii[i] = kGlowRadiusPerWidth[i] * w;
    for (int c = 0; c < 3; ++c) GlowColours[i][c] = kGlowColours[i][c] / 255.0;
  }
  // The flare centre comes from the caller as any 32-bit value, so the subtraction is done in
  // double, where it cannot overflow.
  const double ux = double(cx) - CentreX, uy = double(cy) - CentreY;
  for (int i = 0; i < kElements; ++i) {
    const FlareElementSpec& spec = kFlareElements[i];
    FlareElement& e = Elements[i];
    e.Red = spec.Red / 255.0;
    e.Green = spec.Green / 255.0;
    e.Blue = spec.Blue / 255.0;
    e.Radius = spec.RadiusPerWidth * w;
    // In an 800 pixel wide image with the flare at x = 100, ux is 300; the first element, at
    // 0.6699, lands on 400 + 200.97, truncated to 600, with a radius of 21.6 pixels.
    e.X = ToCoordinate(std::trunc(cx + ux * spec.Position));
    e.Y = ToCoordinate(std::trunc(cy + uy * spec.Position));
    e.Kind = spec.Kind;
  }
}

// Lights are added one after another to the same pixel, glows first, then the ring, then the
// elements. Each addition starts from the truncated result of the one before, so changing the
// order can change the bytes.
void CLensFlareEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  const double fx = double(x) - CentreX, fy = double(y) - CentreY;
  const double d = std::sqrt(fx * fx + fy * fy);
  // These glows fall off with the square of the distance left to the rim: with a radius of 30, a
  // pixel 15 away gets strength 0.25. The fourth glow below falls off linearly.
  for (int i = 0; i < 3; ++i) {
    const double q = (GlowRadii[i] - d) / GlowRadii[i];
    if (q > 0) AddLight(pixel, GlowColours[i], q * q);
  }
  const double q4 = (GlowRadii[3] - d) / GlowRadii[3];
  if (q4 > 0) AddLight(pixel, GlowColours[3], q4);
  const double ring = GlowRadii[4];
  // The ring is brightest at its radius and fades to nothing 7 per cent to either side: 67.5 plus
  // or minus 4.725 pixels for a width of 800.
  const double l = std::fabs((d - ring) / (ring * 0.07));
  if (l < 1) AddLight(pixel, GlowColours[4], 1 - l);

  for (int i = 0; i < ElementCount; ++i) {
    const FlareElement& el = Elements[i];
    const double ex = double(x) - el.X, ey = double(y) - el.Y, r = el.Radius;
    // No element lights anything beyond 1.04 radii (the thin ring's rim).
    if (std::fabs(ex) > 1.1 * r + 1 || std::fabs(ey) > 1.1 * r + 1) continue;
    const double e = std::sqrt(ex * ex + ey * ey);
    const double rgb[3] = {el.Red, el.Green, el.Blue};
    double q;
    switch (el.Kind) {
      case 1:
        q = (r - e) / r;
        if (q > 0) AddLight(pixel, rgb, q * q);
        break;
      case 2:
        // Full strength up to 85 per cent of the radius, then a linear ramp to zero at the rim;
        // for r = 100, e = 90 gives 0.67.
        q = (r - e) / (0.15 * r);
        if (q > 0) AddLight(pixel, rgb, std::min(q, 1.0));
        break;
      case 3:
        // The outer 12 per cent ramps up from the rim. Further in, 1 - 0.12 * q equals e / r, so
        // the light thins out towards the centre: for r = 100, e = 94 gives 0.5 and e = 50 gives
        // 0.5 again.
        q = (r - e) / (0.12 * r);
        if (q > 0) AddLight(pixel, rgb, q <= 1 ? q : 1 - 0.12 * q);
        break;
      case 4:
        q = std::fabs((e - r) / (0.04 * r));
        if (q < 1) AddLight(pixel, rgb, 1 - q);
        break;
    }
  }
}

// ---- Halftone ----

namespace {
constexpr uint8_t kHalftoneMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};
}  // namespace

void CHalftoneEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  // The division binds tighter than the shift, so the grey level 0 to 255 is reduced to 0 to 63,
  // the range of the matrix. Grey 128 gives 32, and the 32 cells holding 0 to 31 turn white, half
  // of each 8 x 8 tile.
  const unsigned level = (11u * pixel[0] + 30u * pixel[2] + 59u * pixel[1]) / 100 >> 2;
  const uint8_t v = kHalftoneMatrix[y % 8][x % 8] < level ? 255 : 0;
  pixel[0] = pixel[1] = pixel[2] = v;
}

// ---- Video ----

namespace {
// Channel boosted per cell (0 blue, 1 green, 2 red), row by row, one block
// of 75 entries per pattern.
constexpr uint8_t kVideoPatterns[4][75] = {
    {0, 1, 0, 2, 1, 2, 1, 0, 2, 0, 2, 1},
    {0, 1, 2},
    {0, 1, 2, 2, 0, 1, 1, 2, 0},
    {0, 1, 2, 0, 0, 1, 1, 1, 2, 0, 0, 1, 2, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1, 1, 2, 2, 0, 1, 2, 2, 0, 0, 0, 1, 2, 2, 0, 1,
     1, 1, 2, 2, 0, 1, 2, 2, 0, 0, 0, 1, 1, 2, 0, 1, 1, 2, 2, 2, 0, 1, 1, 2, 0, 0, 0, 1, 1, 2, 0, 1, 1, 2, 2, 2, 0},
};
// Rows times columns is the used length of each pattern: 12, 3, 9 and 75. The rest of a shorter
// block is zero-filled and never indexed.
constexpr int kVideoRows[4] = {6, 3, 3, 15};
constexpr int kVideoColumns[4] = {2, 1, 3, 5};
}  // namespace

CVideoEffect::CVideoEffect(int pattern) : Pattern(pattern) {}

// The constructor stores the number unchecked, so this test is what keeps the table lookups in
// ApplyToPixel within bounds.
bool CVideoEffect::AcceptsImage(const CRasterImage& raster) {
  return Pattern >= 0 && Pattern <= 3 && CTrueColorEffect::AcceptsImage(raster);
}

void CVideoEffect::ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {
  const int columns = kVideoColumns[Pattern];
  // Picks the channel byte from the pattern cell that repeats over the image. For pattern 0 at x =
  // 3, y = 4 the index is 4 * 2 + 1 = 9, whose entry 0 selects blue.
  uint8_t& v = pixel[kVideoPatterns[Pattern][(y % kVideoRows[Pattern]) * columns + x % columns]];
  v = v >= 128 ? 255 : static_cast<uint8_t>(2 * v);
}

// ---- Automation methods ----

void CVellumarkCtrl::Blind(int16_t Vertical, int16_t Width, int16_t Opacity, OLE_COLOR BlindColor) {
  int opacity = Opacity;
  if (opacity > 100) opacity = 100;
  if (opacity <= 1) opacity = 1;
  // Any nonzero Vertical counts as vertical. An OLE_COLOR holds red in its low byte, then green,
  // then blue: 0x00FF8000 is red 0, green 128, blue 255.
  CBlindEffect effect(Vertical != 0 ? 1 : 0, Width, opacity, static_cast<uint8_t>(BlindColor),
                      static_cast<uint8_t>(BlindColor >> 8), static_cast<uint8_t>(BlindColor >> 16));
  ApplyEffect(effect);
}

void CVellumarkCtrl::Grid3D(int16_t Size, int16_t Depth) {
  CGrid3DEffect effect(Size, Depth);
  ApplyEffect(effect);
}

void CVellumarkCtrl::InnerBevel(int16_t Width, int16_t Smooth) {
  CInnerBevelEffect effect(Width, Smooth);
  ApplyEffect(effect);
}

void CVellumarkCtrl::LensFlare(int32_t X, int32_t Y) {
  CLensFlareEffect effect(X, Y);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Halftone() {
  CHalftoneEffect effect;
  ApplyEffect(effect);
}

void CVellumarkCtrl::Video(int16_t Type) {
  // A number outside 0 to 3 is not rejected here; the effect refuses the image in AcceptsImage.
  CVideoEffect effect(Type);
  ApplyEffect(effect);
}

void RegisterOverlayMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Blind);
  VELLUMARK_BIND_METHOD(b, Grid3D);
  VELLUMARK_BIND_METHOD(b, InnerBevel);
  VELLUMARK_BIND_METHOD(b, LensFlare);
  VELLUMARK_BIND_METHOD(b, Halftone);
  VELLUMARK_BIND_METHOD(b, Video);
}

}  // namespace vellumark
