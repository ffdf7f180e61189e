// Animated GIFs written here for tests: a screen of W x H where every frame
// covers the whole screen in one colour of a small global table, with its
// own delay, and an optional NETSCAPE loop count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vellumark::giftest {

struct SolidFrame {
  uint8_t Index;       // colour index into the table
  uint16_t Delay = 0;  // hundredths of a second
};

// `colours`: up to 4 RGB triples. `loopCount` < 0 writes no NETSCAPE block.
inline std::vector<uint8_t> SolidAnimation(int w, int h, const std::vector<uint32_t>& colours,
                                           const std::vector<SolidFrame>& frames, int loopCount) {
  auto le16 = [](std::vector<uint8_t>& f, int v) {
    f.push_back(uint8_t(v & 0xFF));
    f.push_back(uint8_t(v >> 8 & 0xFF));
  };
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  le16(f, w);
  le16(f, h);
  f.insert(f.end(), {0xF1, 0, 0});  // a global table of 4 colours
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t c = i < colours.size() ? colours[i] : 0;
    f.insert(f.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
  if (loopCount >= 0) {
    f.insert(f.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1});
    le16(f, loopCount);
    f.push_back(0);
  }
  for (const SolidFrame& frame : frames) {
    f.insert(f.end(), {0x21, 0xF9, 4, 1 << 2, uint8_t(frame.Delay & 0xFF), uint8_t(frame.Delay >> 8), 0, 0});
    f.push_back(0x2C);
    for (int v : {0, 0, w, h}) le16(f, v);
    f.push_back(0);
    // LZW with a minimum code size of 2, every pixel a literal code of 3
    // bits, a clear code before the table would make codes wider.
    constexpr int kMinimum = 2, kClear = 4, kEnd = 5;
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
      acc |= uint32_t(code) << bits;
      for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data.push_back(uint8_t(acc));
    };
    put(kClear);
    for (int i = 0, sinceClear = 0; i < w * h; ++i) {
      if (sinceClear == 2) {  // the table reaches 8 entries after two more codes
        put(kClear);
        sinceClear = 0;
      }
      put(frame.Index);
      ++sinceClear;
    }
    put(kEnd);
    if (bits > 0) data.push_back(uint8_t(acc));
    f.push_back(kMinimum);
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      f.push_back(uint8_t(n));
      f.insert(f.end(), data.begin() + i, data.begin() + i + n);
    }
    f.push_back(0);
  }
  f.push_back(0x3B);
  return f;
}

}  // namespace vellumark::giftest
