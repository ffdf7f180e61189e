// TIFF decoder and encoder on libtiff: every page through the page frame
// dimension; bilevel (fax), grey, palette, RGB(A) and CMYK of any depth
// from 1 to 32 bits and floating samples, planar and tiled layouts, every
// compression libtiff decodes; other photometric kinds (YCbCr, Lab, LogLuv)
// through libtiff's RGBA reader. Saving writes LZW, CCITT3, CCITT4,
// PackBits or no compression, and the image's items through our IFD writer.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/color_management.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/exif_writer.h"
#include "platform/codecs/sample_scaling.h"

namespace vellumark::codecs {
namespace {

// Turns TIFF bytes in memory into bitmaps, page by page, and a bitmap back into a one-page TIFF,
// with libtiff reaching the bytes through callbacks. Decoding checks the directory limits, opens
// the file, reads the page's fields and then takes one of three routes: plain row copies,
// sample-by-sample unpacking, or libtiff's RGBA reader. A page is decoded into a bitmap of its own
// and handed over once it succeeds. Further pages share the file bytes and open their own handle
// on each request. Encoding chooses the layout, writes the rows, closes the handle and then merges
// the image's items into the finished bytes.
constexpr uint32_t kMaxPages = kDecodeLimits.Frames;

// A TIFF file in memory, read-only (decoding) or growing (encoding).
struct MemoryFile {
  // Borrowed, not owned: the bytes must outlive the TIFF handle opened over them. Ignored when out
  // is set.
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Non-null selects the growing mode, where data and size are not consulted and the vector's own
  // size is the file size.
  FileBytes* out = nullptr;
  // May lie beyond the end after a seek: a read there yields nothing, and a write there grows the
  // buffer.
  uint64_t pos = 0;
};

// Gives a short count near the end instead of failing: with 100 bytes, position 90 and a request
// for 20, it copies 10.
extern "C" tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  const uint8_t* data = m->out ? m->out->data() : m->data;
  const size_t size = m->out ? m->out->size() : m->size;
  // Testing the position first keeps size - pos below from wrapping round, since both are
  // unsigned.
  if (n <= 0 || m->pos >= size) return 0;
  const size_t take = std::min<uint64_t>(static_cast<uint64_t>(n), size - m->pos);
  std::memcpy(buf, data + m->pos, take);
  m->pos += take;
  return static_cast<tmsize_t>(take);
}

// Refuses writes when the file is read-only. Otherwise it appends or overwrites at the current
// position, which moves on only after success.
extern "C" tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  if (!m->out || n < 0) return -1;
  const uint64_t end = m->pos + static_cast<uint64_t>(n);
  if (end > kMaxDecodedPixelBytes * 4) return -1;
  const auto* bytes = static_cast<const uint8_t*>(buf);
  // libtiff is C code, so an allocation failure must not leave this callback as an exception; it
  // becomes the -1 of a failed write.
  try {
    if (m->pos == m->out->size()) {
      // Appending (nearly every write): into the reserved room, not zeroed first.
      m->out->insert(m->out->end(), bytes, bytes + n);
      m->pos = end;
      return n;
    }
    // Reached when libtiff has moved back to overwrite something, or past the end. Size 100,
    // position 96 and 8 bytes grow the buffer to 104; an overwrite wholly inside leaves the size
    // alone.
    if (end > m->out->size()) m->out->resize(static_cast<size_t>(end));
  } catch (...) {
    return -1;
  }
  std::memcpy(m->out->data() + m->pos, bytes, static_cast<size_t>(n));
  m->pos = end;
  return n;
}

// toff_t is unsigned, so a backward offset works by wraparound: position 100 plus (2^64 - 4) gives
// 96. The result is not checked against the size; MemRead and MemWrite deal with positions past
// the end.
extern "C" toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  const uint64_t size = m->out ? m->out->size() : m->size;
  uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
  m->pos = base + off;
  return m->pos;
}

// The bytes belong to whoever made the MemoryFile, so closing releases nothing.
extern "C" int MemClose(thandle_t) { return 0; }
extern "C" toff_t MemSize(thandle_t h) {
  auto* m = static_cast<MemoryFile*>(h);
  return m->out ? m->out->size() : m->size;
}
// Read-only files are exposed directly, sparing copies through MemRead. A growing file answers 0,
// meaning no mapping, because the vector may move its storage at the next write.
extern "C" int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<MemoryFile*>(h);
  if (m->out) return 0;
  *base = const_cast<uint8_t*>(m->data);
  *size = m->size;
  return 1;
}
// Nothing to undo, as MemMap handed out the caller's own buffer.
extern "C" void MemUnmap(thandle_t, void*, toff_t) {}

// Library reports about damaged files are expected while decoding; they
// are not printed. (The TIFF queries of the metadata code open files with
// the library's default handlers.)
extern "C" int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// An open TIFF over a MemoryFile, closed on destruction.
class TiffHandle {
 public:
  // libtiff keeps the address of `file`, so the MemoryFile must outlive this handle. A failed open
  // leaves tif_ null, which callers test through get().
  TiffHandle(MemoryFile& file, const char* mode) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietHandler, nullptr);
    // Caps a single allocation inside libtiff, so a damaged count or size field makes the call
    // fail rather than claim huge memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxDecodedPixelBytes));
    tif_ =
        TIFFClientOpenExt("memory", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap, opts);
    // The open call has taken over the settings it needs, so the options are freed whether or not
    // it succeeded.
    TIFFOpenOptionsFree(opts);
  }
  ~TiffHandle() {
    if (tif_) TIFFClose(tif_);
  }
  // A copy would close the same TIFF twice.
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  TIFF* get() const { return tif_; }
  // Closes now (flushing a file being written); answers whether it was open.
  bool Close() {
    if (!tif_) return false;
    TIFFClose(tif_);
    // Cleared so that the destructor does not close it again.
    tif_ = nullptr;
    return true;
  }

 private:
  TIFF* tif_ = nullptr;
};

// ---- Decoder ----

// The fields of a page that decide how it is read.
struct PageInfo {
  // Zero remains when the file lacks the tag, and DecodePage refuses such a page.
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
  uint16_t extraCount = 0;
  // Kind of the first extra sample; the kinds of further ones are not kept.
  uint16_t extraKind = EXTRASAMPLE_UNSPECIFIED;
  // Tells a file that says nothing about its extra samples from one that calls them unspecified;
  // the former is given the benefit of alpha, the latter is not.
  bool extraTagPresent = false;
};

// Describes the directory that is current in `tif`, so the page must be selected first. A plain
// getter leaves the struct's default when the tag is missing; the Defaulted ones fill in the TIFF
// default.
PageInfo ReadPageInfo(TIFF* tif) {
  PageInfo p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  // libtiff supplies no default for this tag, so a missing one is settled by the sample count:
  // three or more samples read as RGB, fewer as white-is-zero grey.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
    p.photometric = p.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &p.extraCount, &kinds)) {
    p.extraTagPresent = true;
    // The array belongs to libtiff and lasts as long as the directory is current, so the value is
    // copied out.
    if (p.extraCount > 0 && kinds) p.extraKind = kinds[0];
  }
  return p;
}

