// BitmapSnapshot: a raw snapshot shares the bitmap's pixel store; rows are
// compressed either delta-filtered (each byte minus the same channel of the
// pixel to its left) or as their difference to the next version of the
// image, whichever a sample of rows shows to be smaller, and streamed
// through zstd, so a large photo is never held raw a second time.
#include "platform/imaging/bitmap_snapshot.h"

#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

namespace vellumark {

namespace {
// Fast levels: a snapshot is taken after every edit, so speed matters more
// than the last few percent of size.
constexpr int kCompressionLevel = 1;
// Rows are filtered and fed to the compressor in chunks of about this size.
constexpr size_t kChunkBytes = size_t(1) << 18;
// One row in this many is compressed both ways to choose the filter.
constexpr int kSampleEvery = 16;

struct CompressorDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DecompressorDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

size_t RowBytes(int width, PixelFormat format) {
  return (static_cast<size_t>(width) * GetPixelFormatSize(format) + 7) / 8;
}
// Distance in bytes between a byte and the same channel of the left pixel.
size_t FilterDistance(PixelFormat format) { return std::max(1, GetPixelFormatSize(format) / 8); }

// `height` rows of `rowBytes` bytes of `format`, `stride` bytes apart.
struct Rows {
  const uint8_t* base;
  size_t stride, rowBytes;
  int height;
  PixelFormat format;
  const uint8_t* Row(int y) const { return base + static_cast<size_t>(y) * stride; }
  // Every `n`th row (at least one).
  Rows Sample(int n) const { return Rows{base, stride * n, rowBytes, std::max(1, height / n), format}; }
};
Rows RowsOf(const Bitmap& bitmap) {
  return Rows{bitmap.Scan0(), static_cast<size_t>(bitmap.Stride()),
              RowBytes(bitmap.GetWidth(), bitmap.GetPixelFormat()), bitmap.GetHeight(), bitmap.GetPixelFormat()};
}

// Streams the rows, filtered, into a compressed buffer: left differences,
// or with `next` each byte XOR the same byte of `next`. Answers false on a
// compressor error, or when `stop` is set between two chunks.
bool CompressRows(const Rows& source, const Rows* next, std::vector<uint8_t>& out,
                  const std::atomic<bool>* stop = nullptr) {
  std::unique_ptr<ZSTD_CCtx, CompressorDeleter> cctx(ZSTD_createCCtx());
  if (!cctx) return false;
  const size_t rowBytes = source.rowBytes;
  const size_t distance = FilterDistance(source.format);
  const int height = source.height;
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kCompressionLevel);
  ZSTD_CCtx_setPledgedSrcSize(cctx.get(), static_cast<unsigned long long>(rowBytes) * height);

  const int rowsPerChunk = static_cast<int>(std::max<size_t>(1, kChunkBytes / rowBytes));
  std::vector<uint8_t> chunk(rowBytes * static_cast<size_t>(std::min(rowsPerChunk, height)));
  size_t used = 0;
  for (int first = 0; first < height; first += rowsPerChunk) {
    if (stop && stop->load(std::memory_order_relaxed)) return false;
    const int rows = std::min(rowsPerChunk, height - first);
    for (int r = 0; r < rows; ++r) {
      const uint8_t* src = source.Row(first + r);
      uint8_t* dst = chunk.data() + static_cast<size_t>(r) * rowBytes;
      if (next) {
        const uint8_t* other = next->Row(first + r);
        for (size_t i = 0; i < rowBytes; ++i) dst[i] = src[i] ^ other[i];
        continue;
      }
      std::copy(src, src + std::min(distance, rowBytes), dst);
      for (size_t i = distance; i < rowBytes; ++i) dst[i] = static_cast<uint8_t>(src[i] - src[i - distance]);
    }
    const bool last = first + rows >= height;
    ZSTD_inBuffer in{chunk.data(), static_cast<size_t>(rows) * rowBytes, 0};
    for (;;) {
      if (out.size() - used < ZSTD_CStreamOutSize()) out.resize(used + ZSTD_CStreamOutSize());
      ZSTD_outBuffer o{out.data() + used, out.size() - used, 0};
      const size_t left = ZSTD_compressStream2(cctx.get(), &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(left)) return false;
      used += o.pos;
      if (last ? left == 0 : in.pos == in.size) break;
    }
  }
  out.resize(used);
  out.shrink_to_fit();
  return true;
}

// Whether the difference to `next` compresses smaller than left
// differences, judged on a sample of the rows.
bool DifferenceIsSmaller(const Rows& source, const Rows& next) {
  const Rows a = source.Sample(kSampleEvery), b = next.Sample(kSampleEvery);
  std::vector<uint8_t> left, difference;
  if (!CompressRows(a, nullptr, left) || !CompressRows(a, &b, difference)) return false;
  return difference.size() < left.size();
}

Rows RowsOfStore(PixelStore& store, int width, int height, PixelFormat format) {
  return Rows{store.data(), static_cast<size_t>(DefaultStride(width, format)), RowBytes(width, format), height, format};
}
}  // namespace

