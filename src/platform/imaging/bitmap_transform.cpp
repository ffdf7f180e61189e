// Bitmap operations that make new pixels from old ones: clone of an area
// into a format, rotate-flip in place, and thumbnails of an exact size.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/pixel_rows.h"
#include "platform/imaging/resample.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {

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
  const Bitmap& source = *this;
  if (target == format_) {  // a crop: rows split over the call's threads
    uint8_t* base = out->Scan0();
    ParallelRows(rect.Height, [&](int begin, int end) {
      for (int y = begin; y < end; ++y)
        CopyPixels(source.Row(rect.Y + y), rect.X, base + static_cast<size_t>(y) * out->Stride(), 0, rect.Width,
                   srcBpp);
    });
  }
  std::vector<uint8_t> aligned(srcBpp < 8 ? DefaultStride(rect.Width, format_) : 0);
  for (int y = 0; y < rect.Height && target != format_; ++y) {
    const uint8_t* src = source.Row(rect.Y + y);
    uint8_t* dst = out->Row(y);
    if (indexCopy) {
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
// Whole-byte pixel kernels of the rotate-flips, one instance per pixel size,
// so that each pixel moves as one fixed-size load and store.
template <int Bytes>
struct RowKernels {
  // dst[i] = src[count - 1 - i]
  static void ReverseCopy(const uint8_t* src, uint8_t* dst, int count) {
    const uint8_t* s = src + static_cast<size_t>(count - 1) * Bytes;
    for (int i = 0; i < count; ++i, s -= Bytes, dst += Bytes) std::memcpy(dst, s, Bytes);
  }
  // Reverses `count` pixels in place.
  static void Reverse(uint8_t* row, int count) {
    uint8_t* a = row;
    uint8_t* b = row + static_cast<size_t>(count - 1) * Bytes;
    uint8_t t[Bytes];
    for (; a < b; a += Bytes, b -= Bytes) {
      std::memcpy(t, a, Bytes);
      std::memcpy(a, b, Bytes);
      std::memcpy(b, t, Bytes);
    }
  }
  // A half turn of two rows in one pass: top[i] <-> bottom[count - 1 - i].
  static void SwapReversed(uint8_t* top, uint8_t* bottom, int count) {
    uint8_t* b = bottom + static_cast<size_t>(count - 1) * Bytes;
    uint8_t t[Bytes];
    for (int i = 0; i < count; ++i, top += Bytes, b -= Bytes) {
      std::memcpy(t, top, Bytes);
      std::memcpy(top, b, Bytes);
      std::memcpy(b, t, Bytes);
    }
  }
  // Copies `count` pixels, stepping through the source by `step` bytes.
  static void Gather(const uint8_t* src, ptrdiff_t step, uint8_t* dst, int count) {
    for (int i = 0; i < count; ++i, src += step, dst += Bytes) std::memcpy(dst, src, Bytes);
  }
};

struct KernelSet {
  void (*reverseCopy)(const uint8_t*, uint8_t*, int);
  void (*reverse)(uint8_t*, int);
  void (*swapReversed)(uint8_t*, uint8_t*, int);
  void (*gather)(const uint8_t*, ptrdiff_t, uint8_t*, int);
};

template <int Bytes>
constexpr KernelSet kKernels{RowKernels<Bytes>::ReverseCopy, RowKernels<Bytes>::Reverse,
                             RowKernels<Bytes>::SwapReversed, RowKernels<Bytes>::Gather};

// Null for pixels smaller than a byte.
const KernelSet* KernelsFor(int bpp) {
  switch (bpp) {
    case 8:
      return &kKernels<1>;
    case 16:
      return &kKernels<2>;
    case 24:
      return &kKernels<3>;
    case 32:
      return &kKernels<4>;
    case 48:
      return &kKernels<6>;
    case 64:
      return &kKernels<8>;
    default:
      return nullptr;
  }
}
}  // namespace

Status Bitmap::RotateFlip(RotateFlipType type) {
  if (Fails()) return creationStatus_;
  if (type < RotateNoneFlipNone || type > Rotate270FlipX) return Record(InvalidParameter);
  if (type == RotateNoneFlipNone) return Record(Ok);
  const bool turn = (type & 1) != 0;
  const int bpp = GetPixelFormatSize(format_);
  const KernelSet* kernels = KernelsFor(bpp);
  const int bytes = bpp / 8;
  const bool mirrorRows = type == RotateNoneFlipX || type == Rotate180FlipNone;
  const bool swapRows = type == Rotate180FlipX || type == Rotate180FlipNone;
  const size_t rowBytes = static_cast<size_t>(width_) * bytes;
  // Half turns and flips of whole-byte pixels keep the shape. A store of
  // this bitmap's own is changed in place (loads turn every image twice);
  // a store shared with an undo copy is not copied first and then changed,
  // but written once, turned, into a new store.
  if (!turn && kernels != nullptr && pixels_.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);  // after the last other holder's reads
    uint8_t* base = pixels_->data();
    const int pairs = (height_ + 1) / 2;
    ParallelRows(pairs, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const int z = height_ - 1 - y;
        uint8_t* top = base + static_cast<size_t>(y) * stride_;
        uint8_t* bottom = base + static_cast<size_t>(z) * stride_;
        if (z == y) {  // the middle row of an odd height
          if (mirrorRows) kernels->reverse(top, width_);
        } else if (swapRows && mirrorRows) {
          kernels->swapReversed(top, bottom, width_);
        } else if (swapRows) {
          std::swap_ranges(top, top + rowBytes, bottom);
        } else {
          kernels->reverse(top, width_);
          kernels->reverse(bottom, width_);
        }
      }
    });
    MarkChanged();
    return Record(Ok);
  }
  const int dw = turn ? height_ : width_, dh = turn ? width_ : height_;
  const int32_t dstStride = DefaultStride(dw, format_);
  std::shared_ptr<PixelStore> pixels = PixelStore::Allocate(static_cast<size_t>(dstStride) * dh);
  if (!pixels) return Record(OutOfMemory);
  const Bitmap& source = *this;  // read only: the new store replaces the old one
  uint8_t* out = pixels->data();
  if (!turn && kernels != nullptr) {
    ParallelRows(dh, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) {
        const uint8_t* src = source.Row(swapRows ? height_ - 1 - y : y);
        uint8_t* dst = out + static_cast<size_t>(y) * dstStride;
        if (mirrorRows)
          kernels->reverseCopy(src, dst, width_);
        else
          std::memcpy(dst, src, rowBytes);
      }
    });
  } else {
    // Quarter turns read the source across its rows: square tiles keep the
    // source rows and destination rows of a tile in cache together.
    const SourceMap m = MapFor(type, width_, height_);
    const ptrdiff_t step = static_cast<ptrdiff_t>(m.ydx) * stride_ + static_cast<ptrdiff_t>(m.xdx) * bytes;
    const int tileRows = (dh + kTile - 1) / kTile;
    ParallelRows(tileRows, [&](int begin, int end) {
      for (int y0 = begin * kTile; y0 < std::min(dh, end * kTile); y0 += kTile) {
        const int y1 = std::min(dh, y0 + kTile);
        for (int x0 = 0; x0 < dw; x0 += kTile) {
          const int count = std::min(kTile, dw - x0);
          for (int y = y0; y < y1; ++y) {
            const int sx = m.x0 + y * m.xdy + x0 * m.xdx, sy = m.y0 + y * m.ydy + x0 * m.ydx;
            uint8_t* dst = out + static_cast<size_t>(y) * dstStride;
            if (kernels != nullptr) {
              kernels->gather(source.Row(sy) + static_cast<size_t>(sx) * bytes, step,
                              dst + static_cast<size_t>(x0) * bytes, count);
            } else {
              for (int x = 0; x < count; ++x)
                SetPackedIndex(dst, x0 + x, bpp, GetPackedIndex(source.Row(sy + x * m.ydx), sx + x * m.xdx, bpp));
            }
          }
        }
      }
    });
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
