// GIF blocks and LZW data read directly (see gif_stream.h for when).
#include "platform/codecs/gif_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/codec_support.h"

namespace vellumark::codecs {
namespace {

constexpr int kMaxCodes = 4096;  // 12-bit codes
constexpr size_t kMaxImages = kDecodeLimits.Frames;

std::vector<ARGB> ReadColors(const FileBytes& f, size_t& pos, uint8_t flags) {
  std::vector<ARGB> colors;
  if (!(flags & 0x80)) return colors;
  const size_t n = size_t(2) << (flags & 7);
  if (pos + 3 * n > f.size()) return colors;
  for (size_t i = 0; i < n; ++i, pos += 3) colors.push_back(MakeARGB(255, f[pos], f[pos + 1], f[pos + 2]));
  return colors;
}

// Skips sub-blocks from `pos` through the terminator; false when the file ends first.
bool SkipSubBlocks(const FileBytes& f, size_t& pos) {
  while (pos < f.size()) {
    const uint8_t n = f[pos++];
    if (n == 0) return true;
    pos += n;
  }
  return false;
}

// The payload of the data sub-blocks from `pos` on, joined: up to the
// terminator, the end of the file, or a block that runs past it (its
// bytes in the file are kept).
std::vector<uint8_t> JoinSubBlocks(const FileBytes& f, size_t pos) {
  std::vector<uint8_t> data;
  while (pos < f.size() && f[pos] != 0) {
    const size_t n = std::min<size_t>(f[pos], f.size() - pos - 1);
    data.insert(data.end(), f.begin() + static_cast<ptrdiff_t>(pos + 1),
                f.begin() + static_cast<ptrdiff_t>(pos + 1 + n));
    pos += 1 + n;
  }
  return data;
}

}  // namespace

bool ReadGifStream(const FileBytes& f, GifStream& out) {
  if (f.size() < 13 || (std::memcmp(f.data(), "GIF87a", 6) != 0 && std::memcmp(f.data(), "GIF89a", 6) != 0))
    return false;
  out.width = Le16(&f[6]);
  out.height = Le16(&f[8]);
  out.background = f[11];
  size_t pos = 13;
  out.globalColors = ReadColors(f, pos, f[10]);
  GifImageRecord control;
  while (pos < f.size() && out.images.size() < kMaxImages) {
    const uint8_t kind = f[pos++];
    if (kind == 0x21 && pos < f.size()) {
      const uint8_t label = f[pos++];
      if (label == 0xF9 && pos + 5 <= f.size() && f[pos] >= 4) {
        control.disposal = (f[pos + 1] >> 2) & 7;
        control.delay = Le16(&f[pos + 2]);
        control.transparent = f[pos + 1] & 1 ? f[pos + 4] : -1;
      } else if (label == 0xFF && pos + 12 <= f.size() && f[pos] == 11 &&
                 std::memcmp(&f[pos + 1], "NETSCAPE2.0", 11) == 0) {
        const size_t sub = pos + 12;
        if (sub + 4 <= f.size() && f[sub] >= 3 && f[sub + 1] == 1) out.loopCount = Le16(&f[sub + 2]);
      }
      if (!SkipSubBlocks(f, pos)) break;
    } else if (kind == 0x2C && pos + 9 <= f.size()) {
      GifImageRecord image = control;
      image.left = Le16(&f[pos]);
      image.top = Le16(&f[pos + 2]);
      image.width = Le16(&f[pos + 4]);
      image.height = Le16(&f[pos + 6]);
      const uint8_t flags = f[pos + 8];
      image.interlaced = flags & 0x40;
      pos += 9;
      image.localColors = ReadColors(f, pos, flags);
      if (pos >= f.size()) break;
      image.codeSize = f[pos++];
      image.data = pos;
      if (!SkipSubBlocks(f, pos)) break;
      out.images.push_back(std::move(image));
      control = GifImageRecord{};
    } else {
      break;  // trailer, or bytes that are no block
    }
  }
  return !out.images.empty();
}

GifDataResult DecodeGifImageData(const FileBytes& f, const GifImageRecord& image, std::vector<uint8_t>& indices,
                                 bool stopWhenFull) {
  const int minimum = image.codeSize;
  if (minimum < 1 || minimum > 11 || image.width <= 0 || image.height <= 0) return GifDataResult::Damaged;
  const size_t want = static_cast<size_t>(image.width) * image.height;
  // Eight bytes of slack let short strings be copied as one word.
  indices.resize(want + 8);
  uint8_t* out = indices.data();
  size_t done = 0;
  // A code above the roots stands for the previous code's string plus one
  // index, and that string already lies in the output where the previous
  // code was written: each code keeps where (`start`) and how long. Root
  // codes are their own index; indices above 255 (code sizes above 8)
  // read as 0.
  const int clear = 1 << minimum, end = clear + 1;
  std::vector<uint32_t> start(kMaxCodes);
  std::vector<uint16_t> length(kMaxCodes);
  const std::vector<uint8_t> data = JoinSubBlocks(f, image.data);
  size_t byte = 0;
  uint64_t acc = 0;
  int bits = 0;
  int width = minimum + 1, next = clear + 2, previous = -1;
  size_t previousAt = 0, previousLength = 0;
  while (done < want) {
    while (bits < width && byte < data.size()) {
      acc |= uint64_t(data[byte++]) << bits;
      bits += 8;
    }
    if (bits < width) break;  // the data ends early
    const int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    bits -= width;
    if (code == clear) {
      width = minimum + 1, next = clear + 2, previous = -1;
      continue;
    }
    if (code == end) break;
    if (previous < 0 ? code >= clear : code > next || (code == next && next >= kMaxCodes)) {
      indices.clear();
      return GifDataResult::Damaged;
    }
    if (previous >= 0) {
      if (next >= kMaxCodes && stopWhenFull) {
        indices.clear();
        return GifDataResult::TableFull;
      }
      if (next < kMaxCodes) {
        start[next] = static_cast<uint32_t>(previousAt);
        length[next] = static_cast<uint16_t>(previousLength + 1);
        ++next;
        if (next == (1 << width) && width < 12) ++width;
      }
    }
    size_t n = 1;
    if (code < clear) {
      out[done] = code > 255 ? 0 : static_cast<uint8_t>(code);
    } else {
      n = length[code];
      const size_t from = start[code], take = std::min(n, want - done);
      if (from + take > done) {
        // The code made just now: its last index is its own first, which
        // a forward copy has written by the time it reads it.
        for (size_t i = 0; i < take; ++i) out[done + i] = out[from + i];
      } else if (take <= 8) {
        uint64_t word;  // the bytes past `take` are written again later
        std::memcpy(&word, out + from, 8);
        std::memcpy(out + done, &word, 8);
      } else {
        std::memcpy(out + done, out + from, take);
      }
    }
    previousAt = done, previousLength = n, previous = code;
    done += std::min(n, want - done);
  }
  indices.resize(done);
  return done == want ? GifDataResult::Ok : GifDataResult::Damaged;
}

}  // namespace vellumark::codecs
