// Reducing true-colour pixels to a palette of at most 256 colours (used by
// the GIF encoder): exact when the image has few colours, otherwise
// variance-based median cut refined by k-means passes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imaging/imaging_types.h"

namespace vellumark::codecs {

struct QuantizedImage {
  std::vector<ARGB> Palette;     // opaque colours; the transparent entry (if any) is last
  std::vector<uint8_t> Indices;  // one per pixel, rows of `width` without padding
  int TransparentIndex = -1;     // palette index of pixels whose alpha was below 128
};

// `pixels` are rows of 32bppARGB (B, G, R, A bytes), `stride` bytes apart.
// `maxColors` is 2..256 including the transparent entry.
QuantizedImage QuantizeArgb(const uint8_t* pixels, int width, int height, int32_t stride, int maxColors = 256);

}  // namespace vellumark::codecs
