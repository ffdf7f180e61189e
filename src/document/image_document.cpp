// The document's remembered descriptive tags.
#include "document/image_document.h"

#include "metadata/property_values.h"

namespace vellumark {

namespace {
// The property identifiers of the remembered tags, in slot order.
constexpr uint32_t kRememberedIds[] = {0x013B, 0x8298, 0x0132, 0x010E, 0x010F, 0x0110};
static_assert(std::size(kRememberedIds) == CImageDocument::kRememberedTagCount);
}  // namespace

void CImageDocument::RememberTag(uint32_t id, const std::string& text) {
  for (size_t slot = 0; slot < std::size(kRememberedIds); ++slot)
    if (kRememberedIds[slot] == id) rememberedTags_[slot] = text;
}

void CImageDocument::ReapplyRememberedTags(Bitmap& image) {
  for (size_t slot = 0; slot < rememberedTags_.size(); ++slot) {
    if (!rememberedTags_[slot].empty())
      image.SetPropertyItem(AsciiPropertyItem(kRememberedIds[slot], rememberedTags_[slot]));
    rememberedTags_[slot].clear();
  }
}

}  // namespace vellumark
