// The descriptive text tags: one getter and setter per tag, SetExifValue for
// thirteen text tags by name, and the values kept for the TIFF save.
#include "control/dispatch_binding.h"
#include "metadata/image_tags.h"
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
  // The last two identifiers have no getter or setter of their own below; SetExifValue writes them
  // through its name table.
  kInkNames = 0x014D,
  kUserComment = 0x9286,
};

// Pairs a name that SetExifValue accepts with the identifier it writes.
struct WritableName {
  const char* name;
  uint32_t id;
};
// Names are compared whole and with case, so "artist" finds nothing. The names are distinct, so
// the order of the rows does not matter. A new identifier needs a row here before SetExifValue can
// write it.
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

// Answers an empty string for no image, for an absent tag and for an item that comes back null, so
// a caller cannot tell these cases apart.
std::string ReadTextTag(const Bitmap* image, uint32_t id) {
  // The null test must come first, because HasProperty is given the image by dereferencing the
  // pointer.
  if (!image || !HasProperty(*image, id)) return "";
  const PropertyItem* item = image->GetPropertyItem(id);
  return item ? AsciiPropertyText(*item) : "";
}

// A failing status stays recorded on the bitmap as its last status. Values
// are C strings: a value that starts with a NUL is empty and changes nothing.
// Artist, Copyright, DateTime, ImageDescription, EquipMake and EquipModel are
// also remembered by the document for the TIFF save.
void WriteTextTag(Bitmap* image, CImageDocument& document, uint32_t id, const std::string& value) {
  // The cut comes before the empty test, so a value of several bytes that begins with a NUL counts
  // as empty too. From "ab", a NUL and "cd" only "ab" is written.
  const std::string text = TextUpToNul(value);
  // Returning here leaves both the bitmap and the document as they were, so an empty value cannot
  // be used to erase a tag that is already set.
  if (!image || text.empty()) return;
  image->SetPropertyItem(AsciiPropertyItem(id, text));
  // Every identifier is passed on without a filter here; the choice of which ones are kept is left
  // to the document. It receives the same cut text as the bitmap.
  document.RememberTag(id, text);
}

}  // namespace

// The getters lend ReadTextTag the raw pointer of CurrentImage, which stays the owner. With no
// image loaded the pointer is null and the answer is empty.
std::string CVellumarkCtrl::GetImageArtist() { return ReadTextTag(CurrentImage.get(), kArtist); }
std::string CVellumarkCtrl::GetImageCopyright() { return ReadTextTag(CurrentImage.get(), kCopyright); }
std::string CVellumarkCtrl::GetImageDateTime() { return ReadTextTag(CurrentImage.get(), kDateTime); }
std::string CVellumarkCtrl::GetImageDescription() { return ReadTextTag(CurrentImage.get(), kDescription); }
std::string CVellumarkCtrl::GetImageEquipMake() { return ReadTextTag(CurrentImage.get(), kEquipMake); }
std::string CVellumarkCtrl::GetImageEquipModel() { return ReadTextTag(CurrentImage.get(), kEquipModel); }
std::string CVellumarkCtrl::GetImageDocumentName() { return ReadTextTag(CurrentImage.get(), kDocumentName); }
std::string CVellumarkCtrl::GetImageHostComputer() { return ReadTextTag(CurrentImage.get(), kHostComputer); }
std::string CVellumarkCtrl::GetImageSoftwareUsed() { return ReadTextTag(CurrentImage.get(), kSoftwareUsed); }
std::string CVellumarkCtrl::GetImageTitle() { return ReadTextTag(CurrentImage.get(), kTitle); }
// There is no matching setter below; the page name is written through SetExifValue with
// "PageName".
std::string CVellumarkCtrl::GetImagePageName() { return ReadTextTag(CurrentImage.get(), kPageName); }

// The typed setters return nothing, so a missing image or an empty value passes silently.
// SetExifValue reports both as false.
void CVellumarkCtrl::SetImageArtist(const std::string& Artist) {
  WriteTextTag(CurrentImage.get(), document_, kArtist, Artist);
}
void CVellumarkCtrl::SetImageCopyright(const std::string& Copyright) {
  WriteTextTag(CurrentImage.get(), document_, kCopyright, Copyright);
}
void CVellumarkCtrl::SetImageDateTime(const std::string& DateTime) {
  WriteTextTag(CurrentImage.get(), document_, kDateTime, DateTime);
}
void CVellumarkCtrl::SetImageDescription(const std::string& Description) {
  WriteTextTag(CurrentImage.get(), document_, kDescription, Description);
}
void CVellumarkCtrl::SetImageEquipMake(const std::string& EquipMake) {
  WriteTextTag(CurrentImage.get(), document_, kEquipMake, EquipMake);
}
void CVellumarkCtrl::SetImageEquipModel(const std::string& EquipModel) {
  WriteTextTag(CurrentImage.get(), document_, kEquipModel, EquipModel);
}
void CVellumarkCtrl::SetImageDocumentName(const std::string& DocumentName) {
  WriteTextTag(CurrentImage.get(), document_, kDocumentName, DocumentName);
}
void CVellumarkCtrl::SetImageHostComputer(const std::string& HostComputer) {
  WriteTextTag(CurrentImage.get(), document_, kHostComputer, HostComputer);
}
void CVellumarkCtrl::SetImageSoftwareUsed(const std::string& SoftwareUsed) {
  WriteTextTag(CurrentImage.get(), document_, kSoftwareUsed, SoftwareUsed);
}
void CVellumarkCtrl::SetImageTitle(const std::string& Title) {
  WriteTextTag(CurrentImage.get(), document_, kTitle, Title);
}

// Unlike the typed setters, this writes to the bitmap alone and does not call RememberTag. It
// answers true only when the bitmap accepts the item; no image, an empty name or value, and a name
// outside the table all give false.
bool CVellumarkCtrl::SetExifValue(const std::string& ExifName, const std::string& ExifValue) {
  if (!CurrentImage || ExifName.empty() || TextUpToNul(ExifValue).empty()) return false;
  // The first matching name decides the result, so a refused write returns false at once and no
  // further row is tried.
  for (const WritableName& w : kWritableNames)
    if (ExifName == w.name) return CurrentImage->SetPropertyItem(AsciiPropertyItem(w.id, ExifValue)) == Ok;
  return false;
}

// Binds the methods above to the control's dispatch table. A getter or setter added to this group
// needs its own line here.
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