// The decoded sample planes of a page: one plane for contiguous data, one
// per sample for separate planes; rows of `rowBytes`, top-down.
struct Planes {
  // Sized by the caller before reading; ReadStrips and ReadTiles take the number of planes from
  // here.
  std::vector<std::vector<uint8_t>> data;
  // Rounded up to whole bytes: 5 pixels of three 4-bit samples are 60 bits, so 8 bytes.
  size_t rowBytes = 0;
};

// Fills the planes from strips, which the file numbers plane after plane. Fails on the first strip
// libtiff cannot decode, leaving the planes partly filled.
bool ReadStrips(TIFF* tif, const PageInfo& p, Planes& planes) {
  uint32_t rowsPerStrip = p.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // The default for a missing tag is a huge number meaning one strip for the page. The clamp turns
  // that into the page height and lifts 0 to 1, so the division below has a divisor.
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, p.height);
  const uint32_t stripsPerPlane = (p.height + rowsPerStrip - 1) / rowsPerStrip;
  const tmsize_t stripSize = TIFFStripSize(tif);
  if (stripSize <= 0) return false;
  std::vector<uint8_t> buf(static_cast<size_t>(stripSize));
  for (size_t plane = 0; plane < planes.data.size(); ++plane) {
    for (uint32_t s = 0; s < stripsPerPlane; ++s) {
      const uint32_t row0 = s * rowsPerStrip;
      // The last strip may be short: 100 rows in strips of 32 leave 4 rows for the strip starting
      // at row 96.
      const uint32_t rows = std::min(rowsPerStrip, p.height - row0);
      const tmsize_t want = static_cast<tmsize_t>(planes.rowBytes * rows);
      // The row size comes from our arithmetic and the strip size from libtiff. If they disagree,
      // the copy below would run past `buf`.
      if (want > stripSize) return false;
      // With 4 strips per plane, strip 1 of plane 2 is number 9 in the file.
      const uint32_t strip = static_cast<uint32_t>(plane * stripsPerPlane + s);
      if (TIFFReadEncodedStrip(tif, strip, buf.data(), want) < 0) return false;
      std::memcpy(planes.data[plane].data() + row0 * planes.rowBytes, buf.data(), static_cast<size_t>(want));
    }
  }
  return true;
}

// Lays the tiles out into full-width rows, cutting off the padding of tiles that reach over the
// right or bottom edge. The bit count covers the samples stored together in one plane: the whole
// pixel when contiguous, one sample when separate.
bool ReadTiles(TIFF* tif, const PageInfo& p, unsigned bitsPerPixelInPlane, Planes& planes) {
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const tmsize_t tileSize = TIFFTileSize(tif);
  const tmsize_t tileRow = TIFFTileRowSize(tif);
  // A tile row must fill whole bytes, because the next tile is placed by byte offset. A 12-pixel
  // tile at 1 bit would make its neighbour start in the middle of a byte, so it is refused.
  if (tw == 0 || th == 0 || tileSize <= 0 || tileRow <= 0 || (uint64_t(tw) * bitsPerPixelInPlane) % 8 != 0)
    return false;
  std::vector<uint8_t> buf(static_cast<size_t>(tileSize));
  for (size_t plane = 0; plane < planes.data.size(); ++plane) {
    for (uint32_t y = 0; y < p.height; y += th) {
      for (uint32_t x = 0; x < p.width; x += tw) {
        if (TIFFReadTile(tif, buf.data(), x, y, 0, static_cast<uint16_t>(plane)) < 0) return false;
        const size_t xByte = static_cast<size_t>(uint64_t(x) * bitsPerPixelInPlane / 8);
        // An 8-bit grey page 100 wide with 64-wide tiles takes 64 bytes from the first tile and
        // min(64, 100 - 64) = 36 from the second.
        const size_t bytes = std::min<size_t>(static_cast<size_t>(tileRow), planes.rowBytes - xByte);
        for (uint32_t r = 0; r < th && y + r < p.height; ++r)
          std::memcpy(planes.data[plane].data() + (y + r) * planes.rowBytes + xByte, buf.data() + r * tileRow, bytes);
      }
    }
  }
  return true;
}

// Which layouts are read sample by sample; the rest go through the RGBA reader.
bool IsDirectLayout(const PageInfo& p) {
  // Signed and floating samples would be misread by the row copies, which treat values as
  // unsigned.
  if (p.sampleFormat != SAMPLEFORMAT_UINT) return false;
  switch (p.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      return p.samples == 1 && (p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8 || p.bits == 16);
    case PHOTOMETRIC_PALETTE:
      // No 16 bits here: the indexed bitmap formats used for palettes stop at 8 bits per pixel.
      return p.samples == 1 && (p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8);
    case PHOTOMETRIC_RGB:
      return (p.samples == 3 || p.samples == 4) && (p.bits == 8 || p.bits == 16);
    default:
      return false;
  }
}

// Builds the palette for pages of up to 8 bits. White-is-zero pages are inverted here, so their
// pixel indexes can stay as stored: at 2 bits, index 1 gives 85 normally and 170 inverted. A
// palette page without a colour map gets the grey ramp.
ColorPalette PageColors(TIFF* tif, const PageInfo& p) {
  ColorPalette palette;
  const int n = 1 << p.bits;
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (p.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
    // Some writers store 8-bit values in the 16-bit map.
    bool eightBit = true;
    // One entry of 256 or more is enough to treat the map as 16-bit. Then 0xC800 is shifted down
    // to 200, whereas in an 8-bit map 200 is kept.
    for (int i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    const int shift = eightBit ? 0 : 8;
    for (int i = 0; i < n; ++i)
      palette.Entries.push_back(MakeARGB(255, uint8_t(r[i] >> shift), uint8_t(g[i] >> shift), uint8_t(b[i] >> shift)));
    return palette;
  }
  const bool invert = p.photometric == PHOTOMETRIC_MINISWHITE;
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>((invert ? n - 1 - i : i) * 255 / (n - 1));
    palette.Entries.push_back(MakeARGB(255, v, v, v));
  }
  palette.Flags = PaletteFlagsGrayScale;
  return palette;
}

// Reads 8- or 16-bit samples from contiguous or separate planes.
class Samples {
 public:
  // Keeps references, so the planes and the page info must outlive this object.
  Samples(const Planes& planes, const PageInfo& p) : planes_(planes), p_(p) {}
  uint16_t Get(uint32_t x, uint32_t y, uint32_t s) const {
    const bool separate = p_.planar == PLANARCONFIG_SEPARATE;
    const uint8_t* row = planes_.data[separate ? s : 0].data() + y * planes_.rowBytes;
    // In contiguous data, sample 1 of pixel 2 with three samples per pixel is element 7; with
    // separate planes it is element 2 of plane 1.
    const size_t i = separate ? x : static_cast<size_t>(x) * p_.samples + s;
    if (p_.bits == 8) return row[i];
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);  // libtiff delivers native byte order
    return v;
  }

 private:
  const Planes& planes_;
  const PageInfo& p_;
};

// How a page of the direct layouts lands in the bitmap.
struct DirectLayout {
  PixelFormat format = PixelFormatUndefined;
  bool indexed = false;  // rows copied as they are (2-bit samples widened to 4)
  // grey spreads one sample over blue, green and red; invert stays false for indexed pages, whose
  // palette already does the inversion.
  bool grey = false, invert = false;
  int channels = 3;  // of the bitmap: 3, or 4 with alpha
};

