// Row conversions between pixel formats through a straight (non-premultiplied)
// BGRA intermediate: 8 bits per channel for the 8-bit formats, 16 bits when
// either side has 16-bit channels (16bppGrayScale, 48bppRGB, 64bppARGB/PARGB).
//
// Channel rules:
// - 8 -> 16 bits widens by v * 257; 16 -> 8 bits rounds, (v + 128) / 257, so
//   that widening and narrowing round-trip exactly.
// - 5- and 6-bit channels widen by bit replication (31 -> 255, 63 -> 255) and
//   narrow by truncation (v >> 3, v >> 2); the 1555 alpha bit is set for
//   alpha >= 128.
// - Premultiplying rounds to nearest, p = (c * a + 127) / 255; un-
//   premultiplying rounds to nearest, c = (p * 255 + a / 2) / a, at most 255;
//   alpha 0 gives colour 0.
// - Formats without alpha read as opaque; writing to them drops alpha.
// - 16bppGrayScale from colour uses (30 R + 59 G + 11 B) / 100.
// - 48/64-bit channels are plain 16-bit values in B, G, R (, A) order.
#include "platform/imaging/pixel_convert.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/imaging/pixel_rows.h"

namespace vellumark {

namespace {

// Converts one row of pixels from any known format to any non-indexed one. ConvertRow looks both
// formats up in a constant table, decodes up to 256 pixels at a time into a stack buffer, changes
// the channel width where the two sides differ, and encodes the result. Equal formats are copied,
// and the two premultiplied formats convert into each other directly, without the straight
// intermediate. Nothing is kept between calls.
struct Bgra8 {
  uint8_t b, g, r, a;
};
struct Bgra16 {
  uint16_t b, g, r, a;
};

// Multiplying by 257 repeats the byte in both halves: 128 (0x80) becomes 0x8080 and 255 becomes
// 65535, so full scale stays full scale.
inline uint16_t Widen(uint8_t v) { return static_cast<uint16_t>(v * 257); }
inline uint8_t Narrow(uint16_t v) { return static_cast<uint8_t>((v + 128u) / 257u); }
inline uint8_t Premultiply8(unsigned c, unsigned a) { return static_cast<uint8_t>((c * a + 127) / 255); }
// Premultiplying at 8 bits loses precision: 200 at alpha 128 is stored as 100 and comes back as
// 199. The cap matters when p exceeds a: 200 at alpha 100 gives 510, which the cast would
// otherwise wrap to 254.
inline uint8_t Unpremultiply8(unsigned p, unsigned a) {
  return a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p * 255 + a / 2) / a));
}
// Full-scale colour gives exactly a, so for 16-bit inputs the result never exceeds alpha.
inline uint16_t Premultiply16(uint32_t c, uint32_t a) {
  return static_cast<uint16_t>((uint64_t(c) * a + 32767) / 65535);
}
inline uint16_t Unpremultiply16(uint32_t p, uint32_t a) {
  return a == 0 ? 0 : static_cast<uint16_t>(std::min<uint64_t>(65535, (uint64_t(p) * 65535 + a / 2) / a));
}
// Assembling the value from bytes makes it little-endian on any host and puts no alignment demand
// on the row.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Callers mask v to five bits first. Those bits stay on top, so the encoders' shift recovers them:
// 16 widens to 132, and 132 >> 3 is 16 again.
inline uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// ---- 8-bit channel formats -------------------------------------------------

using Decode8 = void (*)(const uint8_t* src, Bgra8* out, int n, const Bgra8* lut);
using Encode8 = void (*)(const Bgra8* in, uint8_t* dst, int n);

// Pixel i is counted from the first bit of src, so a chunk has to start on a byte boundary. The
// table needs 1 << Bpp entries; PaletteTable supplies 256, which covers every index.
template <int Bpp>
void DecodeIndexed(const uint8_t* src, Bgra8* out, int n, const Bgra8* lut) {
  for (int i = 0; i < n; ++i) out[i] = lut[GetPackedIndex(src, i, Bpp)];
}

