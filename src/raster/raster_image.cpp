// CRasterImage: creation, copying, palette, widening, borders and the
// conversions from and to bitmaps.
#include "raster/raster_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace vellumark {

namespace {
// Zero-filled pages straight from the kernel: large rasters cost no memset
// and go back to the system as soon as they are freed.
// Large blocks ask for huge pages: a raster filled once from the top pays
// one fault per 2 MB instead of one per 4 KB.
uint8_t* AllocatePages(size_t size) {
  // An anonymous private mapping is zero-filled, and ExtendBorders relies on that for borders it
  // does not paint. The block must go back through munmap with the same size, which is why
  // bitsSize_ is kept beside bits_.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // The threshold is 4 MiB. The result is ignored because madvise is only a hint here: if it is
  // refused, the block works with ordinary pages.
  if (size >= (size_t(4) << 20)) madvise(p, size, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(p);
}

bool ValidBitCount(int b) { return b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32; }

// Largest bit block accepted (4 GiB), so that absurd sizes fail cleanly.
constexpr uint64_t kMaxBits = uint64_t(1) << 32;
}  // namespace

CRasterImage::~CRasterImage() { FreeBits(); }

// Unmaps the block only when this raster owns it; pixels attached by View belong to the caller.
// owned_ goes back to true so that the block a later Create maps is released in its turn. The row
// pointers are dropped too, since they point into the block.
void CRasterImage::FreeBits() {
  if (bits_ != nullptr && owned_) munmap(bits_, bitsSize_);
  bits_ = nullptr;
  owned_ = true;
  bitsSize_ = 0;
  rows_.clear();
  rows_.shrink_to_fit();
  palette_.clear();
  palette_.shrink_to_fit();
}

void CRasterImage::Clear() {
  FreeBits();
  header_ = BitmapInfoHeader{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  masks_[0] = masks_[1] = masks_[2] = 0;
  stride_ = 0;
}

// A bad header is refused before Clear, so the raster then keeps its contents. Once Clear has run,
// an oversized or failed allocation leaves it empty. Callers that need the old pixels on failure
// must build into another raster first, as ConvertBitDepth does.
bool CRasterImage::Create(const RasterDescriptor& d) {
  const BitmapInfoHeader& h = d.header;
  if (h.biHeight <= 0 || h.biWidth <= 0 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) ||
      !ValidBitCount(h.biBitCount))
    return false;
  Clear();
  const int b = h.biBitCount;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes. The arithmetic is 64-bit because width times depth can pass 32 bits; even
  // the largest int sizes keep the product with the height below 2^64, so the limit test sees the
  // true size.
  const uint64_t stride = ((uint64_t(b) * uint64_t(h.biWidth) + 31) / 32) * 4;
  const uint64_t size = stride * uint64_t(h.biHeight);
  if (size > kMaxBits) return false;
  uint8_t* bits = AllocatePages(size);
  if (bits == nullptr) return false;

  header_.biSize = 40;
  header_.biWidth = h.biWidth;
  header_.biHeight = h.biHeight;
  header_.biPlanes = 1;
  header_.biBitCount = static_cast<uint16_t>(b);
  header_.biXPelsPerMeter = h.biXPelsPerMeter;
  header_.biYPelsPerMeter = h.biYPelsPerMeter;
  // Without BI_BITFIELDS a 16-bit raster is 5-5-5. WidenInto and ToBitmap tell 5-5-5 from 5-6-5 by
  // the green mask alone, so the masks must be set even for a plain BI_RGB header.
  if (b == 16) {
    masks_[0] = 0x7C00;
    masks_[1] = 0x3E0;
    masks_[2] = 0x1F;
    if (h.biCompression == BI_BITFIELDS) {
      std::copy(d.masks, d.masks + 3, masks_);
      header_.biCompression = BI_BITFIELDS;
    }
  }
  OriginX = 0;
  OriginY = 0;
  bits_ = bits;
  bitsSize_ = size;
  stride_ = static_cast<int>(stride);
  rows_.resize(h.biHeight);
  // Rows are stored bottom-up: row 0 is the last in the block. With 3 rows of 16 bytes, row 0
  // starts at offset 32, row 1 at 16 and row 2 at 0. Code that walks rows must go through rows_
  // and not add the stride to reach the next row down.
  rows_[0] = bits_ + (uint64_t(h.biHeight) - 1) * stride;
  for (int y = 1; y < h.biHeight; ++y) rows_[y] = rows_[y - 1] - stride;
  if (b <= 8) {
    palette_.resize(size_t(1) << b);
    SetGreyPalette();
  }
  return true;
}

// Attaches the caller's pixels without copying, so they must outlive the raster or its next Clear.
// Unlike Create, the rows run top-down and the stride need not be a multiple of 4, only hold the
// pixels: 9 pixels of 1 bit need (9 + 7) / 8 = 2 bytes. Any failure leaves the raster as it was.
bool CRasterImage::View(const RasterDescriptor& d, uint8_t* top, int32_t stride) {
  const BitmapInfoHeader& h = d.header;
  if (h.biHeight <= 0 || h.biWidth <= 0 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) ||
      !ValidBitCount(h.biBitCount) || top == nullptr || stride < (int64_t(h.biBitCount) * h.biWidth + 7) / 8)
    return false;
  // A temporary raster of one row gives the header, masks and palette that
  // Create would give; its pixels are then exchanged for the viewed ones.
  RasterDescriptor one = d;
  one.header.biHeight = 1;
  CRasterImage shape;
  if (!shape.Create(one)) return false;
  Clear();
  Swap(shape);
  // The one-row block came over with the swap and is owned here, so it must be unmapped before
  // bits_ and bitsSize_ are overwritten, or it would leak.
  munmap(bits_, bitsSize_);
  header_.biHeight = h.biHeight;
  bits_ = top;
  bitsSize_ = size_t(stride) * size_t(h.biHeight);
  // From here on FreeBits leaves the pixels alone; munmap must not be called on memory that the
  // caller supplied.
  owned_ = false;
  stride_ = stride;
  rows_.resize(size_t(h.biHeight));
  for (int y = 0; y < h.biHeight; ++y) rows_[size_t(y)] = top + size_t(y) * size_t(stride);
  return true;
}