// Chooses the bitmap format without touching the file. Up to 8 bits, grey and palette pages stay
// indexed; 16-bit grey becomes 48-bit RGB with three equal channels.
DirectLayout DirectLayoutOf(const PageInfo& p) {
  DirectLayout l;
  if (p.photometric != PHOTOMETRIC_RGB && p.bits <= 8) {
    l.indexed = true;
    l.format = p.bits == 1 ? PixelFormat1bppIndexed : p.bits == 8 ? PixelFormat8bppIndexed : PixelFormat4bppIndexed;
    return l;
  }
  l.grey = p.photometric != PHOTOMETRIC_RGB;
  l.invert = p.photometric == PHOTOMETRIC_MINISWHITE;
  // A fourth sample is alpha when the file says so, or when it says
  // nothing about it (as libtiff's own reader assumes).
  const bool alpha = !l.grey && p.samples >= 4 && (!p.extraTagPresent || p.extraKind != EXTRASAMPLE_UNSPECIFIED);
  // Colours count as premultiplied when the file names associated alpha or has no tag for the
  // fourth sample; unassociated alpha gives the straight ARGB formats.
  const bool premultiplied = alpha && (!p.extraTagPresent || p.extraKind == EXTRASAMPLE_ASSOCALPHA);
  if (p.bits == 16)
    l.format = alpha ? (premultiplied ? PixelFormat64bppPARGB : PixelFormat64bppARGB) : PixelFormat48bppRGB;
  else
    l.format = alpha ? (premultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB) : PixelFormat24bppRGB;
  l.channels = alpha ? 4 : 3;
  return l;
}

// One row of `p.samples` interleaved samples of type T (the file's RGB(A)
// or grey order, native byte order) as the bitmap's BGR(A).
template <typename T>
void StoreSampleRow(const PageInfo& p, const DirectLayout& l, const uint8_t* src, uint8_t* dst) {
  // The complement is computed as an int, so it is cast back: 255 for 8-bit samples and 65535 for
  // 16-bit ones.
  const T top = static_cast<T>(~T(0));
  const int step = p.samples;
  for (uint32_t x = 0; x < p.width; ++x, src += step * sizeof(T), dst += l.channels * sizeof(T)) {
    T v[4] = {0, 0, 0, 0};
    // Grey pages supply a single sample, so the other entries keep their zeros. Copying bytes also
    // avoids demanding 16-bit alignment of the strip buffer.
    std::memcpy(v, src, std::min(step, 4) * sizeof(T));
    const T r = l.invert ? static_cast<T>(top - v[0]) : v[0];
    const T out[4] = {l.grey ? r : v[2], l.grey ? r : v[1], r, v[3]};  // B, G, R, A
    // Copies as many samples as the bitmap has channels, so a fourth sample that is not alpha is
    // dropped here.
    std::memcpy(dst, out, l.channels * sizeof(T));
  }
}

// One row of contiguous samples (`p.samples` per pixel) into bitmap row `dst`.
void StoreContiguousRow(const PageInfo& p, const DirectLayout& l, const uint8_t* src, size_t rowBytes, uint8_t* dst) {
  if (l.indexed && p.bits != 2) {
    // TIFF and the bitmap both put the leftmost pixel in the highest bits, so 1-, 4- and 8-bit
    // rows need no rearranging.
    std::memcpy(dst, src, rowBytes);
  } else if (l.indexed) {
    for (uint32_t x = 0; x < p.width; ++x) {
      // The byte 0x1B holds the pixels 0, 1, 2, 3, taken with shifts of 6, 4, 2 and 0, and becomes
      // the bytes 0x01 and 0x23. The even pixel assigns its byte whole, which clears old bits
      // before the odd pixel is merged in.
      const uint8_t v = (src[x / 4] >> (6 - 2 * (x % 4))) & 3;
      dst[x / 2] = static_cast<uint8_t>(x % 2 ? dst[x / 2] | v : v << 4);
    }
  } else if (p.bits == 8 && p.samples == 3 && !l.grey) {
    for (uint32_t x = 0; x < p.width; ++x, src += 3, dst += 3) {  // the common case, kept simple to vectorise
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  } else if (p.bits == 8) {
    StoreSampleRow<uint8_t>(p, l, src, dst);
  } else {
    StoreSampleRow<uint16_t>(p, l, src, dst);
  }
}

// Contiguous strips, decoded one strip at a time and stored row by row
// into the bitmap: no buffer of the whole page.
bool ReadStripsInto(TIFF* tif, const PageInfo& p, const DirectLayout& l, size_t rowBytes, Bitmap& into) {
  uint32_t rowsPerStrip = p.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, p.height);
  const tmsize_t stripSize = TIFFStripSize(tif);
  if (stripSize <= 0) return false;
  std::vector<uint8_t> buf(static_cast<size_t>(stripSize));
  // With a single plane the strip number simply follows the starting row, so both advance
  // together.
  for (uint32_t row0 = 0, strip = 0; row0 < p.height; row0 += rowsPerStrip, ++strip) {
    const uint32_t rows = std::min(rowsPerStrip, p.height - row0);
    const tmsize_t want = static_cast<tmsize_t>(rowBytes * rows);
    // A strip smaller than its rows require would make StoreContiguousRow read past `buf`.
    if (want > stripSize) return false;
    if (TIFFReadEncodedStrip(tif, strip, buf.data(), want) < 0) return false;
    for (uint32_t r = 0; r < rows; ++r)
      StoreContiguousRow(p, l, buf.data() + r * rowBytes, rowBytes, into.Row(static_cast<int>(row0 + r)));
  }
  return true;
}

// Two routes: contiguous strips go straight into the bitmap, while tiles and separate planes are
// gathered in memory first, since a row of theirs is spread over several blocks. A failure can
// leave `into` partly written, so the caller passes a scratch bitmap.
Status DecodeDirect(TIFF* tif, const PageInfo& p, Bitmap& into) {
  // With one sample per pixel both planar settings mean the same data, so such a page counts as
  // contiguous and can use the strip route.
  const bool separate = p.planar == PLANARCONFIG_SEPARATE && p.samples > 1;
  const unsigned planeBits = static_cast<unsigned>(p.bits) * (separate ? 1 : p.samples);
  const size_t rowBytes = static_cast<size_t>((uint64_t(p.width) * planeBits + 7) / 8);
  // The first test covers the samples as stored, the second a 64-bit pixel, the largest bitmap
  // format chosen here. Both come before any buffer is sized from the page's dimensions.
  if (!FitsDecodeLimit(p.width, p.height, planeBits * (separate ? p.samples : 1)) ||
      !FitsDecodeLimit(p.width, p.height, 64))
    return OutOfMemory;
  const DirectLayout l = DirectLayoutOf(p);
  const Status s = AllocateFrame(into, p.width, p.height, l.format);
  if (s != Ok) return s;
  if (l.indexed) into.SetPalette(PageColors(tif, p));
  if (!separate && !TIFFIsTiled(tif)) return ReadStripsInto(tif, p, l, rowBytes, into) ? Ok : UnknownImageFormat;

  // Tiles and separate planes: the planes of the whole page first.
  Planes planes;
  planes.rowBytes = rowBytes;
  planes.data.assign(separate ? p.samples : 1, std::vector<uint8_t>(planes.rowBytes * p.height));
  const bool ok = TIFFIsTiled(tif) ? ReadTiles(tif, p, planeBits, planes) : ReadStrips(tif, p, planes);
  if (!ok) return UnknownImageFormat;
  const int h = static_cast<int>(p.height);
  if (!separate) {
    for (int y = 0; y < h; ++y)
      StoreContiguousRow(p, l, planes.data[0].data() + static_cast<size_t>(y) * rowBytes, rowBytes, into.Row(y));
    return Ok;
  }
  // Just RGB pages arrive here: the grey and palette layouts accepted as direct have one sample
  // and were handled as contiguous. That is why neither inversion nor a palette appears below.
  const Samples samples(planes, p);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = into.Row(y);
    for (uint32_t x = 0; x < p.width; ++x) {
      uint16_t v[4];
      for (int c = 0; c < l.channels; ++c) v[c] = samples.Get(x, y, c);
      const uint16_t out[4] = {v[2], v[1], v[0], v[3]};  // B, G, R, A
      if (p.bits == 8) {
        for (int c = 0; c < l.channels; ++c) row[l.channels * x + c] = static_cast<uint8_t>(out[c]);
      } else {
        std::memcpy(row + 2 * l.channels * x, out, 2 * l.channels);  // little-endian host
      }
    }
  }
  return Ok;
}

