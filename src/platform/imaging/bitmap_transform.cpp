// Bitmap operations that make new pixels from old ones: clone of an area
// into a format, rotate-flip in place, and thumbnails of an exact size.
#include <algorithm>
#include <cstring>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/pixel_rows.h"
#include "platform/imaging/resample.h"

namespace vellumark {

namespace {

// Copies `count` pixels of Bytes bytes each, stepping through the source by
// `step` bytes per destination pixel.
template <int Bytes>
void GatherPixels(const uint8_t* src, ptrdiff_t step, uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i, src += step, dst += Bytes) std::memcpy(dst, src, Bytes);
}

using GatherFn = void (*)(const uint8_t*, ptrdiff_t, uint8_t*, int);
GatherFn GatherFor(int bytes) {
  switch (bytes) {
    case 1:
      return GatherPixels<1>;
    case 2:
      return GatherPixels<2>;
    case 3:
      return GatherPixels<3>;
    case 4:
      return GatherPixels<4>;
    case 6:
      return GatherPixels<6>;
    case 8:
      return GatherPixels<8>;
    default:
      return nullptr;
  }
}

// Quarter turns read the source across its rows; working in tiles of this
// many pixels keeps the rows touched in cache.
constexpr int kTile = 64;

// Source pixel of destination pixel (x, y) for a rotate-flip type: a linear
// map, kept as the source of (0, 0) and the steps for x + 1 and y + 1.
struct SourceMap {
  int x0, y0;    // source of destination (0, 0)
  int xdx, ydx;  // source step per destination x
  int xdy, ydy;  // source step per destination y
};

// The types rotate clockwise by 90 * (type & 3) degrees and then, for types
// 4..7, mirror left-right.
SourceMap MapFor(RotateFlipType type, int w, int h) {
  const int turns = type & 3;
  const bool flip = (type & 4) != 0;
  const int dw = (turns & 1) ? h : w;  // destination width
  // Destination (x', y') before the mirror, from the source (x, y):
  //   0: (x, y)   1: (h-1-y, x)   2: (w-1-x, h-1-y)   3: (y, w-1-x)
  // Inverted: source of (x', y').
  SourceMap m{};
  switch (turns) {
    case 0:
      m = {0, 0, 1, 0, 0, 1};
      break;
    case 1:
      m = {0, h - 1, 0, -1, 1, 0};
      break;
    case 2:
      m = {w - 1, h - 1, -1, 0, 0, -1};
      break;
    default:
      m = {w - 1, 0, 0, 1, -1, 0};
      break;
  }
  if (flip) {  // destination x' comes from unmirrored x'' = dw - 1 - x'
    m.x0 += (dw - 1) * m.xdx;
    m.y0 += (dw - 1) * m.ydx;
    m.xdx = -m.xdx;
    m.ydx = -m.ydx;
  }
  return m;
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::Clone(const Rect& rect, PixelFormat format) const {
  if (Fails()) return Invalid(creationStatus_);
  const PixelFormat target = format == PixelFormatUndefined ? format_ : format;
  if (rect.Width <= 0 || rect.Height <= 0 || rect.X < 0 || rect.Y < 0 || rect.X > width_ - rect.Width ||
      rect.Y > height_ - rect.Height || !IsKnownPixelFormat(target)) {
    Record(InvalidParameter);
    return Invalid(InvalidParameter);
  }
  // Indexed targets take indices, so they need an indexed source of at most
  // their depth; its palette comes along.
  const int srcBpp = GetPixelFormatSize(format_), dstBpp = GetPixelFormatSize(target);
  const bool indexCopy = IsIndexedPixelFormat(target);
  if (indexCopy && (!IsIndexedPixelFormat(format_) || srcBpp > dstBpp)) {
    Record(InvalidParameter);
    return Invalid(InvalidParameter);
  }
  auto out = Create(rect.Width, rect.Height, target);
  if (!out->IsValid()) {
    Record(out->GetLastStatus());
    return out;
  }
  std::vector<uint8_t> aligned(srcBpp < 8 ? DefaultStride(rect.Width, format_) : 0);
  for (int y = 0; y < rect.Height; ++y) {
    const uint8_t* src = Row(rect.Y + y);
    uint8_t* dst = out->Row(y);
    if (target == format_) {
      CopyPixels(src, rect.X, dst, 0, rect.Width, srcBpp);
    } else if (indexCopy) {
      for (int x = 0; x < rect.Width; ++x) SetPackedIndex(dst, x, dstBpp, GetPackedIndex(src, rect.X + x, srcBpp));
    } else {
      if (srcBpp < 8) {
        CopyPixels(src, rect.X, aligned.data(), 0, rect.Width, srcBpp);
        src = aligned.data();
      } else {
        src += static_cast<size_t>(rect.X) * srcBpp / 8;
      }
      ConvertRow(format_, src, target, dst, rect.Width, palette_);
    }
  }
  if (IsIndexedPixelFormat(target)) {
    ColorPalette palette = palette_;
    palette.Entries.resize(std::min<size_t>(palette.Entries.size(), size_t(1) << dstBpp));
    out->palette_ = palette;
  }
  out->dpiX_ = dpiX_;
  out->dpiY_ = dpiY_;
  out->properties_ = properties_;
  Record(Ok);
  return out;
}

namespace {
// Reverses the order of `count` pixels of `bytes` bytes each, in place.
void ReversePixels(uint8_t* row, int count, int bytes) {
  uint8_t* a = row;
  uint8_t* b = row + static_cast<size_t>(count - 1) * bytes;
  uint8_t t[8];
  for (; a < b; a += bytes, b -= bytes) {
    std::memcpy(t, a, bytes);
    std::memcpy(a, b, bytes);
    std::memcpy(b, t, bytes);
  }
}
}  // namespace

Status Bitmap::RotateFlip(RotateFlipType type) {
  if (Fails()) return creationStatus_;
  if (type < RotateNoneFlipNone || type > Rotate270FlipX) return Record(InvalidParameter);
  if (type == RotateNoneFlipNone) return Record(Ok);
  const bool turn = (type & 1) != 0;
  // Half turns and flips of whole-byte pixels keep the shape: swap in place,
  // without a second copy of the pixels (loads turn every image twice).
  if (!turn && GetPixelFormatSize(format_) >= 8) {
    const int bytes = GetPixelFormatSize(format_) / 8;
    const bool mirrorRows = type == RotateNoneFlipX || type == Rotate180FlipNone;
    const bool swapRows = type == Rotate180FlipX || type == Rotate180FlipNone;
    const size_t rowBytes = static_cast<size_t>(width_) * bytes;
    std::vector<uint8_t> spare(swapRows ? rowBytes : 0);
    for (int y = 0, z = height_ - 1; y <= z; ++y, --z) {
      uint8_t* top = Row(y);
      uint8_t* bottom = Row(z);
      if (mirrorRows) {
        ReversePixels(top, width_, bytes);
        if (z != y) ReversePixels(bottom, width_, bytes);
      }
      if (swapRows && z != y) {
        std::memcpy(spare.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, spare.data(), rowBytes);
      }
    }
    return Record(Ok);
  }
  const int dw = turn ? height_ : width_, dh = turn ? width_ : height_;
  const int32_t dstStride = DefaultStride(dw, format_);
  std::shared_ptr<PixelStore> pixels = PixelStore::Allocate(static_cast<size_t>(dstStride) * dh);
  if (!pixels) return Record(OutOfMemory);
  const SourceMap m = MapFor(type, width_, height_);
  const int bpp = GetPixelFormatSize(format_);
  const GatherFn gather = GatherFor(bpp / 8);
  const int bytes = bpp / 8;
  const ptrdiff_t step = static_cast<ptrdiff_t>(m.ydx) * stride_ + static_cast<ptrdiff_t>(m.xdx) * bytes;
  const Bitmap& source = *this;  // read only: the new store replaces the old one
  for (int x0 = 0; x0 < dw; x0 += kTile) {
    const int count = std::min(kTile, dw - x0);
    for (int y = 0; y < dh; ++y) {
      const int sx = m.x0 + y * m.xdy + x0 * m.xdx, sy = m.y0 + y * m.ydy + x0 * m.ydx;
      uint8_t* dst = pixels->data() + static_cast<size_t>(y) * dstStride;
      if (gather != nullptr) {
        gather(source.Row(sy) + static_cast<size_t>(sx) * bytes, step, dst + static_cast<size_t>(x0) * bytes, count);
      } else {
        for (int x = 0; x < count; ++x)
          SetPackedIndex(dst, x0 + x, bpp, GetPackedIndex(source.Row(sy + x * m.ydx), sx + x * m.xdx, bpp));
      }
    }
  }
  pixels_ = std::move(pixels);
  MarkChanged();
  stride_ = dstStride;
  width_ = dw;
  height_ = dh;
  if (turn) std::swap(dpiX_, dpiY_);
  return Record(Ok);
}

std::unique_ptr<Bitmap> Bitmap::GetThumbnailImage(int width, int height) const {
  if (Fails()) return Invalid(creationStatus_);
  if (width <= 0 || height <= 0) {
    Record(InvalidParameter);
    return Invalid(InvalidParameter);
  }
  auto out = Create(width, height, PixelFormat32bppARGB);
  if (!out->IsValid()) {
    Record(out->GetLastStatus());
    return out;
  }
  const RectF all{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  const Status s = ResampleArea(*this, all, all, width, height, PixelFormat32bppARGB, out->Scan0(), out->Stride(),
                                nullptr, ResampleFilter::CatmullRom);
  Record(s);
  return s == Ok ? std::move(out) : Invalid(s);
}

namespace {
// Adds one row to the column sums of a band of blocks: a plain sum over
// contiguous bytes (vectorised), or colour weighted by alpha for straight
// alpha, as the filter weighs it. 32-bit sums hold 255 * 255 per pixel
// of blocks up to kMaxBoxFactor on each side.
void AddRowToColumns(const uint8_t* src, size_t bytes, bool straight, uint32_t* columns) {
  if (!straight) {
    for (size_t i = 0; i < bytes; ++i) columns[i] += src[i];
    return;
  }
  for (size_t i = 0; i < bytes; i += 4) {
    const uint32_t a = src[i + 3];
    columns[i] += src[i] * a, columns[i + 1] += src[i + 1] * a, columns[i + 2] += src[i + 2] * a;
    columns[i + 3] += a;
  }
}
}  // namespace

std::unique_ptr<Bitmap> Bitmap::ReducedByBoxes(int kx, int ky) const {
  if (Fails()) return Invalid(creationStatus_);
  const bool rgb24 = format_ == PixelFormat24bppRGB, straight = format_ == PixelFormat32bppARGB;
  const bool opaque32 = format_ == PixelFormat32bppRGB;
  if (kx < 1 || ky < 1 || kx > kMaxBoxFactor || ky > kMaxBoxFactor ||
      !(rgb24 || straight || opaque32 || format_ == PixelFormat32bppPARGB))
    return Invalid(InvalidParameter);
  const int dw = (width_ + kx - 1) / kx, dh = (height_ + ky - 1) / ky;
  auto out = Create(dw, dh, rgb24 ? PixelFormat24bppRGB : PixelFormat32bppPARGB);
  if (!out->IsValid()) return out;
  const int channels = rgb24 ? 3 : 4;
  const size_t rowBytes = static_cast<size_t>(width_) * channels;
  std::vector<uint32_t> columns(rowBytes);
  for (int oy = 0; oy < dh; ++oy) {
    std::fill(columns.begin(), columns.end(), 0u);
    const int rows = std::min(ky, height_ - oy * ky);
    for (int r = 0; r < rows; ++r) AddRowToColumns(Row(oy * ky + r), rowBytes, straight, columns.data());
    uint8_t* dst = out->Row(oy);
    const uint32_t* column = columns.data();
    for (int ox = 0; ox < dw; ++ox) {
      const int n = std::min(kx, width_ - ox * kx);
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < n; ++i, column += channels)
        for (int c = 0; c < channels; ++c) sum[c] += column[c];
      const float count = static_cast<float>(rows * n);
      const float scale = straight ? 1.0f / (count * 255.0f) : 1.0f / count;
      for (int c = 0; c < 3; ++c) *dst++ = static_cast<uint8_t>(sum[c] * scale + 0.5f);
      if (!rgb24) *dst++ = opaque32 ? 255 : static_cast<uint8_t>(sum[3] / count + 0.5f);
    }
  }
  out->SetResolution(dpiX_, dpiY_);
  return out;
}

}  // namespace vellumark