// Row pointers refer to the pixel block and not to the raster object, so they stay valid when they
// move together with bits_. owned_ has to travel with them, or a viewed block could be unmapped
// and a mapped one leaked.
void CRasterImage::Swap(CRasterImage& other) noexcept {
  std::swap(header_, other.header_);
  std::swap(masks_, other.masks_);
  std::swap(stride_, other.stride_);
  std::swap(bits_, other.bits_);
  std::swap(bitsSize_, other.bitsSize_);
  std::swap(owned_, other.owned_);
  rows_.swap(other.rows_);
  palette_.swap(other.palette_);
  std::swap(OriginX, other.OriginX);
  std::swap(OriginY, other.OriginY);
}

// The copy owns its pixels even when the source is a view. An empty source, or the raster itself,
// changes nothing; if Create fails the raster ends up empty, which callers detect with HasPixels.
CRasterImage& CRasterImage::CopyFrom(const CRasterImage& source) {
  if (!source.HasPixels() || &source == this) return *this;
  RasterDescriptor d;
  d.header = source.header_;
  std::copy(source.masks_, source.masks_ + 3, d.masks);
  if (!Create(d)) return *this;
  // An owned source was laid out by Create from the same header, so stride, row order and size
  // match and one memcpy takes the whole block.
  if (source.owned_) {
    std::memcpy(bits_, source.bits_, bitsSize_);
  } else {
    // A view may have another stride and runs top-down, so rows are copied one by one. The smaller
    // stride bounds both sides: for 5 pixels of 24 bits, a view stride of 15 against 16 here
    // copies 15 bytes, which still covers the pixels.
    const size_t rowBytes = std::min<size_t>(size_t(stride_), size_t(source.stride_));
    for (int y = 0; y < GetHeight(); ++y) std::memcpy(GetRow(y), source.GetRow(y), rowBytes);
  }
  if (GetBitCount() <= 8 && source.GetBitCount() == GetBitCount()) palette_ = source.palette_;
  OriginX = source.OriginX;
  OriginY = source.OriginY;
  return *this;
}

// Below 8 bits this is the byte that contains the pixel, and the caller must pick out the bits: at
// 4 bits, x = 5 gives 20 / 8 = byte 2. Neither coordinate is checked.
uint8_t* CRasterImage::PixelAddress(int x, int y) const {
  const int b = header_.biBitCount;
  const ptrdiff_t offset = b == 32 ? 4 * ptrdiff_t(x) : b == 8 ? x : ptrdiff_t(x) * b / 8;
  return rows_[static_cast<size_t>(y)] + offset;
}

