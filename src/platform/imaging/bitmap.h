// The imaging layer's bitmap: pixels in one of the known pixel formats, an
// optional palette, resolution, metadata property items and frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/imaging_types.h"

namespace vellumark {

class Bitmap;

// Zero-filled pixel memory: fresh zero pages from the kernel, so a decoder
// that writes every row pays for no zeroing pass; large blocks ask for huge
// pages, so that filling one from the top faults once per 2 MB. Large
// blocks released by the undo history are kept for the next copy
// (AllocateForCopy) of an image.
class PixelStore {
 public:
  // Null when the memory cannot be had.
  static std::shared_ptr<PixelStore> Allocate(size_t bytes);
  // Memory of unspecified content for a caller that overwrites every byte
  // (a copy of another store): large blocks reuse the pages of a store
  // released lately, already faulted in, where there is one. Null when the
  // memory cannot be had.
  static std::shared_ptr<PixelStore> AllocateForCopy(size_t bytes);
  // Gives the pages kept for AllocateForCopy back to the system.
  static void ReleaseSparePages();
  // Keeps the pages for AllocateForCopy when the last holder releases this
  // store, instead of giving them back to the system: the undo history asks
  // it of the copies it compresses, whose release is followed by the next
  // copy on write of the image. Any thread.
  void KeepPagesWhenReleased() { keepPages_.store(true, std::memory_order_relaxed); }
  PixelStore(const PixelStore&) = delete;
  PixelStore& operator=(const PixelStore&) = delete;
  ~PixelStore();
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  PixelStore(uint8_t* data, size_t size, bool mapped) : data_(data), size_(size), mapped_(mapped) {}
  // Owns `data` (null: answers null; freed when wrapping fails).
  static std::shared_ptr<PixelStore> Adopt(uint8_t* data, size_t bytes, bool mapped);
  uint8_t* data_;
  size_t size_;
  bool mapped_;  // from mmap (large blocks), else from calloc
  std::atomic<bool> keepPages_{false};
};

// Supplies the frames of a multi-frame image (TIFF pages, GIF frames). A
// decoder attaches one to the bitmap it returns; SelectActiveFrame asks it to
// decode another frame into the bitmap.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual Guid Dimension() const = 0;
  virtual uint32_t FrameCount() const = 0;
  // Replace the pixels, format, palette, resolution and property items of
  // `into` with frame `index` (0-based).
  virtual Status DecodeFrame(uint32_t index, Bitmap& into) = 0;
};

class Bitmap {
 public:
  // A W x H bitmap of the given format with zeroed pixels. Never null: when
  // creation fails the object answers a non-Ok status to every call.
  static std::unique_ptr<Bitmap> Create(int width, int height, PixelFormat format);
  // A bitmap from caller scan lines (copied), `stride` bytes apart.
  static std::unique_ptr<Bitmap> FromScanLines(int width, int height, int32_t stride, PixelFormat format,
                                               const void* scan0);
  // A new bitmap that takes over the pixel store of `source` (moved, not
  // copied) as `format`, a format of the same bits per pixel. Everything
  // else is that of a new bitmap: its palette, resolution, no property
  // items, frames or file identity. `source` is left invalid. A failed
  // object when the sizes do not match.
  static std::unique_ptr<Bitmap> TakePixels(Bitmap& source, PixelFormat format);
  // An object whose creation failed: every call on it fails.
  static std::unique_ptr<Bitmap> Invalid(Status why = InvalidParameter);

  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  // Status of the most recent operation on this object.
  Status GetLastStatus() const { return valid_ ? lastStatus_ : creationStatus_; }
  bool IsValid() const { return valid_; }

  int GetWidth() const;   // 0 on an invalid object
  int GetHeight() const;  // 0 on an invalid object
  PixelFormat GetPixelFormat() const;
  float GetHorizontalResolution() const;  // dots per inch
  float GetVerticalResolution() const;
  Status SetResolution(float dpiX, float dpiY);

  // Palette (indexed formats; other formats may carry one too).
  int GetPaletteSize() const;  // number of entries
  Status GetPalette(ColorPalette& out) const;
  Status SetPalette(const ColorPalette& palette);

