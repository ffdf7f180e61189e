// Bitmap: pixel store, palette, resolution, property items and frames.
#include "platform/imaging/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/pixel_rows.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

// Holds an image as one reference-counted pixel store plus its shape, palette and metadata, and
// reports failure through a status kept on the object. The static factories build a valid bitmap
// or a failed one whose calls answer creationStatus_. Callers reach pixels through LockBits and
// UnlockBits, which convert rows between the stored and the asked-for format, while other imaging
// code uses the rows directly. Stores may be shared with other holders, so a write first gives the
// bitmap a store of its own. Changes set a flag that Generation() later turns into a new number.
const Guid FrameDimensionPage{0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};
const Guid FrameDimensionTime{0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
const Guid FrameDimensionResolution{0x84236f7b, 0x3bd3, 0x428f, {0x8d, 0xab, 0x4e, 0xa1, 0x43, 0x9c, 0xa3, 0x15}};

namespace {
// Reset, TakePixels and OnStore refuse a format that is not in this list, so a new format has to
// be added here, and to PixelFormatName, which otherwise answers "Undefined".
constexpr PixelFormat kKnownFormats[] = {PixelFormat1bppIndexed,    PixelFormat4bppIndexed, PixelFormat8bppIndexed,
                                         PixelFormat16bppGrayScale, PixelFormat16bppRGB555, PixelFormat16bppRGB565,
                                         PixelFormat16bppARGB1555,  PixelFormat24bppRGB,    PixelFormat32bppRGB,
                                         PixelFormat32bppARGB,      PixelFormat32bppPARGB,  PixelFormat48bppRGB,
                                         PixelFormat64bppARGB,      PixelFormat64bppPARGB};

// Default palette of a new indexed bitmap: black/white, 16-step grey, or a
// 256-step grey ramp.
ColorPalette DefaultPalette(PixelFormat format) {
  ColorPalette p;
  if (!IsIndexedPixelFormat(format)) return p;
  const int n = 1 << GetPixelFormatSize(format);
  p.Entries.resize(n);
  for (int i = 0; i < n; ++i) {
    // Dividing by n - 1 makes the last entry exactly 255: 1 bpp gives 0 and 255, 4 bpp gives steps
    // of 17 (i = 3 is 765 / 15 = 51), and 8 bpp gives v = i.
    const uint8_t v = static_cast<uint8_t>(i * 255 / (n - 1));
    p.Entries[i] = MakeARGB(255, v, v, v);
  }
  p.Flags = PaletteFlagsGrayScale;
  return p;
}

// Largest pixel store accepted, so that absurd sizes fail cleanly.
constexpr size_t kMaxPixelBytes = size_t(1) << 32;
}  // namespace

bool IsKnownPixelFormat(PixelFormat f) {
  return std::find(std::begin(kKnownFormats), std::end(kKnownFormats), f) != std::end(kKnownFormats);
}

const char* PixelFormatName(PixelFormat f) {
  switch (f) {
    case PixelFormat1bppIndexed:
      return "1bppIndexed";
    case PixelFormat4bppIndexed:
      return "4bppIndexed";
    case PixelFormat8bppIndexed:
      return "8bppIndexed";
    case PixelFormat16bppGrayScale:
      return "16bppGrayScale";
    case PixelFormat16bppRGB555:
      return "16bppRGB555";
    case PixelFormat16bppRGB565:
      return "16bppRGB565";
    case PixelFormat16bppARGB1555:
      return "16bppARGB1555";
    case PixelFormat24bppRGB:
      return "24bppRGB";
    case PixelFormat32bppRGB:
      return "32bppRGB";
    case PixelFormat32bppARGB:
      return "32bppARGB";
    case PixelFormat32bppPARGB:
      return "32bppPARGB";
    case PixelFormat48bppRGB:
      return "48bppRGB";
    case PixelFormat64bppARGB:
      return "64bppARGB";
    case PixelFormat64bppPARGB:
      return "64bppPARGB";
    default:
      return "Undefined";
  }
}

std::unique_ptr<Bitmap> Bitmap::Invalid(Status why) {
  std::unique_ptr<Bitmap> b(new Bitmap());
  // Ok is turned into InvalidParameter, so that a failed object can't report success.
  b->creationStatus_ = why == Ok ? InvalidParameter : why;
  return b;
}

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, PixelFormat format) {
  std::unique_ptr<Bitmap> b(new Bitmap());
  const Status s = b->Reset(width, height, format);
  if (s != Ok) return Invalid(s);
  return b;
}

