// Small hostile image files made in the test: PNG chunks with lying
// lengths, EXIF blocks whose entries all share one large value, TIFF
// directories of thousands of tags. Each is the smallest file that shows
// its fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/codec_registry.h"

namespace vellumark::hostile {

using Bytes = std::vector<uint8_t>;

inline void Be32(Bytes& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
inline void Le16(Bytes& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void Le32(Bytes& v, uint32_t x) {
  Le16(v, x & 0xFFFF);
  Le16(v, x >> 16);
}

inline uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// One PNG chunk; `declared` overrides the length field when not 0.
inline void PngChunk(Bytes& png, const char* type, const Bytes& data, uint32_t declared = 0) {
  Be32(png, declared ? declared : static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Be32(png, Crc32(body.data(), body.size()));
}

// A zlib stream of `raw` in stored (uncompressed) blocks.
inline Bytes StoredZlib(const Bytes& raw) {
  Bytes z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    z.push_back(at + n == raw.size() ? 1 : 0);
    Le16(z, uint32_t(n));
    Le16(z, uint32_t(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  Be32(z, b << 16 | a);
  return z;
}

// A PNG of width x height (colour type `type`, 8 bits) whose IDAT holds
// one zero row per image row, with `extra` chunks between IHDR and IDAT.
inline Bytes Png(uint32_t width, uint32_t height, uint8_t type, const Bytes& extra = {}, bool withData = true) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Be32(ihdr, width);
  Be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, type, 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  if (type == 3) PngChunk(png, "PLTE", Bytes(3 * 256, 0x40));
  png.insert(png.end(), extra.begin(), extra.end());
  if (withData) {
    const unsigned channels = type == 2 ? 3 : type == 6 ? 4 : 1;
    PngChunk(png, "IDAT", StoredZlib(Bytes(size_t(height) * (1 + width * channels), 0)));
  } else {
    PngChunk(png, "IDAT", StoredZlib(Bytes(64, 0)));
  }
  PngChunk(png, "IEND", {});
  return png;
}

// A little-endian TIFF structure of `size` bytes whose IFD0 has `entries`
// UNDEFINED entries (tags from `firstTag` up), each declaring the whole
// structure as its value, with an EquipMake entry among them.
inline Bytes SharedValueIfd(uint32_t entries, uint32_t size, uint16_t firstTag = 0x9000) {
  Bytes t = {'I', 'I', 42, 0};
  Le32(t, 8);
  Le16(t, entries);
  Le16(t, 0x010F), Le16(t, 2), Le32(t, size), Le32(t, 0);  // EquipMake: ASCII, the whole block
  for (uint32_t i = 1; i < entries; ++i) Le16(t, firstTag + i), Le16(t, 7), Le32(t, size), Le32(t, 0);
  Le32(t, 0);
  t.resize(size, 'x');
  return t;
}

// A JPEG: a small one from the encoder with `app1` (an EXIF payload
// without its "Exif\0\0" signature) inserted after SOI, `copies` times.
inline Bytes JpegWithApp1(const Bytes& exif, int copies = 1) {
  auto image = Bitmap::Create(8, 8, PixelFormat24bppRGB);
  FileBytes plain;
  EncodeImage(*image, FindEncoderClsid("image/jpeg"), nullptr, plain);
  Bytes marker = {0xFF, 0xE1};
  const size_t length = exif.size() + 8;
  marker.push_back(uint8_t(length >> 8));
  marker.push_back(uint8_t(length));
  marker.insert(marker.end(), {'E', 'x', 'i', 'f', 0, 0});
  marker.insert(marker.end(), exif.begin(), exif.end());
  Bytes jpeg(plain.begin(), plain.begin() + 2);
  for (int i = 0; i < copies; ++i) jpeg.insert(jpeg.end(), marker.begin(), marker.end());
  jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());
  return jpeg;
}

// A 1 x 1 grey TIFF of `size` bytes with `custom` extra BYTE tags, each
// declaring the whole file as its value.
inline Bytes TiffWithCustomTags(uint32_t custom, uint32_t size) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> e = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                          {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, 1}};
  for (uint32_t i = 0; i < custom; ++i) e.push_back({uint16_t(40000 + i), 1, size, 0});
  Bytes t = {'I', 'I', 42, 0};
  Le32(t, 8);
  Le16(t, uint32_t(e.size()));
  for (const Entry& x : e) Le16(t, x.tag), Le16(t, x.type), Le32(t, x.count), Le32(t, x.value);
  Le32(t, 0);
  t.resize(size, 0);
  return t;
}

}  // namespace vellumark::hostile
