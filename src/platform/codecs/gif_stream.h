// A GIF read without giflib: the block structure and the LZW image data.
// The GIF decoder falls back to it for files giflib refuses that other
// readers take: LZW minimum code sizes above 8 (up to 11) and code tables
// that fill up without a clear code. Its LZW decoder also reads the image
// data of the files giflib walks (it writes each string in place, about
// twice as fast as giflib's line reader).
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

enum class GifDataResult { Ok, Damaged, TableFull };

// The palette indices of `image` in stored order (interlaced images not
// reordered): width x height of them (Ok), or Damaged when the data ends
// early or holds an impossible code. Indices above 255 read as 0. With
// `stopWhenFull`, a code after the table filled up without a clear code
// answers TableFull (giflib refuses such data; its own reader decides).
GifDataResult DecodeGifImageData(const FileBytes& file, const GifImageRecord& image, std::vector<uint8_t>& indices,
                                 bool stopWhenFull = false);

}  // namespace vellumark::codecs