// A null scan0 gives the zeroed bitmap. With a negative stride scan0 still has to point at the top
// row, and each following row lies at a lower address.
std::unique_ptr<Bitmap> Bitmap::FromScanLines(int width, int height, int32_t stride, PixelFormat format,
                                              const void* scan0) {
  auto b = Create(width, height, format);
  if (!b->IsValid() || scan0 == nullptr) return b;
  // The shorter of the two strides is copied: a wider source row can't run into the next row here,
  // and a narrower one leaves the rest of the row zero.
  const size_t rowBytes = static_cast<size_t>(std::min<int64_t>(std::abs(stride), b->stride_));
  for (int y = 0; y < height; ++y)
    std::memcpy(b->Row(y), static_cast<const uint8_t*>(scan0) + static_cast<int64_t>(y) * stride, rowBytes);
  return b;
}

std::unique_ptr<Bitmap> Bitmap::TakePixels(Bitmap& source, PixelFormat format) {
  // Equal strides mean that the same number of rows fits the store under the new format. The
  // known-format test comes first because DefaultStride is asked about that format next.
  if (!source.valid_ || !IsKnownPixelFormat(format) || DefaultStride(source.width_, format) != source.stride_)
    return Invalid(InvalidParameter);
  std::unique_ptr<Bitmap> b(new Bitmap());
  b->width_ = source.width_;
  b->height_ = source.height_;
  b->format_ = format;
  b->stride_ = source.stride_;
  b->pixels_ = std::move(source.pixels_);
  b->palette_ = DefaultPalette(format);
  b->valid_ = true;
  b->MarkChanged();
  source.pixels_ = {};
  // The source no longer has pixels, so it must turn invalid; its getters then answer 0 and its
  // operations fail.
  source.valid_ = false;
  source.creationStatus_ = InvalidParameter;
  source.MarkChanged();
  return b;
}

Bitmap::~Bitmap() = default;

std::unique_ptr<Bitmap> Bitmap::OnStore(int width, int height, PixelFormat format, std::shared_ptr<PixelStore> store) {
  std::unique_ptr<Bitmap> b(new Bitmap());
  // A stride of 0 marks a bad shape, so the next test refuses it together with a missing or too
  // small store.
  const int64_t stride = width > 0 && height > 0 && IsKnownPixelFormat(format) ? DefaultStride(width, format) : 0;
  if (stride <= 0 || !store || store->size() < static_cast<size_t>(stride) * static_cast<size_t>(height))
    return Invalid(InvalidParameter);
  // The store stays shared with its other holders. The first writable access to this bitmap copies
  // it, so they don't see the change.
  b->pixels_ = std::move(store);
  b->width_ = width;
  b->height_ = height;
  b->format_ = format;
  b->stride_ = static_cast<int32_t>(stride);
  b->palette_ = DefaultPalette(format);
  b->valid_ = true;
  return b;
}

void Bitmap::Unshare() {
  // The new store replaces pixels_ only once it is filled. When allocation fails, the exception
  // leaves this bitmap on the shared store with its image intact.
  std::shared_ptr<PixelStore> own = PixelStore::AllocateForCopy(pixels_->size());
  if (!own) throw std::bad_alloc();
  // On the call's threads: a fresh store's pages are cleared where they are
  // first written.
  ParallelCopy(own->data(), pixels_->data(), pixels_->size());
  pixels_ = std::move(own);
}

// Without another holder Source and Target are the same address, so a pass must read each byte it
// still needs before overwriting it.
Bitmap::PixelRewrite Bitmap::RewritePixels() {
  MarkChanged();
  PixelRewrite rewrite;
  if (pixels_.use_count() > 1) {
    std::shared_ptr<PixelStore> own = PixelStore::AllocateForCopy(pixels_->size());
    if (!own) throw std::bad_alloc();
    // The old store moves into the result, which keeps Source readable until the pass drops it,
    // even if the other holders let go in the meantime.
    rewrite.Held = std::move(pixels_);
    pixels_ = std::move(own);
    rewrite.Source = rewrite.Held->data();
  } else {
    std::atomic_thread_fence(std::memory_order_acquire);  // as Scan0()
    rewrite.Source = pixels_ ? pixels_->data() : nullptr;
  }
  rewrite.Target = pixels_ ? pixels_->data() : nullptr;
  return rewrite;
}

