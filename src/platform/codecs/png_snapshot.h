// Writing a bitmap to a PNG file for snapshots of the painted view.
#pragma once

#include <string>

#include "platform/imaging/bitmap.h"

namespace vellumark {

// Writes `bitmap` (any format the conversions read) as an 8-bit RGBA PNG.
Status WritePngSnapshot(const Bitmap& bitmap, const std::string& path);

}  // namespace vellumark
