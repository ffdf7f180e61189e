// The descriptive text tags: one getter and setter per tag, SetExifValue for
// thirteen text tags by name, and the values kept for the TIFF save.
#include "control/dispatch_binding.h"
#include "metadata/property_values.h"

namespace vellumark {

namespace {

// Identifiers of the descriptive tags.
enum : uint32_t {
  kArtist = 0x013B,
  kCopyright = 0x8298,
  kDateTime = 0x0132,
  kDescription = 0x010E,
  kEquipMake = 0x010F,
  kEquipModel = 0x0110,
  kDocumentName = 0x010D,
  kHostComputer = 0x013C,
  kSoftwareUsed = 0x0131,
  kTitle = 0x0320,
  kPageName = 0x011D,
  kInkNames = 0x014D,
  kUserComment = 0x9286,
};

struct WritableName {
  const char* name;
  uint32_t id;
};
constexpr WritableName kWritableNames[] = {
    {"Artist", kArtist},
    {"Copyright", kCopyright},
    {"DateTime", kDateTime},
    {"ImageDescription", kDescription},
    {"DocumentName", kDocumentName},
    {"EquipMake", kEquipMake},
    {"EquipModel", kEquipModel},
    {"HostComputer", kHostComputer},
    {"SoftwareUsed", kSoftwareUsed},
    {"ImageTitle", kTitle},
    {"PageName", kPageName},
    {"InkNames", kInkNames},
    {"UserComment", kUserComment},
};

std::string ReadTextTag(CVellumarkCtrl& ctrl, uint32_t id) {
  if (!ctrl.CurrentImage || !ctrl.HasProperty(id)) return "";
  const PropertyItem* item = ctrl.CurrentImage->GetPropertyItem(id);
  return item ? AsciiPropertyText(*item) : "";
}

// A failing status stays recorded on the bitmap as its last status. Values
// are C strings: a value that starts with a NUL is empty and changes nothing.
// Artist, Copyright, DateTime, ImageDescription, EquipMake and EquipModel are
// also remembered by the document for the TIFF save.
void WriteTextTag(CVellumarkCtrl& ctrl, CImageDocument& document, uint32_t id, const std::string& value) {
  const std::string text = TextUpToNul(value);
  if (!ctrl.CurrentImage || text.empty()) return;
  ctrl.CurrentImage->SetPropertyItem(AsciiPropertyItem(id, text));
  document.RememberTag(id, text);
}

}  // namespace

std::string CVellumarkCtrl::GetImageArtist() { return ReadTextTag(*this, kArtist); }
std::string CVellumarkCtrl::GetImageCopyright() { return ReadTextTag(*this, kCopyright); }
std::string CVellumarkCtrl::GetImageDateTime() { return ReadTextTag(*this, kDateTime); }
std::string CVellumarkCtrl::GetImageDescription() { return ReadTextTag(*this, kDescription); }
std::string CVellumarkCtrl::GetImageEquipMake() { return ReadTextTag(*this, kEquipMake); }
std::string CVellumarkCtrl::GetImageEquipModel() { return ReadTextTag(*this, kEquipModel); }
std::string CVellumarkCtrl::GetImageDocumentName() { return ReadTextTag(*this, kDocumentName); }
std::string CVellumarkCtrl::GetImageHostComputer() { return ReadTextTag(*this, kHostComputer); }
std::string CVellumarkCtrl::GetImageSoftwareUsed() { return ReadTextTag(*this, kSoftwareUsed); }
std::string CVellumarkCtrl::GetImageTitle() { return ReadTextTag(*this, kTitle); }
std::string CVellumarkCtrl::GetImagePageName() { return ReadTextTag(*this, kPageName); }

void CVellumarkCtrl::SetImageArtist(const std::string& Artist) { WriteTextTag(*this, document_, kArtist, Artist); }
void CVellumarkCtrl::SetImageCopyright(const std::string& Copyright) { WriteTextTag(*this, document_, kCopyright, Copyright); }
void CVellumarkCtrl::SetImageDateTime(const std::string& DateTime) { WriteTextTag(*this, document_, kDateTime, DateTime); }
void CVellumarkCtrl::SetImageDescription(const std::string& Description) {
  WriteTextTag(*this, document_, kDescription, Description);
}
void CVellumarkCtrl::SetImageEquipMake(const std::string& EquipMake) { WriteTextTag(*this, document_, kEquipMake, EquipMake); }
void CVellumarkCtrl::SetImageEquipModel(const std::string& EquipModel) { WriteTextTag(*this, document_, kEquipModel, EquipModel); }
void CVellumarkCtrl::SetImageDocumentName(const std::string& DocumentName) {
  WriteTextTag(*this, document_, kDocumentName, DocumentName);
}
void CVellumarkCtrl::SetImageHostComputer(const std::string& HostComputer) {
  WriteTextTag(*this, document_, kHostComputer, HostComputer);
}
void CVellumarkCtrl::SetImageSoftwareUsed(const std::string& SoftwareUsed) {
  WriteTextTag(*this, document_, kSoftwareUsed, SoftwareUsed);
}
void CVellumarkCtrl::SetImageTitle(const std::string& Title) { WriteTextTag(*this, document_, kTitle, Title); }

bool CVellumarkCtrl::SetExifValue(const std::string& ExifName, const std::string& ExifValue) {
  if (!CurrentImage || ExifName.empty() || TextUpToNul(ExifValue).empty()) return false;
  for (const WritableName& w : kWritableNames)
    if (ExifName == w.name) return CurrentImage->SetPropertyItem(AsciiPropertyItem(w.id, ExifValue)) == Ok;
  return false;
}

void CVellumarkCtrl::ReapplyRememberedTags(Bitmap& image) { document_.ReapplyRememberedTags(image); }

void RegisterDescriptiveTagsMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, GetImageArtist);
  VELLUMARK_BIND_METHOD(b, GetImageCopyright);
  VELLUMARK_BIND_METHOD(b, GetImageDateTime);
  VELLUMARK_BIND_METHOD(b, GetImageDescription);
  VELLUMARK_BIND_METHOD(b, GetImageEquipMake);
  VELLUMARK_BIND_METHOD(b, GetImageEquipModel);
  VELLUMARK_BIND_METHOD(b, GetImageDocumentName);
  VELLUMARK_BIND_METHOD(b, GetImageHostComputer);
  VELLUMARK_BIND_METHOD(b, GetImageSoftwareUsed);
  VELLUMARK_BIND_METHOD(b, GetImageTitle);
  VELLUMARK_BIND_METHOD(b, GetImagePageName);
  VELLUMARK_BIND_METHOD(b, SetImageArtist);
  VELLUMARK_BIND_METHOD(b, SetImageCopyright);
  VELLUMARK_BIND_METHOD(b, SetImageDateTime);
  VELLUMARK_BIND_METHOD(b, SetImageDescription);
  VELLUMARK_BIND_METHOD(b, SetImageEquipMake);
  VELLUMARK_BIND_METHOD(b, SetImageEquipModel);
  VELLUMARK_BIND_METHOD(b, SetImageDocumentName);
  VELLUMARK_BIND_METHOD(b, SetImageHostComputer);
  VELLUMARK_BIND_METHOD(b, SetImageSoftwareUsed);
  VELLUMARK_BIND_METHOD(b, SetImageTitle);
  VELLUMARK_BIND_METHOD(b, SetExifValue);
}

}  // namespace vellumark
