// libFuzzer target over the TIFF structure reader: EXIF blocks, TIFF pages
// with their sub-IFDs, and the directory check made before libtiff.
#include <cstdint>

#include "platform/codecs/exif_reader.h"

using namespace vellumark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t bytes = 0;
  for (const PropertyItem& p : codecs::ReadExifItems(data, size)) {
    bytes += p.Value.size();
    (void)codecs::FirstNumber(p);
  }
  if (bytes > kDecodeLimits.PropertyItemBytes) __builtin_trap();
  for (uint32_t page = 0; page < 3; ++page) {
    (void)codecs::TiffDirectoryWithinLimits(data, size, page);
    (void)codecs::ReadTiffPageItems(data, size, page);
  }
  return 0;
}
