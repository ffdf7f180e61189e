// Decoding the DIBs of metafile records: core and info headers, 1 to 32 bits,
// colour tables, bit fields and run-length compression.
#include "platform/metafile/dib.h"

#include <algorithm>

#include "platform/codecs/codec_registry.h"

namespace vellumark::metafile {

namespace {

struct DibHeader {
  uint32_t size = 0;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool core = false;
};

bool ReadHeader(RecordReader& r, DibHeader& h) {
  h.size = r.U32();
  if (h.size == 12) {
    h.core = true;
    h.width = r.U16(), h.height = r.I16();
    r.U16();
    h.bitCount = r.U16();
  } else if (h.size >= 40 && h.size <= 1024) {
    h.width = r.I32(), h.height = r.I32();
    r.U16();
    h.bitCount = r.U16();
    h.compression = r.U32();
    r.Skip(12);
    h.colorsUsed = r.U32();
    r.U32();
    if (h.size >= 52) h.masks[0] = r.U32(), h.masks[1] = r.U32(), h.masks[2] = r.U32();
    if (h.size >= 56) h.masks[3] = r.U32();
    r.Seek(h.size);
    if (h.compression == 3 && h.size == 40) h.masks[0] = r.U32(), h.masks[1] = r.U32(), h.masks[2] = r.U32();
  } else {
    return false;
  }
  return r.Ok() && h.width > 0 && h.height != 0 && h.height != INT32_MIN;
}

uint32_t Opaque(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// Value of a masked channel scaled to 0..255.
uint8_t Channel(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1)) mask >>= 1, ++shift;
  return static_cast<uint8_t>(((v >> shift) & mask) * 255 / mask);
}

// Decodes run-length rows (BI_RLE8 / BI_RLE4) into palette indices; pixels not
// reached keep index 0.
void DecodeRle(RecordReader bits, bool four, int width, int height, std::vector<uint8_t>& indices) {
  indices.assign(size_t(width) * size_t(height), 0);
  int x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](uint8_t v) {
    if (x < width && y < height) indices[size_t(y) * size_t(width) + size_t(x)] = v;
    ++x;
  };
  while (bits.Ok() && bits.Remaining() >= 2 && y < height) {
    const uint8_t count = bits.U8(), value = bits.U8();
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? uint8_t(i & 1 ? value & 0xF : value >> 4) : value);
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      x += bits.U8(), y += bits.U8();
    } else {
      const int n = value;
      const int bytes = four ? (n + 1) / 2 : n;
      const uint8_t* run = bits.Bytes(size_t(bytes));
      if (!run) break;
      for (int i = 0; i < n; ++i) put(four ? uint8_t(i & 1 ? run[i / 2] & 0xF : run[i / 2] >> 4) : run[i]);
      if (bytes & 1) bits.Skip(1);
    }
  }
}

}  // namespace

bool DecodeEmbedded(RecordReader bytes, int width, int height, DibImage& out) {
  if (bytes.Size() == 0) return false;
  const std::unique_ptr<Bitmap> image = LoadBitmapFromMemory(bytes.Data(), bytes.Size());
  const int w = image->GetWidth(), h = image->GetHeight();
  if (!image->IsValid() || w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxDibPixels) return false;
  if ((width > 0 && w != width) || (height > 0 && h != height)) return false;
  out.width = w, out.height = h, out.monochrome = false;
  out.bits.clear();
  out.pixels.assign(size_t(w) * size_t(h), 0);
  BitmapData data;
  data.Stride = w * 4;
  data.Scan0 = out.pixels.data();
  if (image->LockBits(Rect{0, 0, w, h}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppPARGB, &data) !=
      Ok)
    return false;
  image->UnlockBits(&data);
  return true;
}

