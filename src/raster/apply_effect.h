// The effect pipeline on a bitmap: copy it into a raster, widen the raster
// where the effect needs it, run the effect and make a bitmap of the result.
#pragma once

#include <memory>

#include "platform/imaging/bitmap.h"

namespace vellumark {

class ProgressSink;

class CImageEffect;

// True for the formats an effect reads through a raster widened to 24 bits:
// the indexed ones, 16bppARGB1555, 16bppGrayScale and an undefined format.
bool NeedsWidening(PixelFormat format);

// Invert drawn as a colour matrix over the image (into a 24-bit copy for the
// formats an effect widens). Invert takes it for every format but 24-bit
// RGB, which it inverts in place with the same result.
void InvertByDrawing(std::unique_ptr<Bitmap>& image);

// Thrown by AppliedEffect when `progress` asked the driver to stop.
struct EffectCancelled {};

// `image` run through `effect`, widened first to `bitCount` bits when
// `widen`; null when the raster stayed empty (a format it cannot hold). The
// driver reports to `progress` when given; a stop it asks for throws
// EffectCancelled, and a result that cannot be allocated std::bad_alloc
// (either way `image` is untouched).
std::unique_ptr<Bitmap> AppliedEffect(Bitmap& image, CImageEffect& effect, bool widen, int bitCount,
                                      ProgressSink* progress = nullptr);

}  // namespace vellumark
