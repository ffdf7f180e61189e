// Decoding the DIBs of metafile records: core and info headers, 1 to 32 bits,
// colour tables, bit fields and run-length compression.
#include "platform/metafile/dib.h"

#include <algorithm>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/dib_reader.h"

namespace vellumark::metafile {

namespace {

using codecs::DibInfo;

// The header at the start of `info` as a metafile record may give it: the
// core header or an info header of 40 to 1024 bytes (GDI reads what it knows
// of longer ones).
bool ReadHeader(const RecordReader& info, DibInfo& h) {
  return codecs::ReadDibHeader(info.Data(), info.Size(), h) &&
         (h.headerSize == 12 || (h.headerSize >= 40 && h.headerSize <= 1024));
}

// Packs 0xAARRGGBB: (255, 128, 0) becomes 0xFFFF8000.
uint32_t Opaque(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

}  // namespace

// Decodes a complete image file held in a record. A positive `width` or `height` must match the
// image's own; zero accepts any size.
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
  // LockBits writes straight into out.pixels, so the stride must be that of rows without gaps.
  // `out` is already changed if this fails; use it only after a true result.
  data.Scan0 = out.pixels.data();
  if (image->LockBits(Rect{0, 0, w, h}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppPARGB, &data) !=
      Ok)
    return false;
  image->UnlockBits(&data);
  return true;
}

bool DecodeDib(RecordReader info, RecordReader bits, uint32_t usage, DibImage& out) {
  DibInfo h;
  // The product is taken in 64 bits and limited before the sizes are narrowed to int and used for
  // allocation.
  if (!ReadHeader(info, h) || uint64_t(h.width) * uint64_t(h.height) > kMaxDibPixels) return false;
  const int width = int(h.width), height = int(h.height);
  const bool topDown = h.topDown;
  if (h.compression == codecs::kDibJpeg || h.compression == codecs::kDibPng)
    return DecodeEmbedded(bits, width, height, out);
  const int bpp = int(h.bitCount);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // JPEG and PNG have already left above; each run-length form is accepted only with its own pixel
  // depth.
  if (h.compression > codecs::kDibBitFields || (h.compression == codecs::kDibRle8 && bpp != 8) ||
      (h.compression == codecs::kDibRle4 && bpp != 4))
    return false;

  // Colour table.
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    // A table offset beyond the record gives an empty reader, and the palette then falls back to
    // black and white below.
    RecordReader table = info.Sub(h.tableOffset, info.Size() - std::min(h.tableOffset, info.Size()));
    if (usage == 1) {  // indices into a logical palette we do not keep: a grey ramp
      const size_t entries = h.ColorEntries();
      for (size_t i = 0; i < entries && table.Remaining() >= 2; ++i) {
        const uint16_t index = table.U16();
        const uint8_t g = static_cast<uint8_t>(entries == 2 ? (index ? 255 : 0) : index * 255 / (entries - 1));
        palette.push_back(Opaque(g, g, g));
      }
    } else {
      palette = codecs::ReadDibColorTable(table.Data(), table.Size(), h);
    }
    if (palette.empty()) palette = {Opaque(0, 0, 0), Opaque(255, 255, 255)};
    // Filled up to every index the depth can hold, so the pixel loop needs no range check: with 3
    // colours at 4 bits, indices 3 to 15 repeat the third.
    palette.resize(size_t(1) << bpp, palette.back());
  }

  const size_t stride = codecs::DibStride(uint64_t(width), uint32_t(bpp));
  const bool rle = h.compression == codecs::kDibRle8 || h.compression == codecs::kDibRle4;
  // Dividing avoids a product that could overflow: 159 bytes at stride 16 hold 9 whole rows, too
  // few for 10. Run-length data has no fixed row size and is exempt.
  if (!rle && bits.Size() / stride < size_t(height)) return false;  // rows missing: checked before allocating
  out.width = width, out.height = height;
  out.monochrome = bpp == 1;
  out.pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
  // Cleared so that a reused `out` keeps nothing old: afterwards `bits` is filled only for 1-bit
  // images and `alpha` only for 32-bit ones.
  out.bits.clear();
  out.alpha.clear();
  if (out.monochrome) out.bits.assign(out.pixels.size(), 0);
  if (bpp == 32) out.alpha.assign(out.pixels.size(), 0);

