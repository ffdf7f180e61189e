// BitmapSnapshot: rows are delta-filtered (each byte minus the same channel
// of the pixel to its left) and streamed through zstd, so a large photo is
// never held raw a second time.
#include "platform/imaging/bitmap_snapshot.h"

#include <zstd.h>

#include <algorithm>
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
};
Rows RowsOf(const Bitmap& bitmap) {
  return Rows{bitmap.Scan0(), static_cast<size_t>(bitmap.Stride()),
              RowBytes(bitmap.GetWidth(), bitmap.GetPixelFormat()), bitmap.GetHeight(), bitmap.GetPixelFormat()};
}

// Streams the rows, filtered, into a compressed buffer. Answers false on a
// compressor error.
bool CompressRows(const Rows& source, std::vector<uint8_t>& out) {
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
    const int rows = std::min(rowsPerChunk, height - first);
    for (int r = 0; r < rows; ++r) {
      const uint8_t* src = source.Row(first + r);
      uint8_t* dst = chunk.data() + static_cast<size_t>(r) * rowBytes;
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
}  // namespace

BitmapSnapshot BitmapSnapshot::Take(const Bitmap& bitmap) {
  BitmapSnapshot s;
  if (!bitmap.IsValid() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return s;
  try {
    if (!CompressRows(RowsOf(bitmap), s.pixels_.bytes)) return BitmapSnapshot();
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
    const Rows rows = RowsOf(bitmap);
    s.pixels_.bytes.resize(rows.rowBytes * static_cast<size_t>(rows.height));
    for (int y = 0; y < rows.height; ++y)
      std::memcpy(s.pixels_.bytes.data() + static_cast<size_t>(y) * rows.rowBytes, rows.Row(y), rows.rowBytes);
    s.pixels_.raw = true;
    s.CopyDescription(bitmap);
  } catch (const std::bad_alloc&) {
    return BitmapSnapshot();
  }
  return s;
}

void BitmapSnapshot::CompressInBackground() {
  Settle();
  if (!pixels_.raw) return;
  const size_t rowBytes = RowBytes(width_, format_);
  const Rows shape{nullptr, rowBytes, rowBytes, height_, format_};
  // The worker owns the raw rows until it hands back the compressed ones,
  // or the raw ones again when compressing fails.
  auto raw = std::make_shared<Pixels>(std::move(pixels_));
  pixels_ = Pixels();
  try {
    pending_ = std::async(std::launch::async, [shape, raw]() {
      Rows source = shape;
      source.base = raw->bytes.data();
      Pixels packed;
      try {
        if (CompressRows(source, packed.bytes)) return packed;
      } catch (const std::bad_alloc&) {
      }
      return std::move(*raw);
    });
  } catch (const std::system_error&) {
    pixels_ = std::move(*raw);  // no thread: stays raw
  }
}

void BitmapSnapshot::Settle() const {
  if (pending_.valid()) pixels_ = pending_.get();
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

std::unique_ptr<Bitmap> BitmapSnapshot::Restore() const {
  if (IsEmpty()) return nullptr;
  std::unique_ptr<ZSTD_DCtx, DecompressorDeleter> dctx(ZSTD_createDCtx());
  auto bitmap = Bitmap::Create(width_, height_, format_);
  if (!dctx || !bitmap->IsValid()) return nullptr;

  const size_t rowBytes = RowBytes(width_, format_);
  Settle();
  if (pixels_.raw) {
    for (int y = 0; y < height_; ++y)
      std::memcpy(bitmap->Row(y), pixels_.bytes.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    return Described(std::move(bitmap));
  }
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
    for (size_t i = distance; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - distance]);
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
