// Images drawn under a rotating or shearing transform with the best filter,
// computed without Cairo's per-pixel pipeline but to the same bytes.
// Private to platform/drawing.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace vellumark {

// One fill of the user-space rectangle (x, y, width, height) of `cr` with a
// surface pattern of `source` (ARGB32 premultiplied or RGB24, padded edges,
// CAIRO_FILTER_BEST, pattern matrix `toSource`), composited OVER the target
// of `cr` with the context's antialiasing. The context's matrix and state
// are applied already.
struct TransformedImageFill {
  cairo_t* cr = nullptr;
  const uint8_t* source = nullptr;
  int sourceWidth = 0, sourceHeight = 0, sourceStride = 0;
  bool sourceOpaque = false;  // RGB24: the fourth byte is not read
  cairo_matrix_t toSource{};
  double x = 0, y = 0, width = 0, height = 0;
};

// Draws the fill as Cairo's image backend would, in one pass per row with
// tabled weights, on up to ThreadBudget() threads. False, having drawn
// nothing, when the case is one this path does not reproduce (another
// operator, a clip, a target format other than ARGB32/RGB24, a transform
// Cairo treats as a plain translation, a sampled area inside the source):
// the caller then lets Cairo draw it.
bool FillTransformedImage(const TransformedImageFill& fill);

// True: the pass without vector lanes even where AVX2 is at hand (tests
// compare the two).
void UsePlainTransformedImageFilter(bool on);

}  // namespace vellumark
