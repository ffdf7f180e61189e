// libFuzzer targets over the decoders: one executable per decoder, chosen
// by VELLUMARK_FUZZ_DECODER at build time (bmp with packed DIBs, gif,
// jpeg, png, tiff, wmf, emf with EMF+). Each decodes the input with that decoder alone, then visits every
// frame and the property items, as a load followed by page stepping would.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/codecs/codec_support.h"
#include "platform/metafile/metafile.h"

using namespace vellumark;

namespace {

std::unique_ptr<Bitmap> Decode(const uint8_t* data, size_t size) {
  const std::string which = VELLUMARK_FUZZ_DECODER;
  if (which == "wmf" || which == "emf") {  // the player reads the input where it lies
    const MetafileKind kind = DetectMetafile(data, size);
    if ((which == "emf") != (kind == MetafileKind::Emf)) return nullptr;
    MetafilePlayOptions options;
    options.maxPixelBytes = kDecodeLimits.MetafileFrameBytes;
    return PlayMetafile(data, size, options);
  }
  auto file = std::make_shared<const FileBytes>(data, data + size);
  if (which == "bmp") {  // a BMP file, or else a packed DIB
    const ImageDecoder bmp = codecs::BmpDecoder();
    return (bmp.Matches(file->data(), std::min<size_t>(file->size(), 64)) ? bmp : codecs::DibDecoder()).Decode(file);
  }
  ImageDecoder d = which == "gif"    ? codecs::GifDecoder()
                   : which == "jpeg" ? codecs::JpegDecoder()
                   : which == "png"  ? codecs::PngDecoder()
                                     : codecs::TiffDecoder();
  if (!d.Matches(file->data(), std::min<size_t>(file->size(), 64))) return nullptr;
  return d.Decode(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kDecodeLimits.FileBytes) return 0;
  std::unique_ptr<Bitmap> b = Decode(data, size);
  if (!b || !b->IsValid()) return 0;
  size_t bytes = 0;
  for (const PropertyItem& p : b->GetAllPropertyItems()) bytes += p.Value.size();
  if (bytes > kDecodeLimits.PropertyItemBytes) __builtin_trap();  // the budget must hold
  for (const Guid& dim : b->GetFrameDimensionsList()) {
    const uint32_t frames = std::min<uint32_t>(b->GetFrameCount(dim), 8);
    for (uint32_t i = 1; i < frames; ++i) b->SelectActiveFrame(dim, i);
  }
  return 0;
}