  // Locks `rect` for reading and/or writing in `format`. Reading converts the
  // stored pixels to `format`; writing converts back on UnlockBits. With
  // ImageLockModeUserInputBuf the caller's Scan0/Stride are used directly.
  // Supported: the identity format always; conversions from every format to
  // every non-indexed format (see pixel_convert.h for the rules). Sub-byte
  // formats may be locked at any x.
  Status LockBits(const Rect& rect, unsigned flags, PixelFormat format, BitmapData* data);
  Status UnlockBits(BitmapData* data);

  // A new bitmap holding `rect` in `format` (PixelFormatUndefined keeps this
  // bitmap's format), with this bitmap's resolution and property items.
  // Indexed targets need an indexed source of at most their depth and keep
  // its palette; true colour into an indexed format is refused. Never null;
  // check its status.
  std::unique_ptr<Bitmap> Clone(const Rect& rect, PixelFormat format) const;
  std::unique_ptr<Bitmap> Clone() const;
  // Rotates and/or flips in place; every pixel format. Types 1..3 turn
  // clockwise by 90, 180, 270 degrees, 4..7 do the same and then mirror
  // left-right. Quarter turns swap the resolutions too.
  Status RotateFlip(RotateFlipType type);
  // True when half turns and flips swap whole-byte pixels in place: they
  // cannot fail, and two equal ones give back every byte. (Sub-byte formats
  // are gathered into a new store, which can fail and clears row padding.)
  bool FlipsInPlace() const { return valid_ && GetPixelFormatSize(format_) >= 8; }
  // A new bitmap of exactly width x height, scaled with a high-quality
  // bicubic filter (Catmull-Rom, alpha-weighted, edges clamped), in
  // 32bppARGB: straight alpha, so that effects and encoders read it as any
  // other 32-bit image. Non-positive sizes give a failed object.
  std::unique_ptr<Bitmap> GetThumbnailImage(int width, int height) const;

  // A new bitmap whose pixel (x, y) is the mean of the kx x ky block of this
  // bitmap at (x * kx, y * ky); blocks at the right and bottom edges take
  // the pixels there are. 24bppRGB stays 24bppRGB, the 32-bit formats become
  // 32bppPARGB (straight alpha is weighted). A failed object for other
  // formats or factors outside 1..kMaxBoxFactor. The first step of large
  // reductions.
  static constexpr int kMaxBoxFactor = 256;  // keeps 255 * 255 * kx * ky in 32 bits
  std::unique_ptr<Bitmap> ReducedByBoxes(int kx, int ky) const;

  // Metadata property items.
  std::vector<PropertyItem> GetAllPropertyItems() const;
  uint32_t GetPropertyCount() const;
  // Size in bytes of all items as a packed list (header 16 bytes + value per item).
  uint32_t GetPropertyTotalSize() const;
  // Null when absent (status PropertyNotFound).
  const PropertyItem* GetPropertyItem(uint32_t id) const;
  Status SetPropertyItem(const PropertyItem& item);
  Status RemovePropertyItem(uint32_t id);

  // Frames. A bitmap without a frame source has one frame in the page
  // dimension.
  std::vector<Guid> GetFrameDimensionsList() const;
  uint32_t GetFrameCount(const Guid& dimension) const;
  Status SelectActiveFrame(const Guid& dimension, uint32_t index);
  uint32_t GetActiveFrame() const { return activeFrame_; }
  void SetFrameSource(std::shared_ptr<FrameSource> source);

  // Encoder-facing identity of the file this bitmap was decoded from
  // ("image/png", ...); empty for bitmaps made in memory.
  const std::string& GetRawFormat() const { return rawFormat_; }
  void SetRawFormat(std::string mime) { rawFormat_ = std::move(mime); }

  // Direct access for the imaging layer (codecs, graphics, conversions).
  // Rows are top-down, Stride() bytes apart, in GetPixelFormat(). Handing
  // out a writable pointer counts as a change (see Generation).
  uint8_t* Scan0() {
    MarkChanged();
    if (pixels_.use_count() > 1)
      Unshare();
    else
      std::atomic_thread_fence(std::memory_order_acquire);  // after the last other holder's reads
    return pixels_ ? pixels_->data() : nullptr;
  }
  const uint8_t* Scan0() const { return pixels_ ? pixels_->data() : nullptr; }
  int32_t Stride() const { return stride_; }
  uint8_t* Row(int y) { return Scan0() + static_cast<size_t>(y) * stride_; }
  const uint8_t* Row(int y) const { return Scan0() + static_cast<size_t>(y) * stride_; }

