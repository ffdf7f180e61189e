// Pixel-format conversions of the current image (16-bit RGB555, 24 and 32
// bits, 8-bit grey, a pass through GIF), the bit-depth query and the
// resolution setter.
#include <algorithm>
#include <cstring>
#include <utility>

#include "control/dispatch_binding.h"
#include "platform/codecs/codec_registry.h"
#include "platform/imaging/function_clones.h"
#include "platform/threads/parallel_rows.h"
#include "raster/image_effect.h"

namespace vellumark {

namespace {
RasterDescriptor PlainDescriptor(int width, int height, int bitCount) {
  RasterDescriptor d;
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biBitCount = static_cast<uint16_t>(bitCount);
  return d;
}

// The grey index of a blue, green, red pixel; the sum is below 2^16.
inline uint8_t GreyIndex(const uint8_t* s) {
  return static_cast<uint8_t>(static_cast<uint16_t>(59 * s[1] + 30 * s[2] + 11 * s[0]) / 100);
}

// Rebuilds the raster as 16-bit RGB555 from a true-colour snapshot.
class CConvertTo16BitEffect final : public CImageEffect {
 public:
  bool AcceptsImage(const CRasterImage& raster) override { return raster.HasPixels() && raster.GetBitCount() != 16; }
  void Prepare(CRasterImage& raster) override {
    TakeSnapshot(raster);
    if (raster.GetBitCount() <= 8) Snapshot->ConvertBitDepth(24);
    if (Snapshot->GetBitCount() < 24) return Snapshot->Clear();  // no true-colour copy: keep the raster
    raster.Create(PlainDescriptor(raster.GetWidth(), raster.GetHeight(), 16));
  }
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override {
    Convert(Snapshot->PixelAddress(x, y), pixel);
  }
  void ApplyToRow(CRasterImage& raster, int y) override {
    const int w = raster.GetWidth(), step = Snapshot->GetBitCount() / 8;
    const uint8_t* s = Snapshot->GetRow(y);
    uint8_t* p = raster.GetRow(y);
    for (int x = 0; x < w; ++x, s += step, p += 2) Convert(s, p);
  }

 private:
  static void Convert(const uint8_t* s, uint8_t* pixel) {
    const unsigned v = ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3);
    pixel[0] = static_cast<uint8_t>(v);
    pixel[1] = static_cast<uint8_t>(v >> 8);
  }
};

// Rebuilds the raster as 8-bit indices into a grey palette.
class CConvertTo8BitGrayEffect final : public CImageEffect {
 public:
  bool AcceptsImage(const CRasterImage& raster) override { return raster.HasPixels(); }
  void Prepare(CRasterImage& raster) override {
    TakeSnapshot(raster);
    if (raster.GetBitCount() <= 16) Snapshot->ConvertBitDepth(24);
    if (Snapshot->GetBitCount() < 24) return Snapshot->Clear();  // no true-colour copy: keep the raster
    if (raster.Create(PlainDescriptor(raster.GetWidth(), raster.GetHeight(), 8))) raster.SetGreyPalette();
  }
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override {
    *pixel = Grey(Snapshot->PixelAddress(x, y));
  }
  void ApplyToRow(CRasterImage& raster, int y) override {
    const int w = raster.GetWidth(), step = Snapshot->GetBitCount() / 8;
    const uint8_t* s = Snapshot->GetRow(y);
    uint8_t* p = raster.GetRow(y);
    for (int x = 0; x < w; ++x, s += step) p[x] = Grey(s);
  }