// The top bit is ignored. The unnamed table parameter is there so that all narrow decoders fit the
// Decode8 pointer type. For example, 0x7C00 decodes to r = 255, g = b = 0.
void Decode555(const uint8_t* s, Bgra8* o, int n, const Bgra8*) {
  for (int i = 0; i < n; ++i, s += 2) {
    const unsigned v = Load16(s);
    o[i] = {Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31), 255};
  }
}
void Decode565(const uint8_t* s, Bgra8* o, int n, const Bgra8*) {
  for (int i = 0; i < n; ++i, s += 2) {
    const unsigned v = Load16(s);
    o[i] = {Expand5(v & 31), Expand6((v >> 5) & 63), Expand5((v >> 11) & 31), 255};
  }
}
void Decode1555(const uint8_t* s, Bgra8* o, int n, const Bgra8*) {
  for (int i = 0; i < n; ++i, s += 2) {
    const unsigned v = Load16(s);
    o[i] = {Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31),
            static_cast<uint8_t>(v & 0x8000 ? 255 : 0)};
  }
}
void Decode24(const uint8_t* s, Bgra8* o, int n, const Bgra8*) {
  for (int i = 0; i < n; ++i, s += 3) o[i] = {s[0], s[1], s[2], 255};
}
// The fourth source byte carries no alpha in this format, so it is ignored rather than passed on.
void Decode32Rgb(const uint8_t* s, Bgra8* o, int n, const Bgra8*) {
  for (int i = 0; i < n; ++i, s += 4) o[i] = {s[0], s[1], s[2], 255};
}
// Bgra8 has the byte layout of this format, so its field order must not change; Encode32Argb
// depends on it too.
void Decode32Argb(const uint8_t* s, Bgra8* o, int n, const Bgra8*) { std::memcpy(o, s, static_cast<size_t>(n) * 4); }
void Decode32Pargb(const uint8_t* s, Bgra8* o, int n, const Bgra8*) {
  for (int i = 0; i < n; ++i, s += 4) {
    const unsigned a = s[3];
    if (a == 255)  // opaque pixels, the common case, need no division
      o[i] = {s[0], s[1], s[2], 255};
    else
      o[i] = {Unpremultiply8(s[0], a), Unpremultiply8(s[1], a), Unpremultiply8(s[2], a), s[3]};
  }
}

void Encode555(const Bgra8* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 2) Store16(d, ((in[i].r >> 3) << 10) | ((in[i].g >> 3) << 5) | (in[i].b >> 3));
}
void Encode565(const Bgra8* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 2) Store16(d, ((in[i].r >> 3) << 11) | ((in[i].g >> 2) << 5) | (in[i].b >> 3));
}
// Alpha 127 clears the top bit and 128 sets it, so a decoded pixel has alpha 0 or 255. The colour
// bits are written in both cases.
void Encode1555(const Bgra8* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 2)
    Store16(d, (in[i].a >= 128 ? 0x8000 : 0) | ((in[i].r >> 3) << 10) | ((in[i].g >> 3) << 5) | (in[i].b >> 3));
}
void Encode24(const Bgra8* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 3) d[0] = in[i].b, d[1] = in[i].g, d[2] = in[i].r;
}
// The unused byte is set to 255 rather than left alone, so the output does not depend on what dst
// held before.
void Encode32Rgb(const Bgra8* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 4) d[0] = in[i].b, d[1] = in[i].g, d[2] = in[i].r, d[3] = 255;
}
void Encode32Argb(const Bgra8* in, uint8_t* d, int n) { std::memcpy(d, in, static_cast<size_t>(n) * 4); }
void Encode32Pargb(const Bgra8* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 4) {
    const unsigned a = in[i].a;
    // Only a shortcut: Premultiply8(c, 255) is (255 * c + 127) / 255, which is c.
    if (a == 255)
      d[0] = in[i].b, d[1] = in[i].g, d[2] = in[i].r, d[3] = 255;
    else
      d[0] = Premultiply8(in[i].b, a), d[1] = Premultiply8(in[i].g, a), d[2] = Premultiply8(in[i].r, a), d[3] = in[i].a;
  }
}

// ---- 16-bit channel formats ------------------------------------------------

using Decode16 = void (*)(const uint8_t* src, Bgra16* out, int n);
using Encode16 = void (*)(const Bgra16* in, uint8_t* dst, int n);