// The range is clipped at the end of the palette and still succeeds: first 250 and count 10 on 256
// entries fill 6. The rest of out is left untouched.
bool CRasterImage::GetPalette(int first, int count, RgbQuad* out) const {
  if (!HasPixels() || GetBitCount() > 8 || first < 0 || out == nullptr || palette_.empty()) return false;
  for (int i = 0; i < count && first + i < GetPaletteCount(); ++i) out[i] = palette_[first + i];
  return true;
}

bool CRasterImage::SetPalette(int first, int count, const RgbQuad* entries) {
  if (!HasPixels() || GetBitCount() > 8 || first < 0 || entries == nullptr || palette_.empty()) return false;
  for (int i = 0; i < count && first + i < GetPaletteCount(); ++i) palette_[first + i] = entries[i];
  return true;
}

// The division is exact for each indexed depth, so the last entry is pure white: the step is 255
// for 2 entries, 17 for 16 and 1 for 256.
void CRasterImage::SetGreyPalette() {
  if (palette_.empty()) return;
  const int n = GetPaletteCount();
  const int step = 255 / (n - 1);
  for (int i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(step * i);
    palette_[i] = RgbQuad{v, v, v, 0};
  }
}

// Returns the depth the raster has afterwards, 0 when it is empty. A caller learns of an
// unsupported target or a failed allocation by comparing the result with what it asked for.
int CRasterImage::ConvertBitDepth(int target) {
  if (!HasPixels()) return 0;
  const int b = GetBitCount();
  if (target == b || (target != 24 && target != 32)) return b;
  // The widened pixels go into a new raster that replaces this one only once
  // it exists: when it cannot be allocated the image keeps its pixels rather
  // than being lost.
  CRasterImage widened;
  RasterDescriptor d;
  d.header.biWidth = GetWidth();
  d.header.biHeight = GetHeight();
  d.header.biBitCount = static_cast<uint16_t>(target);
  if (!widened.Create(d)) return b;
  // After the swap the names are crossed: widened holds the original pixels and this raster the
  // blank new ones, hence the call from widened into *this. The original is released when widened
  // goes out of scope.
  Swap(widened);
  widened.WidenInto(*this);
  return GetBitCount();
}

bool CRasterImage::WidenInto(CRasterImage& target) const {
  const int b = GetBitCount(), to = target.GetBitCount();
  if (!HasPixels() || !target.HasPixels() || (to != 24 && to != 32) || target.GetWidth() != GetWidth() ||
      target.GetHeight() != GetHeight())
    return false;
  const CRasterImage& c = *this;  // the original pixels
  RgbQuad palette[256];
  // All 1 << b entries are read, so any index the pixel bits can form has a colour.
  if (b <= 8) c.GetPalette(0, 1 << b, palette);
  const int w = GetWidth(), h = GetHeight(), step = to / 8;
  const bool rgb555 = c.GetGreenMask() == 0x3E0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = c.GetRow(y);
    uint8_t* dst = target.GetRow(y);
    for (int x = 0; x < w; ++x, dst += step) {
      switch (b) {
        case 1:
        case 4:
        case 8: {
          int index;
          // The leftmost pixel is in the highest bit: x = 10 reads byte 1 and shifts it by 7 - 2 =
          // 5. At 4 bits the even pixel is the high nibble.
          if (b == 1)
            index = (src[x >> 3] >> (7 - (x & 7))) & 1;
          else if (b == 4)
            index = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
          else
            index = src[x];
          dst[0] = palette[index].rgbBlue;
          dst[1] = palette[index].rgbGreen;
          dst[2] = palette[index].rgbRed;
          break;
        }
        case 16: {
          const unsigned v = src[2 * size_t(x)] | (unsigned(src[2 * size_t(x) + 1]) << 8);
          // Each field is moved to the top of its byte and the low bits stay zero, so full 5-bit
          // intensity becomes 248 and full 6-bit green 252, not 255. The cast cuts off the green
          // and red bits above blue.
          dst[0] = static_cast<uint8_t>(v << 3);
          dst[1] = static_cast<uint8_t>(rgb555 ? (v >> 2) & 0xF8 : (v >> 3) & 0xFC);
          dst[2] = static_cast<uint8_t>(rgb555 ? (v >> 7) & 0xF8 : (v >> 8) & 0xF8);
          break;
        }
        default: {
          const uint8_t* p = src + size_t(x) * (b / 8);
          dst[0] = p[0];
          dst[1] = p[1];
          dst[2] = p[2];
        }
      }
    }
  }
  // The loop writes three bytes per pixel, so alpha is set here, even when the source was 32-bit;
  // its own alpha is not carried over.
  if (to == 32) target.FillAlpha(255);
  return true;
}