// ---- Any depth: samples unpacked one by one ----

// Colour samples per pixel of the kinds unpacked here; 0 for other kinds.
int ColourSamples(TIFF* tif, const PageInfo& p) {
  switch (p.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
      return 1;
    case PHOTOMETRIC_RGB:
      return 3;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkset = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
      // Other ink sets have no fixed conversion to RGB here, so 0 keeps them out of the unpacker.
      return inkset == INKSET_CMYK ? 4 : 0;
    }
    default:
      return 0;
  }
}

bool IsFloat(const PageInfo& p) { return p.sampleFormat == SAMPLEFORMAT_IEEEFP; }

// Says whether DecodeUnpacked can handle the page. More samples than colours are allowed: the
// first extra one may become alpha and the rest are skipped.
bool IsUnpackedLayout(TIFF* tif, const PageInfo& p) {
  const int colours = ColourSamples(tif, p);
  if (colours == 0 || p.samples < colours) return false;
  if (p.sampleFormat == SAMPLEFORMAT_UINT)
    return p.bits >= 1 && p.bits <= 32 && (p.photometric != PHOTOMETRIC_PALETTE || p.bits <= 16);
  // Floats are taken for grey and RGB alone: an index cannot be a fraction, and the CMYK
  // arithmetic works on integer ink.
  return IsFloat(p) && colours != 4 && p.photometric != PHOTOMETRIC_PALETTE &&
         (p.bits == 16 || p.bits == 32 || p.bits == 64);
}

// Codecs whose decoder undoes the horizontal predictor itself, for 8-, 16-,
// 32- and 64-bit samples.
bool CodecUndoesPredictor(uint16_t compression) {
  return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD;
}

// The Predictor tag from the page's items: libtiff only knows the tag for
// the codecs that use it.
uint16_t PredictorOf(const std::vector<PropertyItem>& items) {
  // Reads the value low byte first: the bytes 2, 0 give 2, the horizontal predictor. An item of
  // another type or one that is too short is passed over, and without a usable item the answer is
  // no prediction.
  for (const PropertyItem& item : items)
    if (item.Id == TIFFTAG_PREDICTOR && item.Type == PropertyTagTypeShort && item.Value.size() >= 2)
      return static_cast<uint16_t>(item.Value[0] | item.Value[1] << 8);
  return PREDICTOR_NONE;
}

// One row of samples of every plane, unpacked to integers or to floats.
class RowSamples {
 public:
  RowSamples(const Planes& planes, const PageInfo& p, bool undoPredictor)
      : planes_(planes),
        p_(p),
        undoPredictor_(undoPredictor),
        separate_(p.planar == PLANARCONFIG_SEPARATE && p.samples > 1) {}

  // Must be called for a row before its samples are asked for. The planes are stored one after
  // another, and the buffers are reused, so each call replaces the previous row.
  void Load(uint32_t y) {
    const size_t perPlane = static_cast<size_t>(p_.width) * (separate_ ? 1 : p_.samples);
    const size_t planes = planes_.data.size();
    if (IsFloat(p_)) {
      floats_.resize(perPlane * planes);
      for (size_t plane = 0; plane < planes; ++plane) {
        const uint8_t* row = planes_.data[plane].data() + y * planes_.rowBytes;
        for (size_t i = 0; i < perPlane; ++i) floats_[plane * perPlane + i] = FloatAt(row, i);
      }
      return;
    }
    ints_.resize(perPlane * planes);
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out; 12 bits give
    // 0xFFF.
    const uint32_t mask = p_.bits == 32 ? 0xFFFFFFFFu : (1u << p_.bits) - 1;
    // Distance back to the same colour in the pixel to the left, since prediction works within one
    // colour.
    const size_t step = separate_ ? 1 : p_.samples;
    for (size_t plane = 0; plane < planes; ++plane) {
      const uint8_t* row = planes_.data[plane].data() + y * planes_.rowBytes;
      uint32_t* out = ints_.data() + plane * perPlane;
      for (size_t i = 0; i < perPlane; ++i) out[i] = ReadPackedSample(row, i, p_.bits);
      // Each stored value is the difference from its left neighbour, modulo the sample range. At 4
      // bits, 14 followed by 5 gives 14 and (5 + 14) & 15 = 3. The first pixel is stored whole, so
      // the sum begins at the second.
      if (undoPredictor_)
        for (size_t i = step; i < perPlane; ++i) out[i] = (out[i] + out[i - step]) & mask;
    }
  }
  // Sample s of pixel x as an integer of p.bits, or (floats) 0..1 as 16 bits.
  uint32_t Int(uint32_t x, uint32_t s) const { return ints_[Index(x, s)]; }
  // The raw value, not yet clamped to 0..1. Load fills this buffer for float pages and the integer
  // one otherwise, so callers must choose by IsFloat.
  double Float(uint32_t x, uint32_t s) const { return floats_[Index(x, s)]; }

 private:
  // For a page 10 pixels wide, sample 2 of pixel 3 is at 23 with separate planes, and at 11 in
  // contiguous three-sample data.
  size_t Index(uint32_t x, uint32_t s) const {
    return separate_ ? s * static_cast<size_t>(p_.width) + x : static_cast<size_t>(x) * p_.samples + s;
  }
  double FloatAt(const uint8_t* row, size_t i) const {
    if (p_.bits == 16) return HalfToFloat(static_cast<uint16_t>(ReadPackedSample(row, i, 16)));
    // Reinterprets the 32 bits as a float; an ordinary conversion would turn the bit pattern into
    // a large number.
    if (p_.bits == 32) return std::bit_cast<float>(ReadPackedSample(row, i, 32));
    double d;
    std::memcpy(&d, row + 8 * i, 8);
    return d;
  }

  const Planes& planes_;
  const PageInfo& p_;
  const bool undoPredictor_, separate_;
  std::vector<uint32_t> ints_;
  std::vector<double> floats_;
};