bool DecodeDib(RecordReader info, RecordReader bits, uint32_t usage, DibImage& out) {
  DibHeader h;
  if (!ReadHeader(info, h)) return false;
  const bool topDown = h.height < 0;
  const int width = h.width, height = topDown ? -h.height : h.height;
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return false;
  if (h.compression == 4 || h.compression == 5) return DecodeEmbedded(bits, width, height, out);  // BI_JPEG, BI_PNG
  const int bpp = h.bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (h.compression > 3 || (h.compression == 1 && bpp != 8) || (h.compression == 2 && bpp != 4)) return false;

  // Colour table.
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    const uint32_t entries = h.colorsUsed && h.colorsUsed < (1u << bpp) ? h.colorsUsed : (1u << bpp);
    for (uint32_t i = 0; i < entries && info.Ok(); ++i) {
      if (usage == 1) {  // indices into a logical palette we do not keep: a grey ramp
        const uint16_t index = info.U16();
        const uint8_t g = static_cast<uint8_t>(entries == 2 ? (index ? 255 : 0) : index * 255 / (entries - 1));
        palette.push_back(Opaque(g, g, g));
      } else {
        const uint8_t b = info.U8(), g = info.U8(), r = info.U8();
        if (!h.core) info.U8();
        palette.push_back(Opaque(r, g, b));
      }
    }
    if (!info.Ok()) palette.resize(palette.size() ? palette.size() - 1 : 0);
    if (palette.empty()) palette = {Opaque(0, 0, 0), Opaque(255, 255, 255)};
    palette.resize(size_t(1) << bpp, palette.back());
  }

  if (h.compression == 0 || h.compression == 3) {
    const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;
    if (bits.Size() / stride < size_t(height)) return false;  // rows missing: checked before allocating
  }
  out.width = width, out.height = height;
  out.monochrome = bpp == 1;
  out.pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
  out.bits.clear();
  if (out.monochrome) out.bits.assign(out.pixels.size(), 0);

  if (h.compression == 1 || h.compression == 2) {
    std::vector<uint8_t> indices;
    DecodeRle(bits, h.compression == 2, width, height, indices);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out.pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)] =
            palette[indices[size_t(y) * size_t(width) + size_t(x)]];
    return true;
  }

  uint32_t masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
  if (h.compression != 3 || !(masks[0] | masks[1] | masks[2])) {
    if (bpp == 16)
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;
  if (bits.Size() / stride < size_t(height)) return false;  // rows missing
  const size_t rows = size_t(height);
  const uint8_t* data = bits.Data();
  for (size_t row = 0; row < rows; ++row) {
    const uint8_t* src = data + row * stride;
    const size_t y = topDown ? row : size_t(height) - 1 - row;
    uint32_t* dst = &out.pixels[y * size_t(width)];
    for (int x = 0; x < width; ++x) {
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          const int shift = 8 - bpp - (x * bpp) % 8;
          const uint8_t index = static_cast<uint8_t>((src[size_t(x) * bpp / 8] >> shift) & ((1 << bpp) - 1));
          dst[x] = palette[index];
          if (bpp == 1) out.bits[y * size_t(width) + size_t(x)] = index;
          break;
        }
        case 16: {
          const uint32_t v = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
          dst[x] = Opaque(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
          break;
        }
        case 24:
          dst[x] = Opaque(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
          break;
        default: {
          const uint32_t v = uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 | uint32_t(src[4 * x + 2]) << 16 |
                             uint32_t(src[4 * x + 3]) << 24;
          dst[x] = Opaque(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
        }
      }
    }
  }
  return true;
}

bool DecodePackedDib(RecordReader packed, uint32_t usage, DibImage& out) {
  RecordReader probe = packed;
  DibHeader h;
  if (!ReadHeader(probe, h)) return false;
  size_t offset = h.size;
  if (h.compression == 3 && h.size == 40) offset += 12;
  if (h.bitCount <= 8) {
    const uint32_t entries = h.colorsUsed && h.colorsUsed < (1u << h.bitCount) ? h.colorsUsed : (1u << h.bitCount);
    offset += size_t(entries) * (usage == 1 ? 2 : h.core ? 3 : 4);
  }
  if (offset > packed.Size()) return false;
  return DecodeDib(packed.Sub(0, offset), packed.Sub(offset, packed.Size() - offset), usage, out);
}

}  // namespace vellumark::metafile