void CRasterImage::FillAlpha(uint8_t value) {
  if (!HasPixels() || GetBitCount() != 32) return;
  for (int y = 0; y < GetHeight(); ++y) {
    uint8_t* p = GetRow(y) + 3;
    for (int x = 0; x < GetWidth(); ++x, p += 4) *p = value;
  }
}

// Grows the raster by the given margins, filling them with the nearest edge pixel or, without
// copyEdge, leaving them zero, which is index 0 in an 8-bit image. Depths below 8 are refused
// because pixels are moved as whole bytes.
void CRasterImage::ExtendBorders(bool copyEdge, int left, int top, int right, int bottom) {
  if (!HasPixels() || GetBitCount() < 8 || left < 0 || top < 0 || right < 0 || bottom < 0) return;
  if (left == 0 && top == 0 && right == 0 && bottom == 0) return;
  CRasterImage c;
  if (!c.CopyFrom(*this).HasPixels()) return;  // no copy to extend from: keep the raster
  const int w = c.GetWidth(), h = c.GetHeight(), bpp = c.GetBitCount() / 8;
  RasterDescriptor d;
  d.header.biWidth = w + left + right;
  d.header.biHeight = h + top + bottom;
  d.header.biBitCount = c.header_.biBitCount;
  // Keep what the pixel values mean: 16-bit masks and indexed palettes.
  d.header.biCompression = c.header_.biCompression;
  std::copy(c.masks_, c.masks_ + 3, d.masks);
  if (int64_t(w) + left + right > INT32_MAX || int64_t(h) + top + bottom > INT32_MAX || !Create(d)) return;
  if (GetBitCount() <= 8) palette_ = c.palette_;  // keep what the indices mean
  // The old pixel x now sits at x + left, so lowering the origin by left keeps their sum
  // unchanged: origin 10 with left 3 becomes 7.
  OriginX = c.OriginX - left;
  OriginY = c.OriginY - top;

  const size_t rowBytes = size_t(w) * bpp;
  for (int y = 0; y < GetHeight(); ++y) {
    // Rows outside the image take the nearest one: with h = 4 and top = 2, rows 0 and 1 read
    // source row 0, and row 6 reads source row 3.
    const int sy = std::clamp(y - top, 0, h - 1);
    const bool imageRow = y >= top && y < top + h;
    if (!imageRow && !copyEdge) continue;
    const uint8_t* src = c.GetRow(sy);
    uint8_t* dst = GetRow(y);
    std::memcpy(dst + size_t(left) * bpp, src, rowBytes);
    if (!copyEdge) continue;
    for (int x = 0; x < left; ++x) std::memcpy(dst + size_t(x) * bpp, src, bpp);
    const uint8_t* last = src + rowBytes - bpp;
    for (int x = left + w; x < GetWidth(); ++x) std::memcpy(dst + size_t(x) * bpp, last, bpp);
  }
}