BitmapSnapshot BitmapSnapshot::Take(const Bitmap& bitmap) {
  BitmapSnapshot s;
  if (!bitmap.IsValid() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return s;
  try {
    if (!CompressRows(RowsOf(bitmap), nullptr, s.pixels_.bytes)) return BitmapSnapshot();
    s.CopyDescription(bitmap);
  } catch (const std::bad_alloc&) {
    return BitmapSnapshot();
  }
  return s;
}

BitmapSnapshot BitmapSnapshot::TakeRaw(const Bitmap& bitmap) {
  BitmapSnapshot s;
  if (!bitmap.IsValid() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return s;
  try {
    s.pixels_.store = bitmap.SharePixels();
    if (!s.pixels_.store) {
      // Pinned: a copy of the store as it is.
      const size_t bytes = static_cast<size_t>(bitmap.Stride()) * static_cast<size_t>(bitmap.GetHeight());
      s.pixels_.store = PixelStore::AllocateForCopy(bytes);
      if (!s.pixels_.store) return BitmapSnapshot();
      std::memcpy(s.pixels_.store->data(), bitmap.Scan0(), bytes);
    }
    s.CopyDescription(bitmap);
  } catch (const std::bad_alloc&) {
    return BitmapSnapshot();
  }
  return s;
}

void BitmapSnapshot::CompressInBackground(const BitmapSnapshot* newer) {
  Settle();
  if (!pixels_.store) return;
  std::shared_ptr<PixelStore> next;
  if (newer && newer != this && SameShape(*newer)) {
    newer->Settle();
    next = newer->pixels_.store;
  }
  const int w = width_, h = height_;
  const PixelFormat f = format_;
  // The worker owns the raw store until it hands back the compressed rows,
  // or the raw store again when compressing fails.
  std::shared_ptr<PixelStore> raw = std::move(pixels_.store);
  pixels_ = Pixels();
  try {
    stop_ = std::make_shared<std::atomic<bool>>(false);
    pending_ = std::async(std::launch::async, [w, h, f, raw, next, stop = stop_]() mutable {
      // However this ends, the rows' pages serve the image's next copy.
      raw->KeepPagesWhenReleased();
      Pixels packed;
      try {
        const Rows source = RowsOfStore(*raw, w, h, f);
        Rows other{};
        if (next) other = RowsOfStore(*next, w, h, f);
        packed.difference = next && DifferenceIsSmaller(source, other);
        if (CompressRows(source, packed.difference ? &other : nullptr, packed.bytes, stop.get())) {
          raw.reset();  // freed here, not when the caller settles
          next.reset();
          return packed;
        }
      } catch (const std::bad_alloc&) {
      }
      next.reset();
      return Pixels{std::move(raw), {}, false};
    });
  } catch (const std::system_error&) {
    pixels_.store = std::move(raw);  // no thread: stays raw
  } catch (const std::bad_alloc&) {
    pixels_.store = std::move(raw);
  }
}

void BitmapSnapshot::Settle() const {
  if (pending_.valid()) pixels_ = pending_.get();
}

bool BitmapSnapshot::IsCompressing() const {
  return pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void BitmapSnapshot::StopCompressing() const {
  if (!pending_.valid()) return;
  stop_->store(true, std::memory_order_relaxed);
  Settle();
}

void BitmapSnapshot::Abandon() noexcept {
  if (!pending_.valid()) return;
  stop_->store(true, std::memory_order_relaxed);
  pending_.wait();
  pending_ = {};
  pixels_ = Pixels();
}

BitmapSnapshot& BitmapSnapshot::operator=(BitmapSnapshot&& other) noexcept {
  if (this == &other) return *this;
  Abandon();
  width_ = other.width_;
  height_ = other.height_;
  format_ = other.format_;
  palette_ = std::move(other.palette_);
  dpiX_ = other.dpiX_;
  dpiY_ = other.dpiY_;
  properties_ = std::move(other.properties_);
  rawFormat_ = std::move(other.rawFormat_);
  pixels_ = std::move(other.pixels_);
  pending_ = std::move(other.pending_);
  stop_ = std::move(other.stop_);
  other.width_ = other.height_ = 0;
  return *this;
}

void BitmapSnapshot::CopyDescription(const Bitmap& bitmap) {
  bitmap.GetPalette(palette_);
  properties_ = bitmap.GetAllPropertyItems();
  rawFormat_ = bitmap.GetRawFormat();
  format_ = bitmap.GetPixelFormat();
  dpiX_ = bitmap.GetHorizontalResolution();
  dpiY_ = bitmap.GetVerticalResolution();
  width_ = bitmap.GetWidth();
  height_ = bitmap.GetHeight();
}

std::unique_ptr<Bitmap> BitmapSnapshot::Restore(const BitmapSnapshot* newer) const {
  if (IsEmpty()) return nullptr;
  Settle();
  if (pixels_.store) {
    auto shared = Bitmap::OnStore(width_, height_, format_, pixels_.store);
    return shared->IsValid() ? Described(std::move(shared)) : nullptr;
  }
  std::shared_ptr<PixelStore> next;
  if (pixels_.difference) {
    if (!newer || !SameShape(*newer)) return nullptr;
    newer->Settle();
    next = newer->pixels_.store;
    if (!next) return nullptr;
  }
  std::unique_ptr<ZSTD_DCtx, DecompressorDeleter> dctx(ZSTD_createDCtx());
  auto bitmap = Bitmap::Create(width_, height_, format_);
  if (!dctx || !bitmap->IsValid()) return nullptr;

  const size_t rowBytes = RowBytes(width_, format_);
  const size_t distance = FilterDistance(format_);
  ZSTD_inBuffer in{pixels_.bytes.data(), pixels_.bytes.size(), 0};
  size_t pending = 1;  // zstd's hint; 0 once the frame is complete
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = bitmap->Row(y);
    ZSTD_outBuffer o{row, rowBytes, 0};
    while (o.pos < o.size) {
      const size_t before = in.pos + o.pos;
      pending = ZSTD_decompressStream(dctx.get(), &o, &in);
      if (ZSTD_isError(pending) || (in.pos + o.pos == before && o.pos < o.size)) return nullptr;
    }
    if (next) {
      const uint8_t* other = next->data() + static_cast<size_t>(y) * bitmap->Stride();
      for (size_t i = 0; i < rowBytes; ++i) row[i] ^= other[i];
    } else {
      for (size_t i = distance; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - distance]);
    }
  }
  // The frame may still hold its epilogue after the last pixel byte.
  while (pending != 0) {
    uint8_t extra;
    ZSTD_outBuffer o{&extra, 1, 0};
    const size_t before = in.pos;
    pending = ZSTD_decompressStream(dctx.get(), &o, &in);
    if (ZSTD_isError(pending) || o.pos != 0 || (pending != 0 && in.pos == before)) return nullptr;
  }
  return Described(std::move(bitmap));
}

std::unique_ptr<Bitmap> BitmapSnapshot::Described(std::unique_ptr<Bitmap> bitmap) const {
  try {
    if (!palette_.Entries.empty()) bitmap->SetPalette(palette_);
    bitmap->SetAllPropertyItems(properties_);
    bitmap->SetRawFormat(rawFormat_);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  bitmap->SetResolution(dpiX_, dpiY_);
  bitmap->Record(Ok);
  return bitmap;
}

}  // namespace vellumark
