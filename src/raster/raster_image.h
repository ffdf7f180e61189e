// CRasterImage: the control's own DIB-shaped pixel buffer that pixel
// effects work on, with widening, border extension and bitmap conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

class CImageEffect;
class ProgressSink;
class RowJournal;

// BITMAPINFOHEADER, 40 bytes.
struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// The argument of Create: a header followed by three channel masks
// (red, green, blue), as in a BITMAPINFO with BI_BITFIELDS.
struct RasterDescriptor {
  BitmapInfoHeader header;
  uint32_t masks[3] = {0, 0, 0};
};

// Palette entry: blue, green, red, reserved.
struct RgbQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

class CRasterImage {
 public:
  CRasterImage() = default;
  virtual ~CRasterImage();
  CRasterImage(const CRasterImage&) = delete;
  CRasterImage& operator=(const CRasterImage&) = delete;

  // Builds a zeroed raster from the descriptor. Refuses (false, raster
  // unchanged) a width or height <= 0, a compression other than 0 or 3 and a
  // bit count other than 1, 4, 8, 16, 24 or 32.
  bool Create(const RasterDescriptor& descriptor);
  void Clear();
  // Deep copy of header, masks, bits, palette and origin. Nothing when the
  // source is empty or is this raster.
  CRasterImage& CopyFrom(const CRasterImage& source);

  // Address of pixel (x, y), y counted from the top. No bounds check.
  uint8_t* PixelAddress(int x, int y) const;
  bool GetPalette(int first, int count, RgbQuad* out) const;
  bool SetPalette(int first, int count, const RgbQuad* entries);
  void SetGreyPalette();
  // Widens to 24 or 32 bits; answers the depth after the call (0 when empty).
  // When the wider raster cannot be allocated the raster stays as it was.
  int ConvertBitDepth(int target);
  // The widening of ConvertBitDepth written into `target`, a raster of the
  // same size and 24 or 32 bits (a view of a result bitmap, say). False, and
  // nothing written, for any other target.
  bool WidenInto(CRasterImage& target) const;
  void FillAlpha(uint8_t value);
  void ExtendBorders(bool copyEdge, int left, int top, int right, int bottom);

  // Copy of a bitmap in one of the formats the raster can hold; leaves the
  // raster empty for any other format.
  void FromBitmap(Bitmap& bitmap);
  // Makes this raster a view of `height` rows of someone else's pixels: row y
  // from the top is at top + y * stride. The raster then reads and writes
  // that memory and never frees it; the owner keeps it alive while the view
  // is used. Descriptor rules as in Create (the bits are not allocated).
  bool View(const RasterDescriptor& descriptor, uint8_t* top, int32_t stride);
  bool IsView() const { return HasPixels() && !owned_; }
  // A new bitmap of this raster, or null when the raster is empty.
  std::unique_ptr<Bitmap> ToBitmap() const;

  // The effect driver. Answers false when the progress sink asked to stop:
  // the raster is then partly processed, unless a journal was given, which
  // saves each row before the effect changes it and puts the saved rows back.
  bool RunEffect(CImageEffect& effect, ProgressSink* progress, RowJournal* journal = nullptr);

  bool HasPixels() const { return bits_ != nullptr; }
  int GetWidth() const { return header_.biWidth; }
  int GetHeight() const { return header_.biHeight; }
  int GetBitCount() const { return header_.biBitCount; }
  int GetStride() const { return stride_; }
  // Row y counted from the top.
  uint8_t* GetRow(int y) const { return rows_[static_cast<size_t>(y)]; }
  const BitmapInfoHeader& GetHeader() const { return header_; }
  uint32_t GetRedMask() const { return masks_[0]; }
  uint32_t GetGreenMask() const { return masks_[1]; }
  uint32_t GetBlueMask() const { return masks_[2]; }
  int GetPaletteCount() const { return static_cast<int>(palette_.size()); }
  // The whole bit block, bottom-up rows, GetStride() * GetHeight() bytes
  // (a view's memory is laid out as its owner keeps it).
  uint8_t* GetBits() const { return bits_; }

  long OriginX = 0;
  long OriginY = 0;

 private:
  void FreeBits();
  // Exchanges every field with `other` (pixels, palette, origin).
  void Swap(CRasterImage& other) noexcept;

  BitmapInfoHeader header_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t masks_[3] = {0, 0, 0};
  int stride_ = 0;
  uint8_t* bits_ = nullptr;
  size_t bitsSize_ = 0;
  bool owned_ = true;  // false for a view
  std::vector<uint8_t*> rows_;
  std::vector<RgbQuad> palette_;
};

// FromBitmap for every pixel format: the raster holds at most 8 bits per
// channel, so images with deeper channels (16-bit grey, 48/64-bit colour)
// are narrowed to 24 or 32 bits first instead of leaving the raster empty.
void CopyIntoRaster(Bitmap& image, CRasterImage& raster);

}  // namespace vellumark
