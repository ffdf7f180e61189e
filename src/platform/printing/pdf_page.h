// One page of PDF with an area of a bitmap on it, drawn by Cairo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/printing/printer.h"

namespace vellumark {

// A PDF of one `page`-sized page showing the pixels `source` of `image`
// scaled into `target` (points from the page's top-left corner), titled
// `title`. Empty when it cannot be made.
std::vector<uint8_t> ImagePagePdf(const Bitmap& image, const Rect& source, const RectF& target, const PrintPage& page,
                                  const std::string& title);

}  // namespace vellumark
