// The effect pipeline on a bitmap: run the effect on the bitmap's own pixels
// where its format allows, otherwise on a raster copy widened where the effect
// needs it, and make the installed bitmap of the result.
#pragma once

#include <functional>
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

// A copy of the image as it was before the effect ran, when the caller has
// one at hand (an undo copy); it is asked for only when a run that worked in
// place is cancelled.
using PristineCopy = std::function<std::unique_ptr<Bitmap>()>;

// `image` run through `effect`, widened first to `bitCount` bits when
// `widen`; null when the raster stayed empty (a format it cannot hold). The
// result is a new bitmap (no metadata of `image`; 32-bit results are
// 32bppARGB). Where no widening is needed (24- and 32-bit, 16-bit RGB) the
// effect works in the pixels of `image`, which the result then takes over
// (`image` is left invalid); otherwise on a copy. The driver reports to
// `progress` when given; a stop it asks for throws EffectCancelled, and a
// result that cannot be allocated std::bad_alloc: either way `image` is as it
// was (an in-place run puts back the rows it changed, from `pristine` when
// given, else from rows it saved as it went).
std::unique_ptr<Bitmap> AppliedEffect(Bitmap& image, CImageEffect& effect, bool widen, int bitCount,
                                      ProgressSink* progress = nullptr, const PristineCopy& pristine = {});

}  // namespace vellumark