// Palette entries of `count` (up to 2^16) as 16-bit values; maps holding
// 8-bit values (some writers) are widened.
bool ColourMap16(TIFF* tif, const PageInfo& p, std::vector<uint16_t> (&map)[3]) {
  // A missing map is an error for the caller, unlike in PageColors, which falls back to grey. The
  // depth must not exceed 16 bits, as the map has 2^bits entries.
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
  const size_t n = size_t(1) << p.bits;
  bool eightBit = true;
  for (size_t i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
  const uint16_t* src[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    map[c].resize(n);
    // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 exactly and 128
    // becomes 32896.
    for (size_t i = 0; i < n; ++i) map[c][i] = static_cast<uint16_t>(eightBit ? src[c][i] * 257 : src[c][i]);
  }
  return true;
}

// Grey, RGB, palette and CMYK pages of any integer depth from 1 to 32 bits
// and of 16-, 32- or 64-bit floats. Samples are scaled exactly, with
// rounding, to 8 bits (depths up to 8) or 16 bits (deeper and floating
// samples; floats are clamped to 0..1). CMYK becomes 8-bit RGB, through
// `cmykToSrgb` when given.
Status DecodeUnpacked(TIFF* tif, const PageInfo& p, uint16_t predictor, Bitmap& into,
                      const CmykToSrgb* cmykToSrgb = nullptr) {
  const int colours = ColourSamples(tif, p);
  const bool separate = p.planar == PLANARCONFIG_SEPARATE && p.samples > 1;
  const unsigned planeBits = static_cast<unsigned>(p.bits) * (separate ? 1 : p.samples);
  // Counts the samples of all planes, and then a 64-bit pixel for the largest bitmap chosen below,
  // before memory is claimed.
  if (!FitsDecodeLimit(p.width, p.height, static_cast<unsigned>(p.bits) * p.samples) ||
      !FitsDecodeLimit(p.width, p.height, 64))
    return OutOfMemory;

  bool undoPredictor = false;
  if (!IsFloat(p) && predictor == PREDICTOR_HORIZONTAL) {
    const bool wordSized = p.bits == 8 || p.bits == 16 || p.bits == 32;
    // At depths such as 12 bits the codec cannot undo the prediction, so it is told there is none
    // and hands out the raw differences. This has to happen before the first strip or tile is
    // decoded.
    if (CodecUndoesPredictor(p.compression) && !wordSized) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    // Exactly one side may undo the prediction. For LZW with 8-bit samples the codec does it; for
    // LZW with 12 bits, or PackBits at any depth, RowSamples does.
    undoPredictor = !CodecUndoesPredictor(p.compression) || !wordSized;
  }

  Planes planes;
  planes.rowBytes = static_cast<size_t>((uint64_t(p.width) * planeBits + 7) / 8);
  planes.data.assign(separate ? p.samples : 1, std::vector<uint8_t>(planes.rowBytes * p.height));
  const bool ok = TIFFIsTiled(tif) ? ReadTiles(tif, p, planeBits, planes) : ReadStrips(tif, p, planes);
  if (!ok) return UnknownImageFormat;

  const bool cmyk = p.photometric == PHOTOMETRIC_SEPARATED;
  const bool palette = p.photometric == PHOTOMETRIC_PALETTE;
  const bool invert = p.photometric == PHOTOMETRIC_MINISWHITE;
  // The sample after the colours is alpha unless the file lists it as unspecified. CMYK output has
  // no alpha, so extra ink channels are ignored.
  const bool alpha = !cmyk && p.samples > colours && (!p.extraTagPresent || p.extraKind != EXTRASAMPLE_UNSPECIFIED);
  const bool premultiplied = alpha && p.extraKind == EXTRASAMPLE_ASSOCALPHA;
  // A 5-bit grey page is widened to 8 bits, a 10-bit one to 16; CMYK ends as 8-bit whatever its
  // ink depth.
  const unsigned depth = cmyk || (!IsFloat(p) && p.bits <= 8) ? 8 : 16;
  // A single colour that fits 8 bits needs one byte per pixel and a palette instead of three equal
  // channels.
  const bool indexed = colours == 1 && !alpha && depth == 8;

  std::vector<uint16_t> map[3];
  if (palette && !ColourMap16(tif, p, map)) return UnknownImageFormat;

  PixelFormat f;
  if (indexed)
    f = PixelFormat8bppIndexed;
  else if (depth == 8)
    f = alpha ? (premultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB) : PixelFormat24bppRGB;
  else
    f = alpha ? (premultiplied ? PixelFormat64bppPARGB : PixelFormat64bppARGB) : PixelFormat48bppRGB;
  const Status s = AllocateFrame(into, p.width, p.height, f);
  if (s != Ok) return s;
  if (indexed) {
    ColorPalette colors;
    // Palette pages store the raw index and take their colours from the file's map. Grey pages
    // store values already inverted and scaled to 0..255, so their ramp maps each index to itself.
    const size_t n = palette ? map[0].size() : 256;
    for (size_t i = 0; i < n; ++i) {
      const auto v = [&](int c) { return static_cast<uint8_t>(palette ? ScaleBits(map[c][i], 16, 8) : i); };
      colors.Entries.push_back(MakeARGB(255, v(0), v(1), v(2)));
    }
    if (!palette) colors.Flags = PaletteFlagsGrayScale;
    into.SetPalette(colors);
  }

  // The limit at 32 bits is spelled out because a shift by the full width is undefined.
  const uint32_t maxIn = p.bits >= 32 ? 0xFFFFFFFFu : (1u << p.bits) - 1;  // 64 bits: floats, scaled apart
  const uint32_t maxOut = (1u << depth) - 1;
  // Sample s of pixel x at the output depth.
  RowSamples row(planes, p, undoPredictor);
  auto scaled = [&](uint32_t x, uint32_t s) -> uint32_t {
    if (IsFloat(p)) {
      const double v = row.Float(x, s);
      return UnitToSixteen(invert && static_cast<int>(s) < colours ? 1.0 - v : v);
    }
    uint32_t v = row.Int(x, s);
    // Inverts the colours but leaves alpha, whose sample number is not below `colours`. A 5-bit
    // white-is-zero value of 3 becomes 31 - 3 = 28, which scales to 230 of 255.
    if (invert && static_cast<int>(s) < colours) v = maxIn - v;
    return ScaleToRange(v, maxIn, maxOut);
  };

  if (cmyk && cmykToSrgb) {
    // Whole rows of 8- or 16-bit ink through the profile.
    const bool wide = p.bits > 8;
    // `wide` must agree with the depth flag CmykConverterFor gave the converter, because the ink
    // is passed on as an untyped pointer. One of the two buffers stays empty.
    std::vector<uint16_t> wideInk(wide ? size_t(4) * p.width : 0);
    std::vector<uint8_t> ink(wide ? 0 : size_t(4) * p.width);
    for (uint32_t y = 0; y < p.height; ++y) {
      row.Load(y);
      for (uint32_t x = 0; x < p.width; ++x)
        for (uint32_t c = 0; c < 4; ++c) {
          // Ink of any depth is stretched to the full range: 15 at 4 bits becomes 255, and 4095 at
          // 12 bits becomes 65535.
          const uint32_t v = ScaleToRange(row.Int(x, c), maxIn, wide ? 0xFFFF : 0xFF);
          if (wide)
            wideInk[4 * x + c] = static_cast<uint16_t>(v);
          else
            ink[4 * x + c] = static_cast<uint8_t>(v);
        }
      // The bitmap rows are 24-bit here, since CMYK fixes the depth at 8 and rules out alpha.
      cmykToSrgb->Convert(wide ? static_cast<const void*>(wideInk.data()) : ink.data(), into.Row(static_cast<int>(y)),
                          p.width);
    }
    return Ok;
  }

  const int channels = alpha ? 4 : 3;
  for (uint32_t y = 0; y < p.height; ++y) {
    row.Load(y);
    uint8_t* out = into.Row(static_cast<int>(y));
    for (uint32_t x = 0; x < p.width; ++x) {
      uint32_t rgb[3];
      if (indexed) {
        // An index must be stored unscaled, or it would point at another palette entry; grey
        // values are inverted and scaled.
        out[x] = static_cast<uint8_t>(palette ? row.Int(x, 0) : scaled(x, 0));
        continue;
      }
      if (palette) {
        const uint32_t i = row.Int(x, 0);
        // Reached by palettes that could not stay indexed: indexes deeper than 8 bits, which keep
        // the 16-bit colours, and pages with alpha.
        for (int c = 0; c < 3; ++c) rgb[c] = depth == 8 ? ScaleBits(map[c][i], 16, 8) : map[c][i];
      } else if (cmyk) {
        // R = (1 - C)(1 - K), as libtiff converts 8-bit CMYK, here exact.
        const auto clear = [&](uint32_t s) -> uint64_t { return 0xFFFF - ScaleToRange(row.Int(x, s), maxIn, 0xFFFF); };
        // With cyan 128 of 255 and no black, the clear shares are 32639 and 65535, so red comes
        // out as 127. The factors are 64-bit to leave room for scaling their product.
        for (int c = 0; c < 3; ++c) rgb[c] = ScaleToRange(clear(3) * clear(c), uint64_t(0xFFFF) * 0xFFFF, 255);
      } else {
        // A grey page repeats its one sample in the three channels.
        for (int c = 0; c < 3; ++c) rgb[c] = scaled(x, colours == 3 ? c : 0);
      }
      // Alpha follows the colours directly: sample 1 of a grey page, sample 3 of an RGB one.
      // Without alpha the fourth value is not written.
      const uint32_t px[4] = {rgb[2], rgb[1], rgb[0], alpha ? scaled(x, colours) : maxOut};  // B, G, R, A
      for (int c = 0; c < channels; ++c) {
        if (depth == 8) {
          out[channels * x + c] = static_cast<uint8_t>(px[c]);
        } else {
          // 16-bit channels are written low byte first, whatever the host's byte order.
          out[2 * (channels * x + c)] = static_cast<uint8_t>(px[c]);
          out[2 * (channels * x + c) + 1] = static_cast<uint8_t>(px[c] >> 8);
        }
      }
    }
  }
  return Ok;
}

// Any other layout (YCbCr, CMYK, Lab, LogLuv, odd depths) as 8-bit RGB(A).
Status DecodeRgba(TIFF* tif, const PageInfo& p, Bitmap& into) {
  char message[1024];
  // Asked before the raster is allocated, so an unsupported layout costs no memory and the caller
  // may still try the unpacker.
  if (!TIFFRGBAImageOK(tif, message)) return UnknownImageFormat;
  if (!FitsDecodeLimit(p.width, p.height, 32)) return OutOfMemory;
  std::vector<uint32_t> raster(static_cast<size_t>(p.width) * p.height);
  // The orientation puts the top row first in the raster. The final 0 asks libtiff to carry on
  // after a damaged strip instead of giving up on the page.
  if (!TIFFReadRGBAImageOriented(tif, p.width, p.height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return UnknownImageFormat;
  // An extra sample on a CMYK page is not taken as alpha.
  const bool alpha = p.extraCount > 0 && p.photometric != PHOTOMETRIC_SEPARATED;
  // libtiff's RGBA raster holds colours already multiplied by alpha, hence the premultiplied
  // format.
  const Status s = AllocateFrame(into, p.width, p.height, alpha ? PixelFormat32bppPARGB : PixelFormat24bppRGB);
  if (s != Ok) return s;
  const int bytes = alpha ? 4 : 3;
  for (uint32_t y = 0; y < p.height; ++y) {
    uint8_t* row = into.Row(static_cast<int>(y));
    const uint32_t* src = raster.data() + static_cast<size_t>(y) * p.width;
    for (uint32_t x = 0; x < p.width; ++x, row += bytes) {
      row[0] = static_cast<uint8_t>(TIFFGetB(src[x]));
      row[1] = static_cast<uint8_t>(TIFFGetG(src[x]));
      row[2] = static_cast<uint8_t>(TIFFGetR(src[x]));
      if (alpha) row[3] = static_cast<uint8_t>(TIFFGetA(src[x]));
    }
  }
  return Ok;
}

// The page's resolution; a page without one reads as a new bitmap does, not
// as the page decoded into the bitmap before it.
void ApplyResolution(TIFF* tif, Bitmap& into) {
  constexpr float kDefaultDpi = 96.0f;
  // Set before anything is read, so each early return below leaves this default in place.
  into.SetResolution(kDefaultDpi, kDefaultDpi);
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) return;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Written as !(x > 0) so that NaN is refused as well as zero and negatives. Values with no
  // absolute unit give only an aspect ratio and are ignored.
  if (unit == RESUNIT_NONE || !(x > 0) || !(y > 0) || x > 1e6f || y > 1e6f) return;
  // 118.11 dots per centimetre times 2.54 gives 300 dots per inch.
  const float scale = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
  into.SetResolution(x * scale, y * scale);
}

// The converter of a CMYK page with an embedded CMYK profile that is to be
// colour managed; null for every other page.
std::unique_ptr<CmykToSrgb> CmykConverterFor(TIFF* tif, const PageInfo& p, const std::vector<PropertyItem>& items,
                                             const DecodeOptions& options) {
  // The page must also suit DecodeUnpacked, the one decoder that takes a converter.
  if (!options.ColorManaged || p.photometric != PHOTOMETRIC_SEPARATED || IsFloat(p) || !IsUnpackedLayout(tif, p))
    return nullptr;
  const auto icc = std::find_if(items.begin(), items.end(),
                                [](const PropertyItem& item) { return item.Id == PropertyTagICCProfile; });
  if (icc == items.end()) return nullptr;
  // The last argument announces 16-bit ink, and DecodeUnpacked derives the same choice from the
  // depth when it fills its rows.
  auto converter = std::make_unique<CmykToSrgb>(icc->Value, false, p.bits > 8);
  // A profile that cannot be used is no error: the page is then decoded by the ordinary routes.
  return converter->Valid() ? std::move(converter) : nullptr;
}

// Decodes one page from the raw bytes with a handle of its own, so calls share no libtiff state.
// Pixels, resolution, items and raw format are set on `into` after the decoder has succeeded.
Status DecodePage(const FileBytes& file, uint32_t page, const DecodeOptions& options, Bitmap& into) {
  // Both directories are checked before libtiff parses either.
  if (!TiffDirectoryWithinLimits(file.data(), file.size(), 0) ||
      !TiffDirectoryWithinLimits(file.data(), file.size(), page))
    return OutOfMemory;  // opening reads directory 0 as well
  MemoryFile mem{file.data(), file.size()};
  TiffHandle handle(mem, "r");
  TIFF* tif = handle.get();
  if (!tif || !TIFFSetDirectory(tif, static_cast<tdir_t>(page))) return UnknownImageFormat;
  PageInfo p = ReadPageInfo(tif);
  if (p.width == 0 || p.height == 0) return UnknownImageFormat;
  // The photometric kind in `p` must change together with the colour mode, since the samples now
  // arrive as RGB; an ordinary 8-bit page of three samples then takes the direct route.
  if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR && p.planar == PLANARCONFIG_CONTIG) {
    // libtiff's JPEG codec converts to RGB itself.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    p.photometric = PHOTOMETRIC_RGB;
  }
  // Parsed from the file bytes rather than through `tif`. The predictor and the profile are looked
  // up in the items before they are moved into the bitmap at the end.
  std::vector<PropertyItem> items = ReadTiffPageItems(file.data(), file.size(), page);
  const uint16_t predictor = PredictorOf(items);
  const std::unique_ptr<CmykToSrgb> cmykToSrgb = CmykConverterFor(tif, p, items, options);
  // Decoded aside: a page that fails part way leaves `into` as it was.
  const std::unique_ptr<Bitmap> aside = Bitmap::Create(1, 1, PixelFormat24bppRGB);
  Status s;
  // Comes first because an 8-bit CMYK page would otherwise go to libtiff's RGBA reader, which does
  // not use the profile.
  if (cmykToSrgb) {
    s = DecodeUnpacked(tif, p, predictor, *aside, cmykToSrgb.get());
  } else if (IsDirectLayout(p)) {
    s = DecodeDirect(tif, p, *aside);
  } else if (p.sampleFormat == SAMPLEFORMAT_UINT && p.bits == 8) {
    // 8-bit layouts keep libtiff's own conversion; what it refuses is unpacked.
    s = DecodeRgba(tif, p, *aside);
    // A second attempt is made just for an unsupported or unreadable page; running out of memory
    // is reported as it is.
    if (s == UnknownImageFormat && IsUnpackedLayout(tif, p)) s = DecodeUnpacked(tif, p, predictor, *aside);
  } else {
    s = IsUnpackedLayout(tif, p) ? DecodeUnpacked(tif, p, predictor, *aside) : DecodeRgba(tif, p, *aside);
  }
  if (s == Ok) s = into.ReplacePixelsWith(*aside);
  if (s != Ok) return s;
  // Applied after the pixels are replaced and directly to `into`, as the scratch bitmap carries
  // neither resolution nor items.
  ApplyResolution(tif, into);
  into.SetAllPropertyItems(std::move(items));
  // The items just stored include the page's CMYK profile, which does not describe the converted
  // pixels, so the mark has to come after them.
  if (cmykToSrgb) MarkAsSrgb(into);
  into.SetRawFormat("image/tiff");
  return Ok;
}

// Serves the pages of a multi-page file on demand. It holds the file bytes and a copy of the
// options but no open handle, so each DecodeFrame parses the file again and the bytes stay alive
// as long as the source does.
class TiffPages final : public FrameSource {
 public:
  TiffPages(std::shared_ptr<const FileBytes> file, uint32_t count, const DecodeOptions& options)
      : file_(std::move(file)), count_(count), options_(options) {}
  Guid Dimension() const override { return FrameDimensionPage; }
  uint32_t FrameCount() const override { return count_; }
  Status DecodeFrame(uint32_t index, Bitmap& into) override {
    // The count was capped when the file was opened, so pages beyond the cap are refused here too.
    if (index >= count_) return InvalidParameter;
    return DecodePage(*file_, index, options_, into);
  }

 private:
  std::shared_ptr<const FileBytes> file_;
  uint32_t count_;
  DecodeOptions options_;
};

// Counts the pages, decodes the first at once and leaves the others to TiffPages. A single-page
// image gets no frame source from here.
std::unique_ptr<Bitmap> DecodeTiff(std::shared_ptr<const FileBytes> file, const DecodeOptions& options) {
  uint32_t pages = 0;
  // Opening already reads the first directory, so its limits are tested beforehand.
  if (!TiffDirectoryWithinLimits(file->data(), file->size(), 0)) return Refuse(OutOfMemory);
  {
    // The handle lives in this block alone and is closed before DecodePage opens another.
    MemoryFile mem{file->data(), file->size()};
    TiffHandle handle(mem, "r");
    if (!handle.get()) return Refuse();
    pages = std::min<uint32_t>(TIFFNumberOfDirectories(handle.get()), kMaxPages);
  }
  if (pages == 0) return Refuse();
  // A placeholder pixel; DecodePage replaces it with the page's size and format.
  auto out = Bitmap::Create(1, 1, PixelFormat24bppRGB);
  const Status s = DecodePage(*file, 0, options, *out);
  if (s != Ok) return Refuse(s);
  if (pages > 1) out->SetFrameSource(std::make_shared<TiffPages>(file, pages, options));
  return out;
}

// ---- Encoder ----

struct TiffLayout {
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t bits = 8, samples = 3;
  uint16_t extra = 0;  // EXTRASAMPLE_* of a fourth sample, 0 for none
  // Format the rows are requested in, which may differ from the image's own when there is no
  // matching TIFF layout.
  PixelFormat rowFormat = PixelFormat24bppRGB;
  bool swapRedBlue = true;  // our rows are B, G, R(, A)
};

// Uses the same formula as the ramp in PageColors, so a grey palette comes back unchanged: of 16
// entries, number 5 must be 85. Alpha is masked out, and a palette of any other length does not
// qualify.
bool IsGreyRamp(const ColorPalette& p, int n) {
  if (static_cast<int>(p.Entries.size()) != n) return false;
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
    if ((p.Entries[i] & 0xFFFFFF) != MakeARGB(0, v, v, v)) return false;
  }
  return true;
}

