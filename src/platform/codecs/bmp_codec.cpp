// BMP and DIB decoder and encoder: every header version, 1/2/4/8 bpp with
// palettes, RLE4 and RLE8, 16 and 32 bpp with 5-5-5 or bit-field masks,
// 24 bpp, top-down rows, and embedded JPEG/PNG streams.
#include <algorithm>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/dib_reader.h"

namespace vellumark::codecs {
namespace {

// Reads and writes bitmaps with or without the 14-byte file header. DecodeBmpFile and
// DecodePackedDib differ only in where the info header starts and whether a pixel offset is known;
// both end in DecodeDib, which validates the header, picks a pixel format, reads the palette,
// locates the pixels and then takes one of three paths: an embedded stream, RLE or plain rows.
// Encoding is separate: LayoutFor chooses what is written for a pixel format, and EncodeBmp emits
// headers, masks, palette and bottom-up rows in file order.
constexpr uint32_t kRgb = kDibRgb, kRle8 = kDibRle8, kRle4 = kDibRle4, kBitFields = kDibBitFields, kJpeg = kDibJpeg,
                   kPng = kDibPng, kAlphaBitFields = kDibAlphaBitFields;
constexpr size_t kFileHeaderSize = 14;

// Sizes from 16 to 64 are accepted in steps of four, which takes in shortened OS/2 v2 headers as
// well as the 40, 52 and 56 byte Windows ones.
bool IsKnownHeaderSize(uint32_t size) {
  return size == 12 || (size >= 16 && size <= 64 && size % 4 == 0) || size == 108 || size == 124;
}

// Reads the DIB header at `p` (`avail` bytes) with the masks after it. False
// for headers this decoder does not know, truncated headers and impossible
// values.
bool ParseInfo(const uint8_t* p, size_t avail, DibInfo& info) {
  if (!ReadDibHeader(p, avail, info) || !IsKnownHeaderSize(info.headerSize) || info.planes != 1) return false;
  // OS/2 v2 reuses 3 and 4 for Huffman 1D and RLE24, which are not decoded.
  if (info.os2 && info.compression >= kBitFields) return false;
  switch (info.compression) {
    case kRgb:
      return info.bitCount == 1 || info.bitCount == 2 || info.bitCount == 4 || info.bitCount == 8 ||
             info.bitCount == 16 || info.bitCount == 24 || info.bitCount == 32;
    case kRle8:
      // Run-length data addresses its rows from the bottom, and DecodeRle flips them on that
      // assumption, so a top-down flag is refused here.
      return info.bitCount == 8 && !info.topDown;
    case kRle4:
      return info.bitCount == 4 && !info.topDown;
    case kBitFields:
    case kAlphaBitFields:
      return info.bitCount == 16 || info.bitCount == 32;
    case kJpeg:
    case kPng:
      // The bit count is not checked for an embedded stream, since the inner decoder finds the
      // real format. Code that uses bitCount must therefore exclude these files first, as
      // DecodeDib does.
      return true;
    default:
      return false;
  }
}

// The colour table padded to the full size with opaque black.
ColorPalette ReadPalette(const uint8_t* p, size_t avail, const DibInfo& info) {
  ColorPalette palette;
  palette.Entries = ReadDibColorTable(p, avail, info);
  // Padding means that every index a pixel can hold has an entry: a 4 bpp file storing 2 colours
  // still gets 16. It also cuts a table that is longer than the bit depth can address.
  palette.Entries.resize(size_t(1) << info.bitCount, MakeARGB(255, 0, 0, 0));
  return palette;
}

// RLE4/RLE8 data into an indexed bitmap (8 or 4 bits per pixel). Pixels the
// data never reaches stay index 0; runs past the row end are clipped.
void DecodeRle(const uint8_t* src, size_t size, bool four, Bitmap& out) {
  const int w = out.GetWidth(), h = out.GetHeight();
  ForEachRlePixel(src, size, four, w, h, [&](int x, int y, uint8_t index) {
    // The callback's y counts up from the bottom row, while bitmap rows count down from the top.
    uint8_t* row = out.Row(h - 1 - y);
    if (!four) {
      row[x] = index;
    } else if (x % 2 == 0) {
      // Two pixels share a byte, the even x in the high half. Only that half is replaced, because
      // the data may skip a pixel and its neighbour must survive.
      row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | (index << 4));
    } else {
      row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (index & 0x0F));
    }
  });
}