uint64_t Bitmap::Generation() const {
  static std::atomic<uint64_t> last{0};
  // A number is drawn only when someone asks, so a thousand writes between two calls use up one.
  // The flag starts out set and the counter starts at 0, so the first answer is at least 1 and 0
  // is never returned.
  if (changed_.exchange(false, std::memory_order_relaxed)) generation_ = last.fetch_add(1) + 1;
  return generation_;
}

// Every check and the allocation come before the first member changes, so a failed call keeps the
// old image. Resolution, property items and frames stay as they were.
Status Bitmap::Reset(int width, int height, PixelFormat format) {
  if (width <= 0 || height <= 0 || !IsKnownPixelFormat(format)) return InvalidParameter;
  const int64_t stride = DefaultStride(width, format);
  // The product is formed in size_t, since it can exceed 32 bits. A 32768 x 32768 image at 4 bytes
  // per pixel needs exactly 2^32 bytes and still passes this test.
  if (stride <= 0 || static_cast<size_t>(stride) * static_cast<size_t>(height) > kMaxPixelBytes) return OutOfMemory;
  std::shared_ptr<PixelStore> pixels = PixelStore::Allocate(static_cast<size_t>(stride) * static_cast<size_t>(height));
  if (!pixels) return OutOfMemory;
  pixels_ = std::move(pixels);
  MarkChanged();
  width_ = width;
  height_ = height;
  format_ = format;
  stride_ = static_cast<int32_t>(stride);
  palette_ = DefaultPalette(format);
  valid_ = true;
  lastStatus_ = Ok;
  return Ok;
}

// Resolution, property items, frame source and active frame of this bitmap are kept, so a caller
// that needs others sets them itself. Passing the bitmap itself is refused, as it would end up
// invalid.
Status Bitmap::ReplacePixelsWith(Bitmap& from) {
  if (!from.valid_ || &from == this) return InvalidParameter;
  pixels_ = std::move(from.pixels_);
  MarkChanged();
  width_ = from.width_;
  height_ = from.height_;
  format_ = from.format_;
  stride_ = from.stride_;
  palette_ = std::move(from.palette_);
  valid_ = true;
  lastStatus_ = Ok;
  from.valid_ = false;
  return Ok;
}

// Callers return creationStatus_ when this is true. Nothing has to be stored for GetLastStatus,
// which answers creationStatus_ for as long as valid_ is false.
bool Bitmap::Fails() const {
  if (valid_) return false;
  return true;
}

int Bitmap::GetWidth() const { return valid_ ? width_ : 0; }
int Bitmap::GetHeight() const { return valid_ ? height_ : 0; }
PixelFormat Bitmap::GetPixelFormat() const { return valid_ ? format_ : PixelFormatUndefined; }
float Bitmap::GetHorizontalResolution() const { return valid_ ? dpiX_ : 0.0f; }
float Bitmap::GetVerticalResolution() const { return valid_ ? dpiY_ : 0.0f; }

Status Bitmap::SetResolution(float dpiX, float dpiY) {
  if (Fails()) return creationStatus_;
  // The comparisons are negated so that NaN is refused along with zero and negative values.
  if (!(dpiX > 0.0f) || !(dpiY > 0.0f)) return Record(InvalidParameter);
  dpiX_ = dpiX;
  dpiY_ = dpiY;
  return Record(Ok);
}

int Bitmap::GetPaletteSize() const { return valid_ ? static_cast<int>(palette_.Entries.size()) : 0; }

Status Bitmap::GetPalette(ColorPalette& out) const {
  if (Fails()) return creationStatus_;
  out = palette_;
  return Record(Ok);
}

