// GIF blocks and LZW data read directly (see gif_stream.h for when).
#include "platform/codecs/gif_stream.h"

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

// LSB-first codes read across the data sub-blocks.
class CodeReader {
 public:
  CodeReader(const FileBytes& f, size_t pos) : f_(f), pos_(pos) {}
  // The next code of `width` bits, or -1 when the data ends.
  int Next(int width) {
    while (bits_ < width) {
      if (left_ == 0) {
        if (pos_ >= f_.size() || f_[pos_] == 0) return -1;
        left_ = f_[pos_++];
      }
      if (pos_ >= f_.size()) return -1;
      acc_ |= uint32_t(f_[pos_++]) << bits_;
      bits_ += 8;
      --left_;
    }
    const int code = static_cast<int>(acc_ & ((1u << width) - 1));
    acc_ >>= width;
    bits_ -= width;
    return code;
  }

 private:
  const FileBytes& f_;
  size_t pos_;
  size_t left_ = 0;  // bytes left in the current sub-block
  uint32_t acc_ = 0;
  int bits_ = 0;
};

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

bool DecodeGifImageData(const FileBytes& f, const GifImageRecord& image, std::vector<uint8_t>& indices) {
  const int minimum = image.codeSize;
  if (minimum < 1 || minimum > 11 || image.width <= 0 || image.height <= 0) return false;
  const size_t want = static_cast<size_t>(image.width) * image.height;
  indices.clear();
  indices.reserve(want);
  const int clear = 1 << minimum, end = clear + 1;
  std::vector<uint16_t> prefix(kMaxCodes), length(kMaxCodes);
  std::vector<uint16_t> suffix(kMaxCodes);
  for (int c = 0; c < clear; ++c) suffix[c] = static_cast<uint16_t>(c), length[c] = 1;
  std::vector<uint16_t> string;
  CodeReader reader(f, image.data);
  int width = minimum + 1, next = clear + 2, previous = -1;
  auto emit = [&](int code) {
    string.resize(length[code]);
    for (int i = length[code] - 1; i >= 0; --i, code = prefix[code]) string[i] = suffix[code];
    for (uint16_t v : string)
      if (indices.size() < want) indices.push_back(v > 255 ? 0 : static_cast<uint8_t>(v));
  };
  auto first = [&](int code) {
    while (length[code] > 1) code = prefix[code];
    return suffix[code];
  };
  while (indices.size() < want) {
    const int code = reader.Next(width);
    if (code < 0) return false;
    if (code == clear) {
      width = minimum + 1, next = clear + 2, previous = -1;
      continue;
    }
    if (code == end) break;
    if (previous < 0) {
      if (code >= clear) return false;
      emit(code);
      previous = code;
      continue;
    }
    if (code > next || (code == next && next >= kMaxCodes)) return false;
    const uint16_t head = code < next ? first(code) : first(previous);
    if (next < kMaxCodes) {
      prefix[next] = static_cast<uint16_t>(previous);
      suffix[next] = head;
      length[next] = static_cast<uint16_t>(length[previous] + 1);
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    emit(code);
    previous = code;
  }
  return indices.size() == want;
}

}  // namespace vellumark::codecs