// Which pixel format keeps the file's bits; Undefined means "decode the
// masks into 24 or 32 bits".
PixelFormat DirectFormat(const DibInfo& info) {
  const uint32_t r = info.masks[0], g = info.masks[1], b = info.masks[2], a = info.masks[3];
  const bool fields = info.compression == kBitFields || info.compression == kAlphaBitFields;
  switch (info.bitCount) {
    case 1:
      return PixelFormat1bppIndexed;
    case 2:
    case 4:
      return PixelFormat4bppIndexed;
    case 8:
      return PixelFormat8bppIndexed;
    case 24:
      return PixelFormat24bppRGB;
    case 16:
      // Without bit fields, 16 bpp means 5-5-5. Files with masks keep their bits only if the masks
      // equal a native layout exactly; others, such as 4-4-4, go through Channel scaling in
      // CopyRow.
      if (!fields || (r == 0x7C00 && g == 0x3E0 && b == 0x1F && a == 0)) return PixelFormat16bppRGB555;
      if (r == 0xF800 && g == 0x7E0 && b == 0x1F && a == 0) return PixelFormat16bppRGB565;
      return PixelFormatUndefined;
    case 32:
      if (!fields || (r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0)) return PixelFormat32bppRGB;
      if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0xFF000000) return PixelFormat32bppARGB;
      return PixelFormatUndefined;
    default:
      return PixelFormatUndefined;
  }
}

// Copies one stored row into the bitmap row, converting 2 bpp to 4 bpp and
// bit-field pixels to 24/32 bits.
void CopyRow(const uint8_t* src, uint8_t* dst, int width, const DibInfo& info, PixelFormat format,
             const Channel* channels) {
  if (info.bitCount == 2) {
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel sits in the top two bits. For x = 5 this reads byte 1 shifted right by
      // 4, and the value lands in the low half of output byte 2.
      const uint8_t v = (src[x / 4] >> (6 - 2 * (x % 4))) & 3;
      // An even x writes the whole byte and clears the low half, which the following odd x then
      // fills, so pixels have to be handled left to right.
      dst[x / 2] = static_cast<uint8_t>(x % 2 ? dst[x / 2] | v : v << 4);
    }
    return;
  }
  if (DirectFormat(info) == format) {
    // Only the bytes that hold pixels are copied, rounded up to a whole byte: 10 pixels at 1 bpp
    // take 2. The last row in the file may lack its padding, so copying a full stride could read
    // past the end.
    std::memcpy(dst, src, (static_cast<size_t>(width) * GetPixelFormatSize(format) + 7) / 8);
    if (format == PixelFormat32bppRGB)  // the fourth byte is unused in the file
      for (int x = 0; x < width; ++x) dst[4 * x + 3] = 255;
    return;
  }
  const int bytes = static_cast<int>(info.bitCount / 8);
  const int outBytes = GetPixelFormatSize(format) / 8;
  for (int x = 0; x < width; ++x) {
    const uint32_t v = bytes == 2 ? Le16(src + 2 * x) : Le32(src + 4 * x);
    uint8_t* d = dst + outBytes * x;
    // Channels are ordered red, green, blue, alpha like the masks, whereas the output has blue
    // first, hence the reversed indices.
    d[0] = channels[2].Scale(v);
    d[1] = channels[1].Scale(v);
    d[2] = channels[0].Scale(v);
    if (outBytes == 4) d[3] = channels[3].Scale(v);
  }
}

