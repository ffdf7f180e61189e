// Comparing metafile renderings with reference PNGs: the named tolerance of
// the comparison and the measure it applies.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/imaging/bitmap.h"
#include "support/fixtures.h"

namespace vellumark {

// Renderings drift where text is rasterised and shapes are antialiased
// (font versions, Cairo versions): a pixel counts as different when a
// channel of the two, composited over white, differs by more than
// kMetafilePixelTolerance; at most kMetafileDifferingShare of the pixels may.
constexpr int kMetafilePixelTolerance = 48;
constexpr double kMetafileDifferingShare = 0.01;
// Against renderings of the Windows platform, which draws GDI records
// without antialiasing and with its own fonts: a wider share.
constexpr double kMetafilePlatformShare = 0.05;

// Share of pixels of `a` and `b` (same size) that differ beyond the tolerance.
inline double DifferingShare(const Bitmap& a, const Bitmap& b, int tolerance = kMetafilePixelTolerance) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetWidth() == 0) return 1.0;
  auto overWhite = [](ARGB p, int shift) {
    const int alpha = int(p >> 24), c = int((p >> shift) & 0xFF);
    return (c * alpha + 255 * (255 - alpha)) / 255;
  };
  long differing = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const ARGB p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      for (int shift : {0, 8, 16})
        if (std::abs(overWhite(p, shift) - overWhite(q, shift)) > tolerance) {
          ++differing;
          break;
        }
    }
  return double(differing) / (double(a.GetWidth()) * a.GetHeight());
}

}  // namespace vellumark