Status Bitmap::SetPalette(const ColorPalette& palette) {
  if (Fails()) return creationStatus_;
  // An index has at most 8 bits, so it can't reach beyond 256 entries.
  if (palette.Entries.size() > 256) return Record(InvalidParameter);
  palette_ = palette;
  // Indexed pixels look different under a new palette although no pixel byte was written, so
  // cached drawings have to be renewed.
  MarkChanged();
  return Record(Ok);
}

Status Bitmap::LockBits(const Rect& rect, unsigned flags, PixelFormat format, BitmapData* data) {
  if (Fails()) return creationStatus_;
  // The edges are tested by subtraction because rect.X + rect.Width could overflow. In a bitmap
  // 100 wide, a rectangle 30 wide may start at 70 at most.
  if (data == nullptr || rect.X < 0 || rect.Y < 0 || rect.Width <= 0 || rect.Height <= 0 ||
      rect.X > width_ - rect.Width || rect.Y > height_ - rect.Height ||
      !(flags & (ImageLockModeRead | ImageLockModeWrite)))
    return Record(InvalidParameter);
  // Reading needs a conversion from the stored format and writing needs one back to it. A lock for
  // both must pass both tests, so that UnlockBits can't meet a pair it is unable to convert.
  if (format != format_ && !((flags & ImageLockModeRead) ? CanConvert(format_, format) : true))
    return Record(InvalidParameter);
  if (format != format_ && (flags & ImageLockModeWrite) && !CanConvert(format, format_))
    return Record(InvalidParameter);
  data->Width = rect.Width;
  data->Height = rect.Height;
  data->Format = format;
  data->LockedRect = rect;
  data->LockFlags = flags;
  if (!(flags & ImageLockModeUserInputBuf)) {
    data->Stride = DefaultStride(rect.Width, format);
    // UnlockBits writes the whole rectangle back, so with this zeroed buffer the pixels a
    // write-only caller doesn't fill become zero in the bitmap.
    data->OwnedBuffer.assign(static_cast<size_t>(data->Stride) * rect.Height, 0);
    data->Scan0 = data->OwnedBuffer.data();
  } else if (data->Scan0 == nullptr || std::abs(data->Stride) < DefaultStride(rect.Width, format) - 3) {
    return Record(InvalidParameter);
  }
  if (flags & ImageLockModeRead) {
    // Sub-byte rows that start inside a byte are shifted to a byte boundary.
    const int bpp = GetPixelFormatSize(format_);
    std::vector<uint8_t> aligned(bpp < 8 ? DefaultStride(rect.Width, format_) : 0);
    for (int y = 0; y < rect.Height; ++y) {
      // The non-const Row() would mark the bitmap changed and copy a shared store just for a read.
      const uint8_t* src = std::as_const(*this).Row(rect.Y + y);  // reading changes nothing
      uint8_t* dst = static_cast<uint8_t*>(data->Scan0) + static_cast<int64_t>(y) * data->Stride;
      if (bpp < 8) {
        // With 1 bpp and rect.X = 3, the pixel in bit 3 of the row moves to the start of the
        // aligned row, where both the copy and the conversion below expect it.
        CopyPixels(src, rect.X, aligned.data(), 0, rect.Width, bpp);
        src = aligned.data();
      } else {
        src += static_cast<size_t>(rect.X) * bpp / 8;
      }
      if (format == format_)
        std::memcpy(dst, src, (static_cast<size_t>(rect.Width) * bpp + 7) / 8);
      else
        ConvertRow(format_, src, format, dst, rect.Width, palette_);
    }
  }
  return Record(Ok);
}

// Pixels written under a lock reach the bitmap only here. The rectangle was checked by LockBits
// and isn't checked again, so the bitmap must keep its size and format in between.
Status Bitmap::UnlockBits(BitmapData* data) {
  if (Fails()) return creationStatus_;
  if (data == nullptr || data->Scan0 == nullptr) return Record(InvalidParameter);
  const Rect& rect = data->LockedRect;
  if (data->LockFlags & ImageLockModeWrite) {
    const int bpp = GetPixelFormatSize(format_);
    for (int y = 0; y < rect.Height; ++y) {
      const uint8_t* src = static_cast<const uint8_t*>(data->Scan0) + static_cast<int64_t>(y) * data->Stride;
      // The writable Row() marks the change and separates a shared store, which can throw
      // std::bad_alloc.
      if (data->Format == format_)  // keeps the pixels around the rectangle in shared bytes
        CopyPixels(src, 0, Row(rect.Y + y), rect.X, rect.Width, bpp);
      else
        ConvertRow(data->Format, src, format_, Row(rect.Y + y) + static_cast<size_t>(rect.X) * bpp / 8, rect.Width,
                   palette_);
    }
  }
  data->OwnedBuffer.clear();
  data->OwnedBuffer.shrink_to_fit();
  // A null Scan0 marks the data as unlocked, so a second call with it fails instead of writing
  // again. A caller's own buffer is only forgotten, not freed.
  data->Scan0 = nullptr;
  data->LockFlags = 0;
  return Record(Ok);
}

