// One line of the decoder golden table: what decoding a file gives (size,
// pixel format, frame count, status, pixel hash). Shared by the golden test
// and the tool that regenerates the table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/codecs/codec_registry.h"
#include "platform/imaging/bitmap.h"

namespace vellumark {

// FNV-1a over the meaningful bytes of every row, then the palette.
inline uint64_t BitmapPixelHash(const Bitmap& b) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint8_t v) { h = (h ^ v) * 1099511628211ull; };
  const size_t rowBytes = (static_cast<size_t>(b.GetWidth()) * GetPixelFormatSize(b.GetPixelFormat()) + 7) / 8;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (size_t i = 0; i < rowBytes; ++i) mix(b.Row(y)[i]);
  ColorPalette p;
  b.GetPalette(p);
  for (ARGB c : p.Entries)
    for (int k = 0; k < 4; ++k) mix(static_cast<uint8_t>(c >> (8 * k)));
  return h;
}

// "<relative>\t<width>\t<height>\t<format>\t<frames>\t<status>\t<hash>"
inline std::string GoldenLine(const std::string& root, const std::string& relative) {
  const auto b = LoadBitmapFromFile(root + "/" + relative);
  char line[512];
  if (!b->IsValid()) {
    std::snprintf(line, sizeof line, "%s\t0\t0\t-\t0\trefused:%d\t-", relative.c_str(),
                  static_cast<int>(b->GetLastStatus()));
  } else {
    const auto dims = b->GetFrameDimensionsList();
    std::snprintf(line, sizeof line, "%s\t%d\t%d\t%s\t%u\tok\t%016llx", relative.c_str(), b->GetWidth(), b->GetHeight(),
                  PixelFormatName(b->GetPixelFormat()), dims.empty() ? 0u : b->GetFrameCount(dims.front()),
                  static_cast<unsigned long long>(BitmapPixelHash(*b)));
  }
  return line;
}

// The raster families of the shared test data whose every file is decoded
// or refused: bmp gif jpeg png tiff exif (companion files excluded).
inline bool IsGoldenInput(const std::string& relative) {
  static const char* kFamilies[] = {"bmp/", "gif/", "jpeg/", "png/", "tiff/", "exif/"};
  bool family = false;
  for (const char* f : kFamilies) family = family || relative.rfind(f, 0) == 0;
  auto endsWith = [&](const char* s) {
    const std::string e(s);
    return relative.size() >= e.size() && relative.compare(relative.size() - e.size(), e.size(), e) == 0;
  };
  return family && !endsWith(".conf") && !endsWith(".rgba") && !endsWith(".xmp") && !endsWith(".md");
}

}  // namespace vellumark
