// Single TIFF fields read with libtiff.
#include "platform/codecs/tiff_info.h"

#include <tiffio.h>

#include <memory>

namespace vellumark {

namespace {
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
}  // namespace

std::optional<uint16_t> ReadTiffField(const std::string& path, TiffField field) {
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return std::nullopt;
  const uint32_t tag = field == TiffField::BitsPerSample ? TIFFTAG_BITSPERSAMPLE : TIFFTAG_COMPRESSION;
  uint16_t value = 0;
  if (TIFFGetField(tif.get(), tag, &value) != 1) return std::nullopt;
  return value;
}

}  // namespace vellumark
