// Black-and-white conversion shared by the adjustment and the TIFF saves.
#pragma once

#include <memory>

#include "platform/imaging/bitmap.h"

namespace vellumark {

// A 1bppIndexed copy of `image` with its resolution: white where blue, green
// and red are all above 128, black elsewhere. Invalid when it cannot be made.
std::unique_ptr<Bitmap> ThresholdToBlackWhite(Bitmap& image);

}  // namespace vellumark
