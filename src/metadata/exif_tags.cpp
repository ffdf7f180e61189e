// Answering catalogued EXIF and TIFF tags of the current image by name.
#include "control/dispatch_binding.h"
#include "metadata/exif_display.h"
#include "metadata/image_tags.h"
#include "metadata/property_values.h"

namespace vellumark {

// Turns a tag name into text step by step: the catalogue gives the identifier, the image's items
// are scanned for it, and the item found is formatted. A miss on the way ends in an empty string.
bool HasProperty(const Bitmap& image, uint32_t id) {
  for (const PropertyItem& item : image.GetAllPropertyItems())
    if (item.Id == id) return true;
  return false;
}

std::string TagValueText(const Bitmap& image, const CTagCatalogue& catalogue, const std::string& name) {
  const std::optional<uint32_t> id = catalogue.Find(name);
  if (!id || !HasProperty(image, *id)) return "";
  const PropertyItem* item = image.GetPropertyItem(*id);
  return item ? FormatPropertyValue(*item) : "";
}

std::string CVellumarkCtrl::GetExifDisplayValue(const std::string& ExifName) {
  const std::string raw = CurrentImage ? TagValueText(*CurrentImage, tagCatalogue_, ExifName) : "";
  // A name with a table but an unlisted code yields a filled optional holding "", so the raw
  // number is not shown.
  if (std::optional<std::string> shown = ExifDisplayText(ExifName, raw)) return *shown;
  return raw;
}

void RegisterExifTagsMembers(ControlBindings& b) { VELLUMARK_BIND_METHOD(b, GetExifDisplayValue); }

}  // namespace vellumark