void CRasterImage::FromBitmap(Bitmap& bitmap) {
  Clear();
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const PixelFormat format = bitmap.GetPixelFormat();
  RasterDescriptor d;
  d.header.biWidth = w;
  d.header.biHeight = h;
  switch (format) {
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555:
      d.header.biBitCount = 16;
      d.header.biCompression = BI_BITFIELDS;
      d.masks[0] = 0x7C00, d.masks[1] = 0x3E0, d.masks[2] = 0x1F;
      break;
    case PixelFormat16bppRGB565:
      d.header.biBitCount = 16;
      d.header.biCompression = BI_BITFIELDS;
      d.masks[0] = 0xF800, d.masks[1] = 0x7E0, d.masks[2] = 0x1F;
      break;
    case PixelFormat24bppRGB:
      d.header.biBitCount = 24;
      break;
    case PixelFormat32bppRGB:
    case PixelFormat32bppPARGB:
    case PixelFormat32bppARGB:
      d.header.biBitCount = 32;
      break;
    case PixelFormat1bppIndexed:
      d.header.biBitCount = 1;
      break;
    case PixelFormat4bppIndexed:
      d.header.biBitCount = 4;
      break;
    case PixelFormat8bppIndexed:
      d.header.biBitCount = 8;
      break;
    // The raster was cleared on entry, so an unsupported format leaves it empty.
    default:
      return;
  }
  if (!Create(d)) return;
  if (GetBitCount() <= 8) {
    ColorPalette palette;
    // Without a readable palette the grey one from Create stays.
    if (bitmap.GetPaletteSize() > 0 && bitmap.GetPalette(palette) == Ok) {
      std::vector<RgbQuad> entries;
      for (ARGB c : palette.Entries)
        entries.push_back(RgbQuad{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
      SetPalette(0, static_cast<int>(entries.size()), entries.data());
    }
  }
  // Each row is locked separately with the raster's own row as the buffer, because the raster's
  // rows run bottom-up while the stride passed is positive. The same format is asked for, so pixel
  // values are not converted.
  for (int y = 0; y < h; ++y) {
    BitmapData data;
    data.Stride = stride_;
    data.Scan0 = rows_[y];
    if (bitmap.LockBits(Rect{0, y, w, 1}, ImageLockModeRead | ImageLockModeUserInputBuf, format, &data) == Ok)
      bitmap.UnlockBits(&data);
  }
  if (format == PixelFormat32bppRGB) FillAlpha(255);
}

// Returns null for an empty raster, but a bitmap that could not be created comes back as an
// invalid object, so callers must test both.
std::unique_ptr<Bitmap> CRasterImage::ToBitmap() const {
  if (!HasPixels()) return nullptr;
  PixelFormat format;
  switch (GetBitCount()) {
    case 1:
      format = PixelFormat1bppIndexed;
      break;
    case 4:
      format = PixelFormat4bppIndexed;
      break;
    case 8:
      format = PixelFormat8bppIndexed;
      break;
    case 16:
      format = masks_[1] == 0x3E0 ? PixelFormat16bppRGB555 : PixelFormat16bppRGB565;
      break;
    case 24:
      format = PixelFormat24bppRGB;
      break;
    case 32:
      format = PixelFormat32bppARGB;
      break;
    default:
      return nullptr;
  }
  const int w = GetWidth(), h = GetHeight();
  auto bitmap = Bitmap::Create(w, h, format);
  if (!bitmap->IsValid()) return bitmap;
  if (GetBitCount() <= 8) {
    ColorPalette palette;
    palette.Flags = PaletteFlagsHasAlpha;
    // Alpha is forced to 255 because the fourth byte of a palette entry may be 0, as
    // SetGreyPalette writes it.
    for (const RgbQuad& q : palette_) palette.Entries.push_back(MakeARGB(255, q.rgbRed, q.rgbGreen, q.rgbBlue));
    bitmap->SetPalette(palette);
  }
  for (int y = 0; y < h; ++y) {
    BitmapData data;
    data.Stride = stride_;
    data.Scan0 = rows_[y];
    if (bitmap->LockBits(Rect{0, y, w, 1}, ImageLockModeWrite | ImageLockModeUserInputBuf, format, &data) == Ok)
      bitmap->UnlockBits(&data);
  }
  return bitmap;
}

// FromBitmap takes at most 32 bits per pixel, so deeper formats are first cloned to 24 bits, or to
// 32 when they have alpha. If the clone fails, FromBitmap gets the deep image and leaves the
// raster empty.
void CopyIntoRaster(Bitmap& image, CRasterImage& raster) {
  PixelFormat narrowTo = PixelFormatUndefined;
  switch (image.GetPixelFormat()) {
    case PixelFormat16bppGrayScale:
    case PixelFormat48bppRGB:
      narrowTo = PixelFormat24bppRGB;
      break;
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB:
      narrowTo = PixelFormat32bppARGB;
      break;
    default:
      break;
  }
  if (narrowTo != PixelFormatUndefined) {
    auto narrowed = image.Clone(Rect{0, 0, image.GetWidth(), image.GetHeight()}, narrowTo);
    if (narrowed->IsValid() && narrowed->GetLastStatus() == Ok) return raster.FromBitmap(*narrowed);
  }
  raster.FromBitmap(image);
}

}  // namespace vellumark