// Decodes the DIB whose info header starts at `infoAt`. `pixelOffset` counts from the start of
// `data`; 0 stands for unknown and makes the pixels follow the palette.
std::unique_ptr<Bitmap> DecodeDib(const uint8_t* data, size_t size, size_t infoAt, size_t pixelOffset) {
  DibInfo info;
  if (infoAt >= size || !ParseInfo(data + infoAt, size - infoAt, info)) return Refuse();
  const size_t after = infoAt + info.tableOffset;
  if (info.compression == kRgb) std::fill(std::begin(info.masks), std::end(info.masks), 0u);
  if (info.bitCount == 16 && info.compression == kRgb)
    info.masks[0] = 0x7C00, info.masks[1] = 0x3E0, info.masks[2] = 0x1F;

  PixelFormat format = DirectFormat(info);
  // Unusual masks are widened to 8 bits per channel, with an alpha channel only if the file
  // defines an alpha mask.
  if (format == PixelFormatUndefined) format = info.masks[3] != 0 ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  const bool embedded = info.compression == kJpeg || info.compression == kPng;
  // The limit is checked before the palette or any pixel is read, because a tiny RLE file can
  // claim huge dimensions. An embedded image is left out, as its real size is in the inner stream.
  if (!embedded && !FitsDecodeLimit(static_cast<uint64_t>(info.width), static_cast<uint64_t>(info.height),
                                    static_cast<unsigned>(GetPixelFormatSize(format))))
    return Refuse(OutOfMemory);

  ColorPalette palette;
  size_t paletteEnd = after;
  if (info.bitCount <= 8 && !embedded) {
    // A file header whose pixel offset cuts the palette short wins over
    // the palette size the header claims.
    size_t avail = size - after;
    if (pixelOffset > after && pixelOffset <= size) avail = pixelOffset - after;
    palette = ReadPalette(data + after, avail, info);
    // The palette ends where its entries or the available bytes end, whichever comes first. With 8
    // bpp, `after` at 54 and a pixel offset of 118, only 64 bytes are palette, and paletteEnd is
    // 118 instead of 1078.
    paletteEnd = after + std::min(info.ColorEntries() * info.ColorEntrySize(), avail);
  }
  size_t offset = pixelOffset;
  // An offset pointing into the headers or palette, or past the end of the file, is replaced by
  // the first byte after the palette. The 0 from DecodePackedDib takes this route too.
  if (offset < paletteEnd || offset >= size) offset = paletteEnd;
  if (offset >= size) return Refuse();
  const uint8_t* pixels = data + offset;
  const size_t pixelBytes = size - offset;

  if (embedded) {
    // Only the named format is accepted inside, so files cannot nest.
    const ImageDecoder innerDecoder = info.compression == kJpeg ? JpegDecoder() : PngDecoder();
    if (!innerDecoder.Matches(pixels, std::min<size_t>(pixelBytes, 64))) return Refuse();
    auto inner = innerDecoder.Decode(std::make_shared<const FileBytes>(pixels, pixels + pixelBytes));
    // The inner decoder names its own format; the caller opened a BMP, so that is what gets
    // reported.
    if (inner->IsValid()) inner->SetRawFormat("image/bmp");
    return inner;
  }

  auto out = NewFrame(static_cast<uint64_t>(info.width), static_cast<uint64_t>(info.height), format);
  if (!out->IsValid()) return out;
  const int w = out->GetWidth(), h = out->GetHeight();
  if (IsIndexedPixelFormat(format)) out->SetPalette(palette);

  if (info.compression == kRle8 || info.compression == kRle4) {
    DecodeRle(pixels, pixelBytes, info.compression == kRle4, *out);
  } else {
    const size_t stride = DibStride(static_cast<uint64_t>(info.width), info.bitCount);
    // Bytes of a row that carry pixels, without padding. At 24 bpp a width of 5 gives 15 against a
    // stride of 16, so two rows need at least 31 bytes.
    const size_t lastRow = (static_cast<uint64_t>(info.width) * info.bitCount + 7) / 8;
    // The last row's padding may be missing; anything shorter is refused.
    if (pixelBytes < stride * (h - 1) + lastRow) return Refuse();
    const Channel channels[4] = {Channel(info.masks[0]), Channel(info.masks[1]), Channel(info.masks[2]),
                                 Channel(info.masks[3])};
    for (int y = 0; y < h; ++y) {
      // Files normally store the bottom row first, so bitmap row 0 comes from stored row h - 1
      // unless the header says top-down.
      const size_t stored = info.topDown ? y : h - 1 - y;
      CopyRow(pixels + stored * stride, out->Row(y), w, info, format, channels);
    }
  }
  // Zero or negative values carry no usable density, and the bitmap then keeps the resolution it
  // already has.
  if (info.pelsX > 0 && info.pelsY > 0)
    out->SetResolution(DpiFromPixelsPerMetre(info.pelsX), DpiFromPixelsPerMetre(info.pelsY));
  out->SetRawFormat("image/bmp");
  return out;
}

std::unique_ptr<Bitmap> DecodeBmpFile(std::shared_ptr<const FileBytes> file) {
  const FileBytes& f = *file;
  // Room for the file header and the smallest info header; this also covers the read of the pixel
  // offset at bytes 10 to 13.
  if (f.size() < kFileHeaderSize + 12) return Refuse();
  return DecodeDib(f.data(), f.size(), kFileHeaderSize, Le32(f.data() + 10));
}

std::unique_ptr<Bitmap> DecodePackedDib(std::shared_ptr<const FileBytes> file) {
  return DecodeDib(file->data(), file->size(), 0, 0);
}

// ---- Encoder ----

struct BmpLayout {
  uint32_t bitCount;
  uint32_t compression;
  PixelFormat rowFormat;  // format of the rows written
};

