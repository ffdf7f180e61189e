// Drawing an image through image attributes (colour matrix, gamma,
// threshold, remap table), in place or into a 24-bit copy.
#pragma once

#include <memory>

#include "platform/imaging/bitmap.h"

namespace vellumark {

class ImageAttributes;

// Which formats are drawn into a 24-bit copy: all that a graphics object
// cannot draw on, or only 8bppIndexed and 16bppARGB1555 (the other
// low-depth formats are then left alone).
enum class RedrawFormats { CopyAllLowDepth, SkipLowDepth };

// Redraws `image` through `attributes`: in place, or replaced by a 24-bit
// copy for the formats `formats` names. Answers false when the image's
// format is left alone (nothing was drawn).
bool RedrawWithAttributes(std::unique_ptr<Bitmap>& image, const ImageAttributes& attributes, RedrawFormats formats);

}  // namespace vellumark
