// Tag questions asked of one image, without a control.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/tag_catalogue.h"
#include "platform/imaging/bitmap.h"

namespace vellumark {

// True when `image` carries a property item `id`.
bool HasProperty(const Bitmap& image, uint32_t id);
// The raw value text of the catalogued tag `name` of `image`; "" when the
// name is not catalogued or the image does not carry the tag.
std::string TagValueText(const Bitmap& image, const CTagCatalogue& catalogue, const std::string& name);

}  // namespace vellumark
