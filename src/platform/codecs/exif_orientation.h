// The EXIF Orientation of a decoded image, applied to its pixels.
#pragma once

#include "platform/imaging/bitmap.h"

namespace vellumark {

// Turns and flips `image` upright as its Orientation item (0x0112, values
// 2..8) says, and sets that item to 1. Images without the item, with 1 or
// with a value outside 1..8 stay as they are. Answers the status of the
// turn (Ok when nothing was to be done).
Status ApplyExifOrientation(Bitmap& image);

}  // namespace vellumark