  if (rle) {
    // Pixels the data never reaches take colour 0.
    for (int y = 0; y < height; ++y) std::fill_n(&out.pixels[size_t(y) * size_t(width)], size_t(width), palette[0]);
    codecs::ForEachRlePixel(bits.Data(), bits.Size(), h.compression == codecs::kDibRle4, width, height,
                            [&](int x, int y, uint8_t index) {
                              // y counts from the bottom row: with 10 rows, y = 0 lands in output
                              // row 9. Nothing is checked here, so positions must lie inside the
                              // image and indices inside the palette.
                              out.pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)] = palette[index];
                            });
    return true;
  }

  uint32_t masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
  // Without usable masks, 16-bit pixels are read as 5 bits per colour and 32-bit ones as 8. The
  // other depths never use the masks.
  if (h.compression != codecs::kDibBitFields || !(masks[0] | masks[1] | masks[2])) {
    if (bpp == 16)
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  const codecs::Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  const size_t rows = size_t(height);
  const uint8_t* data = bits.Data();
  for (size_t row = 0; row < rows; ++row) {
    const uint8_t* src = data + row * stride;
    // Output rows run from the top, so a bottom-up image is flipped: of 10 rows, stored row 0
    // becomes row 9.
    const size_t y = topDown ? row : size_t(height) - 1 - row;
    uint32_t* dst = &out.pixels[y * size_t(width)];
    for (int x = 0; x < width; ++x) {
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          // The leftmost pixel sits in a byte's highest bits. At 4 bits, x = 3 reads byte 12 / 8 =
          // 1 with shift 8 - 4 - 4 = 0, its low half.
          const int shift = 8 - bpp - (x * bpp) % 8;
          const uint8_t index = static_cast<uint8_t>((src[size_t(x) * bpp / 8] >> shift) & ((1 << bpp) - 1));
          dst[x] = palette[index];
          if (bpp == 1) out.bits[y * size_t(width) + size_t(x)] = index;
          break;
        }
        case 16: {
          const uint32_t v = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
          dst[x] = Opaque(red.Scale(v), green.Scale(v), blue.Scale(v));
          break;
        }
        case 24:
          dst[x] = Opaque(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
          break;
        default: {
          const uint32_t v = uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 | uint32_t(src[4 * x + 2]) << 16 |
                             uint32_t(src[4 * x + 3]) << 24;
          dst[x] = Opaque(red.Scale(v), green.Scale(v), blue.Scale(v));
          // The fourth byte is kept exactly as stored, while the pixel itself stays opaque and its
          // colours are not multiplied by it.
          out.alpha[y * size_t(width) + size_t(x)] = src[4 * x + 3];
        }
      }
    }
  }
  return true;
}

// Splits a DIB whose header, colour table and pixels follow each other, then hands both parts to
// DecodeDib, which reads the header again.
bool DecodePackedDib(RecordReader packed, uint32_t usage, DibImage& out) {
  DibInfo h;
  if (!ReadHeader(packed, h)) return false;
  size_t offset = h.tableOffset;
  // Palette indices take 2 bytes each instead of a colour's size: 16 entries after a table offset
  // of 40 put the pixels at 72, or at 104 with 4-byte colours.
  if (h.bitCount <= 8) offset += h.ColorEntries() * (usage == 1 ? 2 : h.ColorEntrySize());
  // Keeps the subtraction below from wrapping around. An offset equal to the size passes and
  // leaves empty pixel data for DecodeDib to judge.
  if (offset > packed.Size()) return false;
  return DecodeDib(packed.Sub(0, offset), packed.Sub(offset, packed.Size() - offset), usage, out);
}

}  // namespace vellumark::metafile