// Weighted sum left undivided, as it serves for comparison alone: white gives 25500, pure red
// 7650, pure blue 2805.
int Brightness(ARGB c) { return int((c >> 16) & 0xFF) * 30 + int((c >> 8) & 0xFF) * 59 + int(c & 0xFF) * 11; }

// Decides how the image is described in the file; it converts no pixels. `bilevel` is set for fax
// compression and forces a black or white reading of whatever two colours the palette has.
TiffLayout LayoutFor(const Bitmap& image, const ColorPalette& palette, bool bilevel) {
  TiffLayout l;
  const PixelFormat f = image.GetPixelFormat();
  l.rowFormat = f;
  l.swapRedBlue = false;
  if (IsIndexedPixelFormat(f)) {
    l.bits = static_cast<uint16_t>(GetPixelFormatSize(f));
    l.samples = 1;
    const int n = 1 << l.bits;
    const bool blackWhite = l.bits == 1 && palette.Entries.size() >= 2 &&
                            ((palette.Entries[0] & 0xFFFFFF) == 0 || (palette.Entries[0] & 0xFFFFFF) == 0xFFFFFF) &&
                            ((palette.Entries[1] & 0xFFFFFF) == 0 || (palette.Entries[1] & 0xFFFFFF) == 0xFFFFFF);
    if (bilevel || blackWhite) {
      // The stored bits stay as they are, and the photometric kind tells which index is the
      // lighter one. Equal brightness counts as black first.
      const bool whiteFirst =
          palette.Entries.size() >= 2 && Brightness(palette.Entries[0]) > Brightness(palette.Entries[1]);
      l.photometric = whiteFirst ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    } else {
      // A regular grey ramp needs no colour map in the file.
      l.photometric = IsGreyRamp(palette, n) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
    }
    return l;
  }
  l.swapRedBlue = true;
  switch (f) {
    case PixelFormat48bppRGB:
      l.bits = 16;
      break;
    case PixelFormat64bppARGB:
      l.bits = 16, l.samples = 4, l.extra = EXTRASAMPLE_UNASSALPHA;
      break;
    case PixelFormat64bppPARGB:
      l.bits = 16, l.samples = 4, l.extra = EXTRASAMPLE_ASSOCALPHA;
      break;
    case PixelFormat32bppARGB:
    case PixelFormat16bppARGB1555:
      // 16-bit ARGB1555 rows are requested as 32-bit ones, which keeps their alpha bit as a full
      // channel.
      l.samples = 4, l.extra = EXTRASAMPLE_UNASSALPHA, l.rowFormat = PixelFormat32bppARGB;
      break;
    case PixelFormat32bppPARGB:
      l.samples = 4, l.extra = EXTRASAMPLE_ASSOCALPHA;
      break;
    default:
      // The remaining formats lose nothing but an alpha channel, if any, and are written as three
      // 8-bit samples.
      l.rowFormat = PixelFormat24bppRGB;
      break;
  }
  return l;
}