  // For a pass that rewrites every byte of every row (padding included) from
  // the bytes as they were: where the store is shared, the rows are read from
  // the shared store and written into a fresh one of this bitmap's own, so
  // the pass itself makes the copy a write would otherwise make first.
  // Otherwise both point into the bitmap's own store. Counts as a change;
  // throws std::bad_alloc like Scan0(). Until the pass has written a row of a
  // fresh store, that row holds unspecified bytes (the store may be pages a
  // released undo copy left behind, as for a copy on write).
  struct PixelRewrite {
    const uint8_t* Source = nullptr;
    uint8_t* Target = nullptr;
    std::shared_ptr<const PixelStore> Held;  // keeps Source alive
  };
  PixelRewrite RewritePixels();

  // Pixel stores shared with copies (undo snapshots): the store of this
  // bitmap for another holder to read, which this bitmap then copies before
  // its next write (copy on write: a writable Scan0()/Row() copies a shared
  // store first, and throws std::bad_alloc when that copy cannot be had).
  // Null while the store is pinned: a Graphics drawing on it in place holds
  // a pointer that no copy on write can follow, so holders copy instead.
  std::shared_ptr<PixelStore> SharePixels() const { return valid_ && pins_ == 0 ? pixels_ : nullptr; }
  // A bitmap on `store` (shared, not copied), rows DefaultStride apart;
  // a failed object when the store is too small for the shape.
  static std::unique_ptr<Bitmap> OnStore(int width, int height, PixelFormat format, std::shared_ptr<PixelStore> store);
  void PinPixels() { ++pins_; }
  void UnpinPixels() { --pins_; }

  // Edit generation: a number that identifies what a drawing of this bitmap
  // shows (pixels, palette, format, size). It is unique across all bitmaps
  // of the process and changes after every change: a writable Scan0()/Row(),
  // a write lock, Reset, RotateFlip, SetPalette, a frame switch, and drawing
  // through a Graphics (on its Flush). Caches of derived images compare it
  // instead of reading the pixels. Cheap: changes only set a flag.
  uint64_t Generation() const;
  // Records a change made through a pointer obtained earlier.
  void MarkChanged() { changed_.store(true, std::memory_order_relaxed); }
  // Replaces the pixel store with a new zeroed one (codecs decoding a frame).
  Status Reset(int width, int height, PixelFormat format);
  // Takes over the pixels, size, format and palette of `from`, which is
  // left invalid (a codec decodes a frame aside, so that a failure keeps the
  // frame shown before).
  Status ReplacePixelsWith(Bitmap& from);
  // Replaces all property items (codecs).
  void SetAllPropertyItems(std::vector<PropertyItem> items) { properties_ = std::move(items); }
  // Records the status of an operation done from outside (graphics, codecs).
  Status Record(Status s) const {
    lastStatus_ = s;
    return s;
  }
  // Why a decoder refused the file, or what it noticed about a file it still
  // decoded (data cut short, ...); empty when there was nothing to say.
  const std::string& GetDecodeNote() const { return decodeNote_; }
  void SetDecodeNote(std::string note) { decodeNote_ = std::move(note); }

 private:
  Bitmap() = default;
  bool Fails() const;  // records the failure status; true for an invalid object
  void Unshare();      // gives this bitmap a store of its own

  bool valid_ = false;
  Status creationStatus_ = InvalidParameter;
  mutable Status lastStatus_ = Ok;
  int width_ = 0, height_ = 0;
  PixelFormat format_ = PixelFormatUndefined;
  int32_t stride_ = 0;
  std::shared_ptr<PixelStore> pixels_;
  int pins_ = 0;
  ColorPalette palette_;
  float dpiX_ = 96.0f, dpiY_ = 96.0f;
  std::vector<PropertyItem> properties_;
  std::shared_ptr<FrameSource> frames_;
  std::string decodeNote_;
  uint32_t activeFrame_ = 0;
  std::string rawFormat_;
  mutable std::atomic<bool> changed_{true};
  mutable uint64_t generation_ = 0;
};

}  // namespace vellumark