std::unique_ptr<Bitmap> Bitmap::Clone() const {
  if (Fails()) return Invalid(creationStatus_);
  return Clone(Rect{0, 0, width_, height_}, format_);
}

std::vector<PropertyItem> Bitmap::GetAllPropertyItems() const {
  if (Fails()) return {};
  Record(Ok);
  return properties_;
}

uint32_t Bitmap::GetPropertyCount() const { return valid_ ? static_cast<uint32_t>(properties_.size()) : 0; }

uint32_t Bitmap::GetPropertyTotalSize() const {
  if (!valid_) return 0;
  uint64_t total = 0;
  for (const auto& p : properties_) total += 16 + p.Value.size();
  // The sum is kept in 64 bits and capped, so it can't wrap round to a small size. Items of 2 and
  // 4 bytes give 18 + 20 = 38.
  return static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
}

// The pointer leads into properties_, so it holds only until items are added, removed or replaced
// as a whole.
const PropertyItem* Bitmap::GetPropertyItem(uint32_t id) const {
  if (Fails()) return nullptr;
  for (const auto& p : properties_)
    if (p.Id == id) {
      Record(Ok);
      return &p;
    }
  Record(PropertyNotFound);
  return nullptr;
}

// An item with the same id is replaced where it stands, which keeps the order of the list; a new
// id goes to the end.
Status Bitmap::SetPropertyItem(const PropertyItem& item) {
  if (Fails()) return creationStatus_;
  for (auto& p : properties_)
    if (p.Id == item.Id) {
      p = item;
      return Record(Ok);
    }
  properties_.push_back(item);
  return Record(Ok);
}

Status Bitmap::RemovePropertyItem(uint32_t id) {
  if (Fails()) return creationStatus_;
  const auto it =
      std::find_if(properties_.begin(), properties_.end(), [id](const PropertyItem& p) { return p.Id == id; });
  if (it == properties_.end()) return Record(PropertyNotFound);
  properties_.erase(it);
  return Record(Ok);
}

std::vector<Guid> Bitmap::GetFrameDimensionsList() const {
  if (Fails()) return {};
  return {frames_ ? frames_->Dimension() : FrameDimensionPage};
}

uint32_t Bitmap::GetFrameCount(const Guid& dimension) const {
  if (Fails()) return 0;
  // A dimension other than the source's own counts 0 frames, which makes SelectActiveFrame refuse
  // every index for it.
  if (frames_) return dimension == frames_->Dimension() ? frames_->FrameCount() : 0;
  return dimension == FrameDimensionPage ? 1 : 0;
}

Status Bitmap::SelectActiveFrame(const Guid& dimension, uint32_t index) {
  if (Fails()) return creationStatus_;
  if (index >= GetFrameCount(dimension)) return Record(InvalidParameter);
  // The frame already shown isn't decoded again, so edits made to it survive.
  if (index == activeFrame_) return Record(Ok);
  if (!frames_) return Record(InvalidParameter);
  const Status s = frames_->DecodeFrame(index, *this);
  // The index moves on only after a successful decode, so after a failure the same frame can be
  // asked for again.
  if (s == Ok) activeFrame_ = index;
  return Record(s);
}

// The bitmap should already show frame 0 of the source, because selecting frame 0 right afterwards
// decodes nothing.
void Bitmap::SetFrameSource(std::shared_ptr<FrameSource> source) {
  frames_ = std::move(source);
  activeFrame_ = 0;
}

}  // namespace vellumark
