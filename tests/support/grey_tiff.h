// Small TIFF files written byte by byte for tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vellumark {

// A little-endian TIFF of square 8-bit grey pages; a page with dpi 0 carries
// no resolution tags.
struct GreyPage {
  // The side length in pixels, used for both width and height, and the resolution for both axes.
  uint32_t size, dpi;
};
// After the 8-byte header, each page is laid out as its directory, its two resolution rationals if
// any, and its pixels. Offsets are computed before anything of the page is written, so the write
// order must match them.
inline void WriteGreyTiff(const std::string& path, const std::vector<GreyPage>& pages) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  for (size_t i = 0; i < pages.size(); ++i) {
    const GreyPage& p = pages[i];
    // The three resolution tags come last in the table, so a count of 9 drops exactly those.
    const uint16_t count = p.dpi ? 12 : 9;
    // A directory takes 2 + 12 * count + 4 bytes. For a first page with a dpi it starts at 8, so
    // the rationals lie at 158 and the pixels at 174.
    const auto rationals = static_cast<uint32_t>(out.size() + 2 + 12 * count + 4);
    const uint32_t pixels = rationals + (p.dpi ? 16 : 0);
    // Offset 0 ends the chain of pages.
    const uint32_t next = i + 1 < pages.size() ? pixels + p.size * p.size : 0;
    const uint32_t entries[][3] = {{256, 4, p.size},
                                   {257, 4, p.size},
                                   {258, 3, 8},
                                   {259, 3, 1},
                                   {262, 3, 1},
                                   {273, 4, pixels},
                                   {277, 3, 1},
                                   {278, 4, p.size},
                                   {279, 4, p.size * p.size},
                                   {282, 5, rationals},
                                   {283, 5, rationals + 8},
                                   {296, 3, 2}};
    put16(count);
    // Type 3 values are 16 bits wide, yet writing 32 works: little-endian order puts them in the
    // field's first two bytes.
    for (uint16_t e = 0; e < count; ++e) put16(entries[e][0]), put16(entries[e][1]), put32(1), put32(entries[e][2]);
    put32(next);
    if (p.dpi) put32(p.dpi), put32(1), put32(p.dpi), put32(1);
    out.insert(out.end(), p.size * p.size, 0x80);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

}  // namespace vellumark
