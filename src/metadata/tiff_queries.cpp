// Numeric questions about the image: baseline TIFF tags carried as property
// items, the resolution, and the bit depth and compression of TIFF files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "control/dispatch_binding.h"
#include "metadata/image_tags.h"
#include "metadata/property_values.h"
#include "platform/codecs/tiff_info.h"

namespace vellumark {

namespace {

// Answers two separate kinds of question. Those about the current image's tags go through
// FirstValue, which checks presence, count and type before it reads, and the wrappers turn a
// missing value into -1. Those about a file path go through TiffFileField, which never looks at
// the current image, and fall back to 0 or an empty string. The accepted types are bit flags, so
// kShortOrLong is kShort and kLong together.
enum AcceptedTypes : unsigned { kShort = 1, kLong = 2, kShortOrLong = 3, kRational = 4 };

// The first value of item `id` (a rational's numerator) when the item has
// one of the accepted types; nothing otherwise.
std::optional<uint32_t> FirstValue(const Bitmap* image, uint32_t id, unsigned accepted) {
  if (!image || !HasProperty(*image, id)) return std::nullopt;
  const PropertyItem* item = image->GetPropertyItem(id);
  // The count follows the type, so a LONG with only 3 bytes counts as 0 and is turned away before
  // the four-byte read below.
  if (!item || PropertyValueCount(*item) == 0) return std::nullopt;
  if (item->Type == PropertyTagTypeShort && (accepted & kShort)) return PropertyShort(*item, 0);
  if (item->Type == PropertyTagTypeLong && (accepted & kLong)) return PropertyLong(*item, 0);
  // The numerator is the first four bytes of the rational and the denominator is not applied:
  // 3000/10 answers 3000.
  if (item->Type == PropertyTagTypeRational && (accepted & kRational)) return PropertyLong(*item, 0);
  return std::nullopt;
}

int32_t LongTag(const Bitmap* image, uint32_t id, unsigned accepted) {
  const auto v = FirstValue(image, id, accepted);
  return v ? static_cast<int32_t>(*v) : -1;
}

// The 16 bits of a SHORT handed over as they are.
int16_t ShortTag(const Bitmap* image, uint32_t id) {
  const auto v = FirstValue(image, id, kShort);
  // Values from 32768 up come out negative, for example 40000 as -25536.
  return v ? static_cast<int16_t>(*v) : int16_t{-1};
}

bool HasTiffExtension(const std::string& path) {
  // The last dot of the whole path is taken. For "scans.tif/page" the extension becomes
  // ".tif/page", which matches neither name, so a dot in a directory does no harm.
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot);
  // The unsigned char parameter keeps bytes from 0x80 up in the range that tolower accepts; a
  // negative char would be outside it.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".tif" || ext == ".tiff";
}

// Only regular files are opened: reading a pipe or a device wearing a TIFF
// name would block or never end.
std::optional<uint16_t> TiffFileField(const std::string& path, TiffField field) {
  struct stat st;
  // The order matters: the name tests spare a file system call, and st is read only after stat has
  // filled it. stat follows symbolic links, so a link to a regular file passes.
  if (path.empty() || !HasTiffExtension(path) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return ReadTiffField(path, field);
}

const char* CompressionName(uint16_t compression) {
  switch (compression) {
    case 1:
      return "Uncompressed";
    case 3:
      return "CCITT Group 3 FAX";
    case 4:
      return "CCITT Group 4 FAX";
    case 5:
      return "LZW";
    case 32773:
      return "Packbits - Macintosh RLE";
    default:
      return "Unknown";
  }
}

// Toward zero; a resolution a long cannot hold (or NaN) answers 0.
int32_t TruncatedDpi(float dpi) { return dpi > -2147483648.0f && dpi < 2147483648.0f ? static_cast<int32_t>(dpi) : 0; }

}  // namespace

// Without an image get() passes null, which FirstValue accepts, so the tag getters here need no
// check of their own.
int32_t CVellumarkCtrl::GetImageWidth() { return LongTag(CurrentImage.get(), 0x0100, kShortOrLong); }
int32_t CVellumarkCtrl::GetImageHeight() { return LongTag(CurrentImage.get(), 0x0101, kShortOrLong); }
int32_t CVellumarkCtrl::GetImageRowsPerStrip() { return LongTag(CurrentImage.get(), 0x0116, kShortOrLong); }
int32_t CVellumarkCtrl::GetImageSamplesPerPixel() { return LongTag(CurrentImage.get(), 0x0115, kShort); }
int32_t CVellumarkCtrl::GetImagePhotoMetric() { return LongTag(CurrentImage.get(), 0x0106, kShort); }
int32_t CVellumarkCtrl::GetImagePageNumber() { return LongTag(CurrentImage.get(), 0x0129, kShort); }
int32_t CVellumarkCtrl::GetImageSubfileType() { return LongTag(CurrentImage.get(), 0x00FE, kLong); }
int32_t CVellumarkCtrl::GetImageXResolution() { return LongTag(CurrentImage.get(), 0x011A, kRational); }
int32_t CVellumarkCtrl::GetImageYResolution() { return LongTag(CurrentImage.get(), 0x011B, kRational); }
int16_t CVellumarkCtrl::GetImageFillOrder() { return ShortTag(CurrentImage.get(), 0x010A); }
int16_t CVellumarkCtrl::GetImageOrientation() { return ShortTag(CurrentImage.get(), 0x0112); }
int16_t CVellumarkCtrl::GetImagePlanarConfig() { return ShortTag(CurrentImage.get(), 0x011C); }
int16_t CVellumarkCtrl::GetImagePredictor() { return ShortTag(CurrentImage.get(), 0x013D); }
int16_t CVellumarkCtrl::GetImageResolutionUnit() { return ShortTag(CurrentImage.get(), 0x0128); }

std::string CVellumarkCtrl::GetImageBitsPerSample() {
  if (!CurrentImage) return "";
  const int32_t samples = GetImageSamplesPerPixel();
  // -1 means that the sample count is missing or not a SHORT. Past this test samples lies between
  // 0 and 65535, which makes the cast to size_t below sound.
  if (samples == -1 || !HasProperty(*CurrentImage, 0x0102)) return "";
  const PropertyItem* item = CurrentImage->GetPropertyItem(0x0102);
  if (!item || item->Type != PropertyTagTypeShort) return "";
  // The smaller count wins, so nothing is read past the item. With 3 samples and values 8, 8, 8
  // the text is "8,8,8"; with 4 samples and the same item it is still three numbers.
  const size_t count = std::min<size_t>(static_cast<size_t>(samples), PropertyValueCount(*item));
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(PropertyShort(*item, i));
  return text;
}

int32_t CVellumarkCtrl::GetHResolution() {
  // The fraction is cut off, so 299.9 answers 299. Having no image gives 0 here, not the -1 of the
  // tag getters.
  return CurrentImage ? TruncatedDpi(CurrentImage->GetHorizontalResolution()) : 0;
}
int32_t CVellumarkCtrl::GetVResolution() {
  return CurrentImage ? TruncatedDpi(CurrentImage->GetVerticalResolution()) : 0;
}

int32_t CVellumarkCtrl::GetTifColorDepth(const std::string& FilePath) {
  return TiffFileField(FilePath, TiffField::BitsPerSample).value_or(0);
}

std::string CVellumarkCtrl::GetTifCompression(const std::string& FilePath) {
  const auto compression = TiffFileField(FilePath, TiffField::Compression);
  // An empty string means that no code could be read, while "Unknown" means that a code was read
  // but has no name above.
  return compression ? CompressionName(*compression) : "";
}

void RegisterTiffQueriesMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, GetImageWidth);
  VELLUMARK_BIND_METHOD(b, GetImageHeight);
  VELLUMARK_BIND_METHOD(b, GetImageRowsPerStrip);
  VELLUMARK_BIND_METHOD(b, GetImageSamplesPerPixel);
  VELLUMARK_BIND_METHOD(b, GetImagePhotoMetric);
  VELLUMARK_BIND_METHOD(b, GetImagePageNumber);
  VELLUMARK_BIND_METHOD(b, GetImageSubfileType);
  VELLUMARK_BIND_METHOD(b, GetImageXResolution);
  VELLUMARK_BIND_METHOD(b, GetImageYResolution);
  VELLUMARK_BIND_METHOD(b, GetImageFillOrder);
  VELLUMARK_BIND_METHOD(b, GetImageOrientation);
  VELLUMARK_BIND_METHOD(b, GetImagePlanarConfig);
  VELLUMARK_BIND_METHOD(b, GetImagePredictor);
  VELLUMARK_BIND_METHOD(b, GetImageResolutionUnit);
  VELLUMARK_BIND_METHOD(b, GetImageBitsPerSample);
  VELLUMARK_BIND_METHOD(b, GetHResolution);
  VELLUMARK_BIND_METHOD(b, GetVResolution);
  VELLUMARK_BIND_METHOD(b, GetTifColorDepth);
  VELLUMARK_BIND_METHOD(b, GetTifCompression);
}

}  // namespace vellumark
