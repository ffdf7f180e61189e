// Distortions: Cylinder, Lens, Ripple, Wave, WhirlPinch and Ribbon.
#include "effects/distortion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "control/dispatch_binding.h"

namespace vellumark {

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Limits v to lo..hi: at or above hi gives hi, then at or below lo gives lo.
double Limit(double v, double lo, double hi) {
  // NaN fails both comparisons and comes back unchanged, which is why CWhirlPinchEffect tests for
  // it before calling.
  if (v >= hi) v = hi;
  if (v <= lo) v = lo;
  return v;
}
}  // namespace

// ---- Cylinder ----

void CCylinderEffect::Prepare(CRasterImage& raster) {
  // The source column depends on x alone, so the arc cosine is taken once per column here rather
  // than once per pixel.
  CWarpEffect::Prepare(raster);
  const int w = raster.GetWidth();
  const double h = w * 0.5;
  Columns.resize(size_t(w));
  // The argument stays within -1..1 for x below w. For w = 200, column 50 gives acos(0.5) * 100 *
  // 2/pi = 66.7, while columns 0 and 100 map to themselves.
  for (int x = 0; x < w; ++x) Columns[size_t(x)] = std::acos((h - x) / h) * h * 0.6366197723675814;
}

bool CCylinderEffect::MapToSource(int x, int y, double& sx, double& sy) {
  sx = Columns[size_t(x)];
  sy = y;
  return true;
}

// ---- Lens ----

CLensEffect::CLensEffect(double refraction, bool keepBackground)
    : Refraction(refraction > 1.0 ? refraction : 1.0), KeepBackground(keepBackground) {}

bool CLensEffect::MapToSource(int x, int y, double& sx, double& sy) {
  // Without the flag the background reads as outside the source: white.
  sx = KeepBackground ? x : -2.0;
  sy = KeepBackground ? y : -2.0;
  const double hw = Snapshot->GetWidth() * 0.5, hh = Snapshot->GetHeight() * 0.5;
  // Offsets from the centre, with dy pointing up; the last step turns it back into a row.
  const double dx = x - hw, dy = hh - y;
  // The ellipse equation multiplied out. Points on the rim count as outside and keep the position
  // set above.
  if (!(hh * hh - (dx * dx) * (hh * hh) / (hw * hw) > dy * dy)) return true;
  if (Refraction == 1.0) {
    // Glass of index 1 bends nothing. The formula below would give the same
    // point only up to rounding, and a position a hair to the left or above
    // would blend in the neighbour.
    sx = x;
    sy = y;
    return true;
  }
  const double m = std::min(hw, hh);
  // Rounding can push the radicand a hair below 0 right at the rim.
  const double z = std::sqrt(std::max(0.0, (1 - dx * dx / (hw * hw) - dy * dy / (hh * hh)) * (m * m)));
  // The angle from the vertical of the line from the centre to the glass surface above the pixel,
  // taken separately in the x and y planes.
  const double tx = kHalfPi - std::acos(dx / std::sqrt(dx * dx + z * z));
  const double ty = kHalfPi - std::acos(dy / std::sqrt(dy * dy + z * z));
  // Snell's law: the refracted angle has its sine divided by the index, and an index of at least 1
  // keeps asin in range. For a 200 by 200 image, index 1.5, dx = 60 and dy = 0: z = 80, the angles
  // are 36.9 and 23.6 degrees, and ex is about 41, so the middle is magnified.
  const double ex = dx - z * std::tan(tx - std::asin(std::sin(tx) / Refraction));
  const double ey = dy - z * std::tan(ty - std::asin(std::sin(ty) / Refraction));
  sx = ex + hw;
  sy = hh - ey;
  if (!std::isfinite(sx) || !std::isfinite(sy)) sx = x, sy = y;  // a ray along the rim: unbent
  return true;
}

// ---- Ripple ----

CRippleEffect::CRippleEffect(int waveLength, int amplitude, bool sine)
    : WaveLength(std::max(waveLength, 1)), Amplitude(std::max(amplitude, 1)), Sine(sine) {}

bool CRippleEffect::MapToSource(int x, int y, double& sx, double& sy) {
  const int w = Snapshot->GetWidth();
  double e;
  if (Sine) {
    e = std::sin(y * kTwoPi / WaveLength) * Amplitude;
  } else {
    // A triangle wave from +Amplitude down to -Amplitude and back. With wave length 20 and
    // amplitude 5, rows 0, 5 and 10 shift by 5, 0 and -5. The floor keeps shifts to whole pixels,
    // so no neighbours are blended.
    const int r = y % WaveLength;
    e = std::floor((std::fabs(4.0 * r / WaveLength - 2) - 1) * Amplitude);
  }
  // fmod keeps the sign of its argument, so w is added first for shifts to the left: with w = 100,
  // x = 2 and e = -5 it gives 97.
  const double f = std::fmod(x + e + w, w);
  // A sine shift can land between the last column and w; it is held at the last column.
  sx = Limit(f, 0.0, w - 1.0);
  sy = y;
  return true;
}

// ---- Wave ----

CWaveEffect::CWaveEffect(int amplitude, int period) : Amplitude(std::max(amplitude, 1)), Period(period) {}

