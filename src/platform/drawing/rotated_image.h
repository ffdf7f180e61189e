// Images drawn under a rotating or shearing transform with the best filter,
// computed without Cairo's per-pixel pipeline but to the same bytes.
// Private to platform/drawing.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "platform/drawing/graphics.h"

namespace vellumark {

// Where the fill goes: 32-bit rows drawn on in place (ARGB32 premultiplied,
// or RGB24 when `opaque`), or, when `bitmap` is set, a bitmap of any
// drawable format whose rows are read premultiplied, drawn on, and written
// back where they changed, as a graphics object's shadow is on Flush.
struct TransformedImageTarget {
  uint8_t* data = nullptr;
  int32_t stride = 0;
  bool opaque = false;
  Bitmap* bitmap = nullptr;  // its store of its own, pinned
  int width = 0, height = 0;
};

// One fill of the user-space rectangle (x, y, width, height) with `area` of
// `image` (through `attributes` when given), padded edges,
// CAIRO_FILTER_BEST and pattern matrix `toSource` (user space to pixels of
// the area), composited OVER the target with the context's matrix `ctm`,
// antialiasing and fill rule, no clip and no device offset.
struct TransformedImageFill {
  const Bitmap* image = nullptr;
  Rect area{};
  const ImageAttributes* attributes = nullptr;
  TransformedImageTarget target;
  cairo_matrix_t ctm{};
  cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
  cairo_fill_rule_t fillRule = CAIRO_FILL_RULE_WINDING;
  cairo_matrix_t toSource{};
  double x = 0, y = 0, width = 0, height = 0;
};

// The target of `cr` as a fill target, with `cr`'s state in `fill`; false
// when the context is one the fill does not reproduce (another operator, a
// clip, a target other than an ARGB32/RGB24 image, a device offset or
// scale).
bool TransformedTargetOf(cairo_t* cr, TransformedImageFill& fill);

// Draws the fill as Cairo's image backend would, band of rows by band of
// rows on up to ThreadBudget() threads, reading the source's own rows and
// writing the target's. NotReproduced, having drawn nothing, when the case
// is one this path does not reproduce (a transform Cairo treats as a plain
// translation, a sampled area inside the source, coordinates outside
// pixman's range): the caller then lets Cairo draw it. Failed when memory
// ran out on the way; bands may then be drawn and others not.
enum class TransformedFillResult { Drawn, NotReproduced, Failed };
TransformedFillResult FillTransformedImage(const TransformedImageFill& fill);

// True: the pass without vector lanes even where AVX2 is at hand (tests
// compare the two).
void UsePlainTransformedImageFilter(bool on);

}  // namespace vellumark