void DecodeGray16(const uint8_t* s, Bgra16* o, int n) {
  for (int i = 0; i < n; ++i, s += 2) {
    const uint16_t v = Load16(s);
    o[i] = {v, v, v, 65535};
  }
}
void Decode48(const uint8_t* s, Bgra16* o, int n) {
  for (int i = 0; i < n; ++i, s += 6) o[i] = {Load16(s), Load16(s + 2), Load16(s + 4), 65535};
}
void Decode64(const uint8_t* s, Bgra16* o, int n) {
  for (int i = 0; i < n; ++i, s += 8) o[i] = {Load16(s), Load16(s + 2), Load16(s + 4), Load16(s + 6)};
}
// Opaque pixels need no branch for correctness: with a = 65535 the division returns p unchanged.
void Decode64P(const uint8_t* s, Bgra16* o, int n) {
  for (int i = 0; i < n; ++i, s += 8) {
    const uint16_t a = Load16(s + 6);
    o[i] = {Unpremultiply16(Load16(s), a), Unpremultiply16(Load16(s + 2), a), Unpremultiply16(Load16(s + 4), a), a};
  }
}
void EncodeGray16(const Bgra16* in, uint8_t* d, int n) {
  // The weights add up to 100 and the 50 rounds to nearest, so a grey pixel (v, v, v) keeps
  // exactly v. Alpha plays no part.
  for (int i = 0; i < n; ++i, d += 2) Store16(d, (30u * in[i].r + 59u * in[i].g + 11u * in[i].b + 50) / 100);
}
void Encode48(const Bgra16* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 6) Store16(d, in[i].b), Store16(d + 2, in[i].g), Store16(d + 4, in[i].r);
}
void Encode64(const Bgra16* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 8)
    Store16(d, in[i].b), Store16(d + 2, in[i].g), Store16(d + 4, in[i].r), Store16(d + 6, in[i].a);
}
void Encode64P(const Bgra16* in, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i, d += 8) {
    const uint16_t a = in[i].a;
    Store16(d, Premultiply16(in[i].b, a)), Store16(d + 2, Premultiply16(in[i].g, a));
    Store16(d + 4, Premultiply16(in[i].r, a)), Store16(d + 6, a);
  }
}

// ---- The format table ------------------------------------------------------

// One entry per known format: its native decoder and encoder (8- or 16-bit
// channels). Indexed formats have no encoder.
struct Codec {
  PixelFormat format;
  // Each table entry sets exactly one of decode8 and decode16, and an encoder, if present, has the
  // same width. IsWide and ConvertRow rely on this when they call through the pointers.
  Decode8 decode8;
  Encode8 encode8;
  Decode16 decode16;
  Encode16 encode16;
};
constexpr Codec kCodecs[] = {
    {PixelFormat1bppIndexed, DecodeIndexed<1>, nullptr, nullptr, nullptr},
    {PixelFormat4bppIndexed, DecodeIndexed<4>, nullptr, nullptr, nullptr},
    {PixelFormat8bppIndexed, DecodeIndexed<8>, nullptr, nullptr, nullptr},
    {PixelFormat16bppGrayScale, nullptr, nullptr, DecodeGray16, EncodeGray16},
    {PixelFormat16bppRGB555, Decode555, Encode555, nullptr, nullptr},
    {PixelFormat16bppRGB565, Decode565, Encode565, nullptr, nullptr},
    {PixelFormat16bppARGB1555, Decode1555, Encode1555, nullptr, nullptr},
    {PixelFormat24bppRGB, Decode24, Encode24, nullptr, nullptr},
    {PixelFormat32bppRGB, Decode32Rgb, Encode32Rgb, nullptr, nullptr},
    {PixelFormat32bppARGB, Decode32Argb, Encode32Argb, nullptr, nullptr},
    {PixelFormat32bppPARGB, Decode32Pargb, Encode32Pargb, nullptr, nullptr},
    {PixelFormat48bppRGB, nullptr, nullptr, Decode48, Encode48},
    {PixelFormat64bppARGB, nullptr, nullptr, Decode64, Encode64},
    {PixelFormat64bppPARGB, nullptr, nullptr, Decode64P, Encode64P},
};

// Returns null for formats not in the table, PixelFormatUndefined included.
const Codec* FindCodec(PixelFormat f) {
  for (const Codec& c : kCodecs)
    if (c.format == f) return &c;
  return nullptr;
}
bool IsWide(const Codec& c) { return c.decode16 != nullptr; }

// The palette as straight BGRA, padded to 256 entries with opaque black; an
// empty palette reads as the grey ramp of the format.
std::array<Bgra8, 256> PaletteTable(const ColorPalette& palette, int bpp) {
  std::array<Bgra8, 256> lut;
  lut.fill(Bgra8{0, 0, 0, 255});
  if (palette.Entries.empty()) {
    const int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
      // Spreads the indices over 0..255: steps of 255 for 1 bit, 17 for 4 bits and 1 for 8 bits.
      const uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
      lut[i] = {v, v, v, 255};
    }
    return lut;
  }
  // Entries past 256 are ignored, while indices beyond a short palette keep the opaque black
  // filled in above.
  const size_t n = std::min<size_t>(palette.Entries.size(), 256);
  for (size_t i = 0; i < n; ++i) {
    const ARGB c = palette.Entries[i];
    // Takes 0xAARRGGBB apart from the low end: 0x80FF0000 becomes b = 0, g = 0, r = 255, a = 128.
    lut[i] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
              static_cast<uint8_t>(c >> 24)};
  }
  return lut;
}