 private:
  static uint8_t Grey(const uint8_t* s) { return static_cast<uint8_t>((59 * s[1] + 30 * s[2] + 11 * s[0]) / 100); }
};

// One row of grey indices from `width` pixels `Step` bytes apart; the two
// steps are also compiled for AVX2 and picked when the processor has it
// (integer arithmetic: the same bytes either way).
template <int Step>
[[gnu::always_inline]] inline void GreyRowOf(const uint8_t* __restrict s, uint8_t* __restrict out, int width) {
  for (int x = 0; x < width; ++x) out[x] = GreyIndex(s + size_t(Step) * x);
}
VELLUMARK_CLONES_AVX2 void GreyRow3(const uint8_t* __restrict s, uint8_t* __restrict out, int width) {
  GreyRowOf<3>(s, out, width);
}
VELLUMARK_CLONES_AVX2 void GreyRow4(const uint8_t* __restrict s, uint8_t* __restrict out, int width) {
  GreyRowOf<4>(s, out, width);
}

// The 8-bit grey image of a 24- or 32-bit image, read straight from its
// pixels (a raster copy holds the same blue, green and red bytes for these
// formats): the bitmap the grey effect makes of a raster copy, without the
// copy, its snapshot and the raster the effect writes. Null for the other
// formats; an invalid bitmap when the new pixels cannot be had.
std::unique_ptr<Bitmap> GreyFromTrueColor(const Bitmap& image) {
  const PixelFormat format = image.GetPixelFormat();
  const int step = format == PixelFormat24bppRGB ? 3
                   : format == PixelFormat32bppRGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppARGB
                       ? 4
                       : 0;
  if (step == 0) return nullptr;
  const int w = image.GetWidth(), h = image.GetHeight();
  auto grey = Bitmap::Create(w, h, PixelFormat8bppIndexed);
  if (!grey->IsValid()) return grey;
  ColorPalette palette;
  palette.Flags = PaletteFlagsHasAlpha;
  for (int i = 0; i < 256; ++i) palette.Entries.push_back(MakeARGB(255, uint8_t(i), uint8_t(i), uint8_t(i)));
  grey->SetPalette(palette);
  const uint8_t* const source = image.Scan0();
  uint8_t* const target = grey->Scan0();
  const size_t sourceStride = size_t(image.Stride()), targetStride = size_t(grey->Stride());
  ParallelRows(h, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* s = source + size_t(y) * sourceStride;
      uint8_t* out = target + size_t(y) * targetStride;
      step == 3 ? GreyRow3(s, out, w) : GreyRow4(s, out, w);
    }
  });
  return grey;
}

bool IsFormatOf(PixelFormat format, int bits) {
  if (bits == 24) return format == PixelFormat24bppRGB;
  return format == PixelFormat32bppRGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppARGB;
}
}  // namespace

// Runs a conversion effect on the current image without widening it first.
static void RunConversion(CVellumarkCtrl& ctrl, CImageEffect& effect) {
  CRasterImage raster;
  CopyIntoRaster(*ctrl.Image(), raster);
  raster.RunEffect(effect, nullptr);
  ctrl.SetCurrentImage(raster.ToBitmap());
  ctrl.RefreshAfterEdit();
}

// The image widened to 24 or 32 bits as a raster copy widens it, made a band
// of rows at a time: only the new bitmap is ever whole, where a raster copy,
// its widened raster and the bitmap made from it would hold about three
// times the new pixels (12 GB beside a 1 GB 8-bit image of 32000 x 32000).
// Null when the raster cannot hold the image's format; an invalid bitmap when
// the new pixels cannot be allocated.
static std::unique_ptr<Bitmap> Widened(const Bitmap& image, int bits) {
  const int w = image.GetWidth(), h = image.GetHeight();
  const int band = static_cast<int>(std::clamp<int64_t>((int64_t{1} << 20) / w, 1, h));
  std::unique_ptr<Bitmap> widened;
  for (int y = 0; y < h; y += band) {
    const int rows = std::min(band, h - y);
    std::unique_ptr<Bitmap> part = image.Clone(Rect{0, y, w, rows}, PixelFormatUndefined);
    if (!part->IsValid()) return Bitmap::Invalid(OutOfMemory);
    CRasterImage raster;
    CopyIntoRaster(*part, raster);
    if (!raster.HasPixels()) return nullptr;
    if (raster.ConvertBitDepth(bits) != bits) return Bitmap::Invalid(OutOfMemory);
    if (!widened) {
      widened = Bitmap::Create(w, h, bits == 24 ? PixelFormat24bppRGB : PixelFormat32bppARGB);
      if (!widened->IsValid()) return widened;
    }
    for (int r = 0; r < rows; ++r) std::memcpy(widened->Row(y + r), raster.GetRow(r), size_t(w) * (bits / 8));
  }
  return widened;
}

