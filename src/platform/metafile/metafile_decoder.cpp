// The EMF and WMF decoders of the image registry: files are told apart by
// their headers and played into 32bppARGB bitmaps.
#include "platform/codecs/codec_registry.h"
#include "platform/metafile/metafile.h"

namespace vellumark {

namespace {

// Leaves maxDimension at 0, so a picture shrinks only to meet the byte limit. PlayMetafile never
// returns null, so validity can be tested at once; a refused file gets no raw format.
std::unique_ptr<Bitmap> Decode(const std::shared_ptr<const FileBytes>& file, const char* mime) {
  MetafilePlayOptions options;
  options.maxPixelBytes = kDecodeLimits.MetafileFrameBytes;
  options.maxDrawPixels = kDecodeLimits.MetafileDrawPixels;
  std::unique_ptr<Bitmap> bitmap = PlayMetafile(file->data(), file->size(), options);
  if (bitmap->IsValid()) bitmap->SetRawFormat(mime);
  return bitmap;
}

// Initialising this constant is what registers the decoder, when the program's static objects are
// set up.
const bool kEmfRegistered = RegisterDecoder(
    {"image/x-emf", [](const uint8_t* head, size_t size) { return DetectMetafile(head, size) == MetafileKind::Emf; },
     [](std::shared_ptr<const FileBytes> file) { return Decode(file, "image/x-emf"); }});

// Both WMF kinds share one decoder. DetectMetafile gives a single kind per file, so the two
// registrations here never claim the same one.
const bool kWmfRegistered =
    RegisterDecoder({"image/x-wmf",
                     [](const uint8_t* head, size_t size) {
                       const MetafileKind kind = DetectMetafile(head, size);
                       return kind == MetafileKind::Wmf || kind == MetafileKind::WmfPlaceable;
                     },
                     [](std::shared_ptr<const FileBytes> file) { return Decode(file, "image/x-wmf"); }});

}  // namespace

}  // namespace vellumark