// Pixels per conversion chunk; a multiple of 8 so that sub-byte sources stay
// byte-aligned from chunk to chunk.
constexpr int kChunk = 256;

// Going through straight colour would round more than once. For 100 at alpha 128, that route gives
// 199 and then 25672, while widening directly gives 25700, which narrows back to 100.
void ConvertPremultipliedWidth(const uint8_t* src, bool srcWide, uint8_t* dst, int width) {
  // 32bppPARGB <-> 64bppPARGB: premultiplied values widen and narrow as they are.
  for (int i = 0; i < width * 4; ++i) {
    // Here i counts channels, not pixels, alpha included, so the 16-bit side sits at byte 2 * i.
    if (srcWide)
      dst[i] = Narrow(Load16(src + 2 * i));
    else
      Store16(dst + 2 * i, Widen(src[i]));
  }
}

}  // namespace

bool CanConvert(PixelFormat srcFormat, PixelFormat dstFormat) {
  const Codec* s = FindCodec(srcFormat);
  const Codec* d = FindCodec(dstFormat);
  if (s == nullptr || d == nullptr) return false;
  // An indexed destination is accepted only from its own format, as a plain copy, because no
  // encoder maps colours to palette indices.
  return srcFormat == dstFormat || d->encode8 != nullptr || d->encode16 != nullptr;
}

bool ConvertRow(PixelFormat srcFormat, const uint8_t* src, PixelFormat dstFormat, uint8_t* dst, int width,
                const ColorPalette& palette) {
  // CanConvert comes first, so both FindCodec results below can be dereferenced. A width of 0 is
  // valid: it writes nothing and returns true.
  if (!CanConvert(srcFormat, dstFormat) || width < 0 || src == nullptr || dst == nullptr) return false;
  const int srcBpp = GetPixelFormatSize(srcFormat), dstBpp = GetPixelFormatSize(dstFormat);
  if (srcFormat == dstFormat) {
    // Rounds up to whole bytes: 10 pixels at 1 bit take 2 bytes, and the spare bits of the last
    // byte are copied too. memmove permits src and dst to be the same row.
    std::memmove(dst, src, (static_cast<size_t>(width) * srcBpp + 7) / 8);
    return true;
  }
  const Codec& s = *FindCodec(srcFormat);
  const Codec& d = *FindCodec(dstFormat);
  const bool pargbPair = (srcFormat == PixelFormat32bppPARGB && dstFormat == PixelFormat64bppPARGB) ||
                         (srcFormat == PixelFormat64bppPARGB && dstFormat == PixelFormat32bppPARGB);
  if (pargbPair) {
    ConvertPremultipliedWidth(src, IsWide(s), dst, width);
    return true;
  }
  // Stays zeroed for sources that are not indexed, as their decoders never read it.
  std::array<Bgra8, 256> lut{};
  if (IsIndexedPixelFormat(srcFormat)) lut = PaletteTable(palette, srcBpp);

  // Each chunk is decoded in full into these buffers before any of it is written, which is what
  // makes in-place conversion work for formats of equal pixel size.
  Bgra8 narrow[kChunk];
  Bgra16 wide[kChunk];
  const bool viaWide = IsWide(s) || IsWide(d);
  for (int x = 0; x < width; x += kChunk) {
    const int n = std::min(kChunk, width - x);
    // Multiplies before dividing, so sub-byte formats work: at x = 256 a 1-bit source is at byte
    // 32 and a 24-bit one at byte 768.
    const uint8_t* in = src + static_cast<size_t>(x) * srcBpp / 8;
    uint8_t* out = dst + static_cast<size_t>(x) * dstBpp / 8;
    if (!viaWide) {
      s.decode8(in, narrow, n, lut.data());
      d.encode8(narrow, out, n);
      continue;
    }
    if (IsWide(s)) {
      s.decode16(in, wide, n);
    } else {
      s.decode8(in, narrow, n, lut.data());
      for (int i = 0; i < n; ++i)
        wide[i] = {Widen(narrow[i].b), Widen(narrow[i].g), Widen(narrow[i].r), Widen(narrow[i].a)};
    }
    if (IsWide(d)) {
      d.encode16(wide, out, n);
    } else {
      // Reached only with a wide source, since viaWide needs one wide side, so the narrow buffer
      // is free to hold the result.
      for (int i = 0; i < n; ++i)
        narrow[i] = {Narrow(wide[i].b), Narrow(wide[i].g), Narrow(wide[i].r), Narrow(wide[i].a)};
      d.encode8(narrow, out, n);
    }
  }
  return true;
}

}  // namespace vellumark
