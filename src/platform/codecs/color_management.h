// Colour management on Little CMS 2: the colours of an image with an
// embedded ICC profile converted to sRGB.
#pragma once

#include "platform/imaging/bitmap.h"

namespace vellumark {

// Converts the pixels (or palette) of `image` from the RGB profile in its
// ICC item (0x8773), or the palette of an indexed image from a grey
// profile, to sRGB with the perceptual intent, and makes the item
// an sRGB profile, so that the image saved again is tagged as what it now
// holds (the original profile would mislabel the converted pixels).
// Images without a profile, with another profile (CMYK: the decoder
// converted their pixels already; grey on a non-indexed image) or
// with one Little CMS cannot read are left as they are; so are
// premultiplied images. Answers whether the pixels were converted.
bool ConvertToSrgb(Bitmap& image);

}  // namespace vellumark
