// A GIF read without giflib: the block structure and the LZW image data.
// The GIF decoder falls back to it for files giflib refuses that other
// readers take: LZW minimum code sizes above 8 (up to 11) and code tables
// that fill up without a clear code.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/codecs/codec_registry.h"

namespace vellumark::codecs {

struct GifImageRecord {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<ARGB> localColors;  // empty: the global table applies
  int delay = 0;                  // 1/100 s, from the control extension before it
  int transparent = -1;
  int disposal = 0;
  int codeSize = 0;  // LZW minimum code size
  size_t data = 0;   // offset of the first data sub-block
};

struct GifStream {
  int width = 0, height = 0, background = 0;
  std::vector<ARGB> globalColors;
  std::vector<GifImageRecord> images;  // complete records only
  int loopCount = -1;                  // -1: no NETSCAPE extension
};

// Walks the blocks of `file`; false when the header is not a GIF's or no
// image record is complete. Damage after a complete image ends the walk.
bool ReadGifStream(const FileBytes& file, GifStream& out);

// The palette indices of `image` in stored order (interlaced images not
// reordered): width x height of them, or false when the data ends early
// or holds an impossible code. Indices above 255 read as 0.
bool DecodeGifImageData(const FileBytes& file, const GifImageRecord& image, std::vector<uint8_t>& indices);

}  // namespace vellumark::codecs