// Formats a plain BMP can hold are written as they are. Premultiplied and 64-bit ones become
// 32-bit ARGB, and the remainder falls to 24-bit RGB. Only 5-6-5 needs bit fields, since
// uncompressed 16 bpp is read as 5-5-5.
BmpLayout LayoutFor(PixelFormat f) {
  switch (f) {
    case PixelFormat1bppIndexed:
      return {1, kRgb, f};
    case PixelFormat4bppIndexed:
      return {4, kRgb, f};
    case PixelFormat8bppIndexed:
      return {8, kRgb, f};
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555:
      return {16, kRgb, f};
    case PixelFormat16bppRGB565:
      return {16, kBitFields, f};
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
      return {32, kRgb, f};
    case PixelFormat32bppPARGB:
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB:
      return {32, kRgb, PixelFormat32bppARGB};
    default:
      return {24, kRgb, PixelFormat24bppRGB};
  }
}

}  // namespace

ImageDecoder BmpDecoder() {
  return {"image/bmp", [](const uint8_t* h, size_t n) { return n >= 2 && h[0] == 'B' && h[1] == 'M'; }, DecodeBmpFile};
}

ImageDecoder DibDecoder() {
  // With no signature to go by, the test is stricter than ParseInfo: fewer header sizes, exactly
  // one plane and no 2 bpp. Sixteen bytes are needed to reach the end of the bit count at offset
  // 14.
  auto matches = [](const uint8_t* h, size_t n) {
    if (n < 16) return false;
    const uint32_t size = Le32(h);
    if (size != 40 && size != 52 && size != 56 && size != 108 && size != 124) return false;
    const uint32_t bits = Le16(h + 14);
    return Le16(h + 12) == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
  };
  return {"image/bmp", matches, DecodePackedDib};
}

Status EncodeBmp(const Bitmap& image, EncoderParameters, FileBytes& out) {
  const BmpLayout layout = LayoutFor(image.GetPixelFormat());
  RowSource rows(image, layout.rowFormat);
  if (!rows.ok()) return InvalidParameter;
  const int w = image.GetWidth(), h = image.GetHeight();
  const uint32_t stride = static_cast<uint32_t>(DefaultStride(w, layout.rowFormat));
  ColorPalette palette;
  if (layout.bitCount <= 8) image.GetPalette(palette);
  const uint32_t paletteCount = layout.bitCount <= 8 ? 1u << layout.bitCount : 0;
  const uint32_t masksBytes = layout.compression == kBitFields ? 12 : 0;
  // File header, 40-byte info header, optional masks and palette: 1078 for 8 bpp, 66 for 5-6-5 and
  // 54 for 24 bpp.
  const uint32_t offset = static_cast<uint32_t>(kFileHeaderSize + 40 + masksBytes + 4 * paletteCount);
  const uint64_t total = offset + static_cast<uint64_t>(stride) * h;
  // The header stores the file size in 32 bits, so a larger result is refused before anything is
  // written.
  if (total > 0xFFFFFFFFu) return ValueOverflow;

  out.clear();
  out.reserve(static_cast<size_t>(total));
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, static_cast<uint32_t>(total));
  PutLe32(out, 0);
  PutLe32(out, offset);
  PutLe32(out, 40);
  PutLe32(out, static_cast<uint32_t>(w));
  // A positive height marks the rows as bottom-up, matching the descending loop at the end.
  PutLe32(out, static_cast<uint32_t>(h));
  PutLe16(out, 1);
  PutLe16(out, layout.bitCount);
  PutLe32(out, layout.compression);
  PutLe32(out, static_cast<uint32_t>(stride * h));
  PutLe32(out, PixelsPerMetreFromDpi(image.GetHorizontalResolution()));
  PutLe32(out, PixelsPerMetreFromDpi(image.GetVerticalResolution()));
  PutLe32(out, paletteCount);
  PutLe32(out, 0);
  if (masksBytes) {
    PutLe32(out, 0xF800);
    PutLe32(out, 0x7E0);
    PutLe32(out, 0x1F);
  }
  for (uint32_t i = 0; i < paletteCount; ++i) {
    // The header promises paletteCount entries, so a shorter palette is filled up with black to
    // keep the pixels at `offset`.
    const ARGB c = i < palette.Entries.size() ? palette.Entries[i] : 0;
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c >> 16));
    out.push_back(0);
  }
  // The pixels of each row, then zeros to the four-byte boundary.
  const size_t rowBytes = (static_cast<size_t>(w) * GetPixelFormatSize(layout.rowFormat) + 7) / 8;
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* r = rows.Row(y);
    // The row is copied at once because RowSource may reuse its buffer on the next Row call.
    out.insert(out.end(), r, r + rowBytes);
    out.insert(out.end(), stride - rowBytes, 0);
  }
  return Ok;
}

}  // namespace vellumark::codecs
