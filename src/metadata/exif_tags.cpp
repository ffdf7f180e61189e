// Answering catalogued EXIF and TIFF tags of the current image by name.
#include "control/dispatch_binding.h"
#include "metadata/exif_display.h"
#include "metadata/property_values.h"

namespace vellumark {

bool CVellumarkCtrl::HasProperty(uint32_t id) {
  if (!CurrentImage) return false;
  for (const PropertyItem& item : CurrentImage->GetAllPropertyItems())
    if (item.Id == id) return true;
  return false;
}

std::string CVellumarkCtrl::GetTagValueText(const std::string& name) {
  if (!CurrentImage) return "";
  const std::optional<uint32_t> id = tagCatalogue_.Find(name);
  if (!id || !HasProperty(*id)) return "";
  const PropertyItem* item = CurrentImage->GetPropertyItem(*id);
  return item ? FormatPropertyValue(*item) : "";
}

std::string CVellumarkCtrl::GetExifDisplayValue(const std::string& ExifName) {
  const std::string raw = GetTagValueText(ExifName);
  if (std::optional<std::string> shown = ExifDisplayText(ExifName, raw)) return *shown;
  return raw;
}

void RegisterExifTagsMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, GetExifDisplayValue);
}

}  // namespace vellumark