uint16_t CompressionFor(const EncoderParameter* param, bool& valid) {
  valid = true;
  // No parameter, or one of another category, means the default compression.
  if (!param || !(param->Category == EncoderCompression)) return COMPRESSION_LZW;
  switch (param->Value) {
    case EncoderValueCompressionLZW:
      return COMPRESSION_LZW;
    case EncoderValueCompressionCCITT3:
      return COMPRESSION_CCITTFAX3;
    case EncoderValueCompressionCCITT4:
      return COMPRESSION_CCITTFAX4;
    case EncoderValueCompressionRle:
      return COMPRESSION_PACKBITS;
    case EncoderValueCompressionNone:
      return COMPRESSION_NONE;
    default:
      // The return value means nothing once valid is false; EncodeTiff stops before using it.
      valid = false;
      return COMPRESSION_NONE;
  }
}

// Copies a row of 8-bit B, G, R(, A) pixels as R, G, B(, A).
void SwapRedBlue8(const uint8_t* src, uint8_t* dst, size_t bytes, size_t samples) {
  // Source and target must be different rows, since red would be overwritten before it is read.
  // Bytes that do not make up a whole pixel at the end are left out.
  for (size_t x = 0; x + samples <= bytes; x += samples) {
    dst[x] = src[x + 2];
    dst[x + 1] = src[x + 1];
    dst[x + 2] = src[x];
    if (samples == 4) dst[x + 3] = src[x + 3];
  }
}