static void ConvertToTrueColor(CVellumarkCtrl& ctrl, int bits) {
  if (!ctrl.Image() || IsFormatOf(ctrl.Image()->GetPixelFormat(), bits)) return;
  std::unique_ptr<Bitmap> converted = Widened(*ctrl.Image(), bits);
  // A conversion that could not be made (no memory for the new pixels)
  // keeps the image; only a format the raster cannot hold ends with none.
  if (converted && !converted->IsValid()) return;
  ctrl.SetCurrentImage(std::move(converted));
  ctrl.RefreshAfterEdit();
}

void CVellumarkCtrl::ConvertImageTo24Bit() { ConvertToTrueColor(*this, 24); }
void CVellumarkCtrl::ConvertImageTo32Bit() { ConvertToTrueColor(*this, 32); }

void CVellumarkCtrl::ConvertImageTo16Bit() {
  if (!CurrentImage) return;
  CConvertTo16BitEffect effect;
  RunConversion(*this, effect);
}

void CVellumarkCtrl::ConvertImageTo8BitGray() {
  if (!CurrentImage) return;
  const ThreadBudgetScope threads(threads_);
  if (std::unique_ptr<Bitmap> grey = GreyFromTrueColor(std::as_const(*CurrentImage))) {
    // Without memory for the new pixels the image stays.
    if (!grey->IsValid()) return;
    SetCurrentImage(std::move(grey));
    RefreshAfterEdit();
    return;
  }
  CConvertTo8BitGrayEffect effect;
  RunConversion(*this, effect);
}

void CVellumarkCtrl::ConvertFrom1bpp() {
  if (!CurrentImage) return;
  // The GIF copy is encoded and decoded in memory: no file is written.
  const Guid gif = FindEncoderClsid("image/gif");
  FileBytes encoded;
  if (EncodeImage(*CurrentImage, gif, nullptr, encoded) != Ok) return;
  std::unique_ptr<Bitmap> loaded = LoadBitmapFromMemory(encoded.data(), encoded.size());
  if (!loaded->IsValid() || loaded->GetLastStatus() != Ok) return;
  const int w = loaded->GetWidth(), h = loaded->GetHeight();
  view_.SetImagePosition((view_.ClientWidth() - w) / 2, (view_.ClientHeight() - h) / 2);
  view_.SetDisplaySize(w, h);
  auto clone = loaded->Clone(Rect{0, 0, w, h}, PixelFormatUndefined);
  if (clone->IsValid() && clone->GetLastStatus() == Ok) CurrentImage = std::move(clone);
  Rotate180();
  Rotate180();
  Repaint();
}

int16_t CVellumarkCtrl::GetBpp() {
  if (!CurrentImage) return -1;
  const PixelFormat format = CurrentImage->GetPixelFormat();
  switch (format) {
    case PixelFormatUndefined:
      return -1;
    case PixelFormat1bppIndexed:
      return 1;
    case PixelFormat4bppIndexed:
      return 4;
    case PixelFormat8bppIndexed:
      return 8;
    case PixelFormat16bppGrayScale:
    case PixelFormat16bppARGB1555:
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
      return 16;
    case PixelFormat24bppRGB:
      return 24;
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
    case PixelFormat32bppRGB:
      return 32;
    case PixelFormat48bppRGB:
      return 48;
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB:
      return 64;
    default:
      return static_cast<int16_t>(static_cast<int32_t>(format) & 0xFFFF);
  }
}

void CVellumarkCtrl::SetResolution(int32_t HResolution, int32_t VResolution) {
  if (!CurrentImage) return;
  CurrentImage->SetResolution(static_cast<float>(HResolution), static_cast<float>(VResolution));
}

void RegisterPixelFormatMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, ConvertImageTo16Bit);
  VELLUMARK_BIND_METHOD(b, ConvertImageTo24Bit);
  VELLUMARK_BIND_METHOD(b, ConvertImageTo32Bit);
  VELLUMARK_BIND_METHOD(b, ConvertImageTo8BitGray);
  VELLUMARK_BIND_METHOD(b, ConvertFrom1bpp);
  VELLUMARK_BIND_METHOD(b, GetBpp);
  VELLUMARK_BIND_METHOD(b, SetResolution);
}

}  // namespace vellumark