bool CWaveEffect::MapToSource(int x, int y, double& sx, double& sy) {
  const int w = Snapshot->GetWidth(), h = Snapshot->GetHeight();
  // The shorter axis is stretched to the length of the longer one, so the rings are circles in u
  // and v but ellipses in the image.
  double ax = 1.0, ay = 1.0;
  if (w < h)
    ax = double(h) / w;
  else if (w > h)
    ay = double(w) / h;
  const double cx = w * 0.5, cy = h * 0.5;
  const double u = (x - cx) * ax, v = (y - cy) * ay;
  const double r = std::sqrt(u * u + v * v);
  // The same offset goes to both axes, hence the diagonal push. With Period 20 it reaches the full
  // amplitude at r = 5.
  const double o = std::sin(r * kTwoPi / Period + Phase) * Amplitude;
  // Dividing by ax undoes the stretch. Positions past an edge repeat the border pixel.
  sx = Limit((u + o) / ax + cx, 0.0, w - 1.0);
  sy = Limit((v + o) / ay + cy, 0.0, h - 1.0);
  return true;
}

// ---- WhirlPinch ----

CWhirlPinchEffect::CWhirlPinchEffect(double whirl, double pinch)
    : Whirl(std::isnan(whirl) ? 0.0 : Limit(whirl, -kTwoPi, kTwoPi)),
      Pinch(std::isnan(pinch) ? 0.0 : Limit(pinch, -1.0, 1.0)) {}

bool CWhirlPinchEffect::MapToSource(int x, int y, double& sx, double& sy) {
  const int w = Snapshot->GetWidth(), h = Snapshot->GetHeight();
  double kx = 1.0, ky = 1.0;
  if (w < h)
    kx = double(h) / w;
  else if (w > h)
    ky = double(w) / h;
  // The larger half side, because the shorter axis has been stretched to match it.
  const double cx = w * 0.5, cy = h * 0.5, radius = std::max(cx, cy);
  const double dx = (x - cx) * kx, dy = (y - cy) * ky;
  const double r = std::sqrt(dx * dx + dy * dy);
  // Leaves sx and sy unset at the centre and outside the disc. At the centre the sine below would
  // be 0, and a positive pinch would raise it to a negative power.
  if (r < 1.1920928955078125e-7 || r >= radius) return false;
  const double d = r / radius;
  // 1 at the rim, so the disc joins its surroundings without a step. With pinch 1 and d = 1/3 the
  // sine is 0.5 and t is 2: the sample comes from twice as far out, which shrinks the middle.
  const double t = std::pow(std::sin(d * kHalfPi), -Pinch);
  const double px = t * dx, py = t * dy;
  // The twist fades with the square of the distance to the rim: halfway out it is a quarter of
  // Whirl, at the rim 0.
  const double a = (1 - d) * ((1 - d) * Whirl);
  const double ca = std::cos(a), sa = std::sin(a);
  sx = (ca * px - sa * py) / kx + cx;
  sy = (sa * px + ca * py) / ky + cy;
  return true;
}

// ---- Ribbon ----

CRibbonEffect::CRibbonEffect(int swing, int frequency)
    : Swing(std::max(std::min(swing, 100), 0)), Frequency(std::max(frequency, 0)) {}

void CRibbonEffect::Prepare(CRasterImage& raster) {
  // Must come first: the band below is cleared in the snapshot, not in the raster.
  CWarpEffect::Prepare(raster);
  const int w = raster.GetWidth(), h = raster.GetHeight();
  // Swing 50 on 400 rows gives a band of 150 rows; the most is three quarters of the height.
  BandHeight = Swing * double(h) * 0.0075;  // in double: Swing * h can pass the int range
  const int cleared = std::min(static_cast<int>(BandHeight), h);
  for (int y = 0; y < cleared; ++y) std::memset(Snapshot->GetRow(y), 0, size_t(Snapshot->GetStride()));
  // Records that the snapshot no longer matches the image it was taken from.
  if (cleared > 0) SnapshotPristine = false;
  const double k = (Frequency * 0.3141592653589793) / w;
  Columns.resize(size_t(w));
  // Runs from 0 to BandHeight, starting at 0 in the first column.
  for (int i = 0; i < w; ++i) Columns[size_t(i)] = (1 - std::cos(i * k)) * BandHeight * 0.5;
}

bool CRibbonEffect::MapToSource(int x, int y, double& sx, double& sy) {
  sx = x;
  // The sample lies 0 to BandHeight rows further down. Where the cosine term is 0 the picture
  // moves up by the full band and hides it; where it equals BandHeight the column stays put and
  // shows the whole black band.
  sy = y + BandHeight - Columns[size_t(x)];
  return true;
}

// ---- Automation methods ----

void CVellumarkCtrl::Cylinder() {
  CCylinderEffect effect;
  ApplyEffect(effect);
}

void CVellumarkCtrl::Lens(double Value, bool KeepBack) {
  CLensEffect effect(Value, KeepBack);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Ripple(int16_t WaveLength, int16_t Amplitude, bool IsSine) {
  CRippleEffect effect(WaveLength, Amplitude, IsSine);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Wave(int16_t WaveLength, int16_t Amplitude) {
  // The constructor takes the amplitude first. Raising the wave length to at least 1 keeps the
  // period at 2 or more, so MapToSource never divides by zero.
  CWaveEffect effect(Amplitude, 2 * std::max<int>(WaveLength, 1));
  ApplyEffect(effect);
}

void CVellumarkCtrl::WhirlPinch(double Whirl, double Pinch) {
  CWhirlPinchEffect effect(Whirl, Pinch);
  ApplyEffect(effect);
}

void CVellumarkCtrl::Ribbon(int16_t Swing, int16_t Frequency) {
  CRibbonEffect effect(Swing, Frequency);
  ApplyEffect(effect);
}

void RegisterDistortionMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Cylinder);
  VELLUMARK_BIND_METHOD(b, Lens);
  VELLUMARK_BIND_METHOD(b, Ripple);
  VELLUMARK_BIND_METHOD(b, Wave);
  VELLUMARK_BIND_METHOD(b, WhirlPinch);
  VELLUMARK_BIND_METHOD(b, Ribbon);
}

}  // namespace vellumark