// Expects the compression to be set already. The tags come before the first scanline because
// libtiff fixes the strip layout and the codec when writing begins.
bool WritePixels(TIFF* tif, const Bitmap& image, const TiffLayout& l, const ColorPalette& palette) {
  const int w = image.GetWidth(), h = image.GetHeight();
  RowSource rows(image, l.rowFormat);
  if (!rows.ok()) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (l.extra) {
    const uint16_t kinds[1] = {l.extra};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  std::vector<uint16_t> map[3];
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    const size_t n = size_t(1) << l.bits;
    // Palettes with fewer entries than the depth allows leave the rest black, as the tag needs
    // 2^bits values per channel.
    for (auto& m : map) m.assign(n, 0);
    for (size_t i = 0; i < n && i < palette.Entries.size(); ++i) {
      // 257 fills the 16-bit range: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
      map[0][i] = static_cast<uint16_t>(((palette.Entries[i] >> 16) & 0xFF) * 257);
      map[1][i] = static_cast<uint16_t>(((palette.Entries[i] >> 8) & 0xFF) * 257);
      map[2][i] = static_cast<uint16_t>((palette.Entries[i] & 0xFF) * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, image.GetHorizontalResolution());
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, image.GetVerticalResolution());
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The suggested strip height follows from the size of a scanline, so width, depth and sample
  // count must be set before it is asked for.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

  // libtiff may change the line it is given (its codecs work in place), so
  // each row is copied into `line` first, red and blue put in TIFF order
  // on the way.
  const size_t rowBytes = static_cast<size_t>((uint64_t(w) * l.bits * l.samples + 7) / 8);
  std::vector<uint8_t> line(rowBytes);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rows.Row(y);
    if (l.swapRedBlue && l.bits == 8)
      SwapRedBlue8(src, line.data(), rowBytes, l.samples);
    else
      std::memcpy(line.data(), src, rowBytes);
    if (l.swapRedBlue && l.bits != 8) {
      // For four 16-bit samples a pixel is 8 bytes, and bytes 0-1 trade places with bytes 4-5;
      // green and alpha stay put.
      const size_t unit = l.bits / 8, pixel = unit * l.samples;
      for (size_t x = 0; x + pixel <= rowBytes; x += pixel)
        std::swap_ranges(line.begin() + x, line.begin() + x + unit, line.begin() + x + 2 * unit);
    }
    // Rows go out from top to bottom, as compressed strips can only be written in sequence.
    if (TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) < 0) return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

ImageDecoder TiffDecoder(const DecodeOptions& options) {
  auto matches = [](const uint8_t* h, size_t n) {
    // The first two letters give the byte order, which decides whether the version number is in
    // byte 2 or byte 3: 42 for classic TIFF, 43 for BigTIFF. The length test comes first, so a
    // shorter input is not indexed.
    return n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                      (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43)));
  };
  // The options are captured by value, because the returned decoder may outlive the caller's
  // object.
  return {"image/tiff", matches,
          [options](std::shared_ptr<const FileBytes> file) { return DecodeTiff(std::move(file), options); }};
}

// Writes one page and then adds the image's items. An invalid parameter is refused before `out` is
// touched; later failures leave it empty.
Status EncodeTiff(const Bitmap& image, EncoderParameters params, FileBytes& out) {
  const EncoderParameter* param = FindEncoderParameter(params, EncoderCompression);
  bool valid = true;
  const uint16_t compression = CompressionFor(param, valid);
  if (!valid) return InvalidParameter;
  const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  // Fax compression stores one bit per pixel, and other images are refused rather than reduced to
  // black and white.
  if (fax && image.GetPixelFormat() != PixelFormat1bppIndexed) return InvalidParameter;
  ColorPalette palette;
  image.GetPalette(palette);
  const TiffLayout layout = LayoutFor(image, palette, fax);

  out.clear();
  // Room for the pixels' own size saves the doublings of the file.
  out.reserve(static_cast<size_t>(DefaultStride(image.GetWidth(), layout.rowFormat)) * image.GetHeight() + 65536);
  MemoryFile mem;
  mem.out = &out;
  bool ok = false;
  {
    // The l in the mode asks for a little-endian file whatever the host.
    TiffHandle handle(mem, "wl");
    if (!handle.get()) return GenericError;
    // Set ahead of WritePixels, since the codec has to be known before rows are written.
    TIFFSetField(handle.get(), TIFFTAG_COMPRESSION, compression);
    ok = WritePixels(handle.get(), image, layout, palette);
    // Close stands on the left of && so that it runs even after a failed write. It also flushes
    // what libtiff still holds, so `out` is complete only from here on.
    ok = handle.Close() && ok;
  }
  // Works on the finished bytes, hence after the handle has closed.
  if (ok) ok = MergeItemsIntoTiff(out, image.GetAllPropertyItems());
  // A half-written file is not handed back to the caller.
  if (!ok) out.clear();
  return ok ? Ok : GenericError;
}

}  // namespace vellumark::codecs
