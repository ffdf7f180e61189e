// Colour adjustments drawn through image attributes (colour matrix, gamma,
// threshold, remap table), and the conversion to a 1-bit black-and-white
// image.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "adjust/attribute_redraw.h"
#include "adjust/black_white.h"
#include "control/dispatch_binding.h"
#include "platform/drawing/graphics.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {
enum class Handling { Skip, CopyTo24Bit, Direct };

Handling HandlingFor(PixelFormat format, RedrawFormats formats) {
  switch (format) {
    case PixelFormatUndefined:
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat16bppGrayScale:
      return formats == RedrawFormats::CopyAllLowDepth ? Handling::CopyTo24Bit : Handling::Skip;
    case PixelFormat8bppIndexed:
    case PixelFormat16bppARGB1555:
      return Handling::CopyTo24Bit;
    default:
      return Handling::Direct;
  }
}

// A colour matrix that leaves alpha alone, starting from the identity.
ColorMatrix IdentityMatrix() { return ColorMatrix::Identity(); }

ColorMatrix OffsetMatrix(float red, float green, float blue) {
  ColorMatrix m = IdentityMatrix();
  m.m[4][0] = red;
  m.m[4][1] = green;
  m.m[4][2] = blue;
  return m;
}

// Byte of full scale per level, in single precision.
constexpr float kLevel = 0.003921568859368563f;

// OLE 0x00BBGGRR to opaque ARGB; the top byte is ignored.
ARGB OpaqueFromOle(int32_t ole) {
  const uint32_t c = static_cast<uint32_t>(ole);
  return MakeARGB(255, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
}  // namespace

namespace {

// Rows drawn at a time: the attributes map each pixel on its own, so a band
// drawn by itself gives the rows the whole image gives, and the copies a
// drawing needs (its source, a premultiplied shadow) are a band's, not the
// image's.
constexpr int64_t kBandBytes = int64_t(4) << 20;

int BandRows(const Bitmap& image) {
  const int64_t rowBytes = std::max<int64_t>(1, int64_t(image.GetWidth()) * 4);
  return static_cast<int>(std::clamp<int64_t>(kBandBytes / rowBytes, 1, image.GetHeight()));
}

// Draws rows [y0, y1) of `source` through `attributes` onto the same rows of
// `target` (the image itself, or its 24-bit copy), as drawing the whole
// image there would: replacing them (in place) or over them (the copy).
bool DrawBand(const Bitmap& source, Bitmap& target, int y0, int y1, const ImageAttributes& attributes, bool replace) {
  const int w = source.GetWidth(), rows = y1 - y0;
  auto sourceBand = source.Clone(Rect{0, y0, w, rows}, PixelFormatUndefined);
  auto targetBand = target.Clone(Rect{0, y0, w, rows}, PixelFormatUndefined);
  if (!sourceBand->IsValid() || !targetBand->IsValid() || sourceBand->GetLastStatus() != Ok ||
      targetBand->GetLastStatus() != Ok)
    return false;
  {
    auto g = Graphics::FromImage(*targetBand);
    if (replace) g->SetCompositingMode(CompositingModeSourceCopy);
    const RectF all{0, 0, static_cast<float>(w), static_cast<float>(rows)};
    g->DrawImage(*sourceBand, all, all, &attributes);
  }
  const size_t rowBytes = std::min<size_t>(size_t(target.Stride()), size_t(targetBand->Stride()));
  for (int r = 0; r < rows; ++r) std::memcpy(target.Row(y0 + r), std::as_const(*targetBand).Row(r), rowBytes);
  return true;
}

// A 24-bit image through the attributes without drawing. The attributes map
// each pixel on its own, and drawing an opaque image over itself 1:1 puts
// exactly the mapped colour at each pixel, so bands of rows are mapped as
// straight BGRA on the call's threads. The mapping reads the image's rows
// and writes them into its own store (the copy on write of a store shared
// with an undo copy, made by the same pass).
void MapRows24(Bitmap& image, const ImageAttributes& attributes) {
  const int w = image.GetWidth(), h = image.GetHeight();
  // Bands of about 64 Ki pixels: the attributes build their tables once per
  // call, which a band pays off.
  const int band = static_cast<int>(std::clamp<int64_t>((int64_t{1} << 16) / w, 1, h));
  const int bands = (h + band - 1) / band;
  const size_t rowBytes = size_t(w) * 3, stride = size_t(image.Stride());
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(ThreadBudget()));
  const Bitmap::PixelRewrite rewrite = image.RewritePixels();
  if (!rewrite.Target) return;
  ParallelRows(bands, [&](int begin, int end) {
    std::vector<uint8_t>& bgra = buffers[size_t(ParallelWorkerIndex())];
    bgra.resize(size_t(band) * w * 4);
    for (int b = begin; b < end; ++b) {
      const int y0 = b * band, y1 = std::min(h, y0 + band);
      uint8_t* q = bgra.data();
      for (int y = y0; y < y1; ++y) {
        const uint8_t* s = rewrite.Source + size_t(y) * stride;
        for (int x = 0; x < w; ++x, s += 3, q += 4) q[0] = s[0], q[1] = s[1], q[2] = s[2], q[3] = 255;
      }
      attributes.ApplyToRow(bgra.data(), (y1 - y0) * w);
      q = bgra.data();
      for (int y = y0; y < y1; ++y) {
        uint8_t* t = rewrite.Target + size_t(y) * stride;
        for (int x = 0; x < w; ++x, t += 3, q += 4) t[0] = q[0], t[1] = q[1], t[2] = q[2];
        if (rewrite.Source != rewrite.Target)
          std::memcpy(t, rewrite.Source + size_t(y) * stride + rowBytes, stride - rowBytes);
      }
    }
  });
}

}  // namespace

bool RedrawWithAttributes(std::unique_ptr<Bitmap>& image, const ImageAttributes& attributes, RedrawFormats formats) {
  const Handling handling = HandlingFor(image->GetPixelFormat(), formats);
  if (handling == Handling::Skip) return false;
  if (handling == Handling::Direct && image->GetPixelFormat() == PixelFormat24bppRGB) {
    MapRows24(*image, attributes);
    return true;
  }
  const int w = image->GetWidth(), h = image->GetHeight();
  std::unique_ptr<Bitmap> copy;
  if (handling == Handling::CopyTo24Bit) {
    copy = image->Clone(Rect{0, 0, w, h}, PixelFormat24bppRGB);
    if (!copy->IsValid() || copy->GetLastStatus() != Ok) return true;  // the image stays
  }
  // Drawing an image over itself reads from a copy of its pixels (each
  // band's), and replaces them: blending the result over the old pixels
  // would change the alpha of semi-transparent images. The copy is drawn
  // over. The bands are drawn one after the other on the calling thread:
  // cloning and drawing share state of the source bitmap and of Cairo that
  // is not made for several threads.
  Bitmap& target = copy ? *copy : *image;
  const int band = BandRows(*image);
  for (int y0 = 0; y0 < h; y0 += band)
    if (!DrawBand(*image, target, y0, std::min(h, y0 + band), attributes, !copy)) throw std::bad_alloc();
  if (copy) image = std::move(copy);
  return true;
}

void CVellumarkCtrl::RedrawWithAttributes(const ImageAttributes& attributes, RedrawFormats formats) {
  if (!CurrentImage) return;
  const ThreadBudgetScope threads(threads_);
  if (vellumark::RedrawWithAttributes(CurrentImage, attributes, formats)) RefreshAfterEdit();
}

static void RedrawWithMatrix(CVellumarkCtrl& ctrl, const ColorMatrix& m, RedrawFormats formats) {
  if (!ctrl.Image()) return;
  ImageAttributes attributes;
  attributes.SetColorMatrix(m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
  ctrl.RedrawWithAttributes(attributes, formats);
}

void CVellumarkCtrl::SetContrast(double Contrast) {
  ColorMatrix m = IdentityMatrix();
  const float c = static_cast<float>(Contrast);
  const float t = static_cast<float>((1.0 - Contrast) * 0.5);
  for (int i = 0; i < 3; ++i) m.m[i][i] = c, m.m[4][i] = t;
  RedrawWithMatrix(*this, m, RedrawFormats::CopyAllLowDepth);
}

void CVellumarkCtrl::SetLightness(double Lightness) {
  const float l = static_cast<float>(Lightness);
  RedrawWithMatrix(*this, OffsetMatrix(l, l, l), RedrawFormats::CopyAllLowDepth);
}

void CVellumarkCtrl::SetSaturation(double Saturation) {
  // Luminance-preserving saturation with the weights 0.3086, 0.6094, 0.0820.
  const float rest = static_cast<float>(1.0 - Saturation);
  const float weights[3] = {static_cast<float>((1.0 - Saturation) * 0.3086f), rest * 0.6094f, rest * 0.0820f};
  ColorMatrix m = IdentityMatrix();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = i == j ? static_cast<float>(weights[i] + Saturation) : weights[i];
  RedrawWithMatrix(*this, m, RedrawFormats::CopyAllLowDepth);
}

void CVellumarkCtrl::SetGamma(double Gamma) {
  if (!CurrentImage) return;
  ImageAttributes attributes;
  attributes.SetGamma(static_cast<float>(Gamma), ColorAdjustTypeBitmap);
  RedrawWithAttributes(attributes, RedrawFormats::CopyAllLowDepth);
}

void CVellumarkCtrl::SetThreshold(double Threshold) {
  if (!CurrentImage) return;
  ImageAttributes attributes;
  attributes.SetThreshold(static_cast<float>(Threshold), ColorAdjustTypeBitmap);
  RedrawWithAttributes(attributes, RedrawFormats::CopyAllLowDepth);
}

void CVellumarkCtrl::Recolor(int32_t OriginalColor, int32_t NewColor) {
  if (!CurrentImage) return;
  ImageAttributes attributes;
  attributes.SetRemapTable({ColorMap{OpaqueFromOle(OriginalColor), OpaqueFromOle(NewColor)}}, ColorAdjustTypeBitmap);
  RedrawWithAttributes(attributes, RedrawFormats::CopyAllLowDepth);
}

void CVellumarkCtrl::SetRed(int16_t Red) {
  RedrawWithMatrix(*this, OffsetMatrix(int(Red) * kLevel, 0, 0), RedrawFormats::SkipLowDepth);
}
void CVellumarkCtrl::SetGreen(int16_t Green) {
  RedrawWithMatrix(*this, OffsetMatrix(0, int(Green) * kLevel, 0), RedrawFormats::SkipLowDepth);
}
void CVellumarkCtrl::SetBlue(int16_t Blue) {
  RedrawWithMatrix(*this, OffsetMatrix(0, 0, int(Blue) * kLevel), RedrawFormats::SkipLowDepth);
}

void CVellumarkCtrl::ConvertImageToGrayScaled() {
  static constexpr float kWeights[3] = {0.299f, 0.587f, 0.114f};
  ColorMatrix m = IdentityMatrix();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = kWeights[i];
  RedrawWithMatrix(*this, m, RedrawFormats::SkipLowDepth);
}

std::unique_ptr<Bitmap> ThresholdToBlackWhite(Bitmap& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  auto result = Bitmap::Create(w, h, PixelFormat1bppIndexed);  // all index 0: black
  if (!result->IsValid()) return result;
  result->SetResolution(image.GetHorizontalResolution(), image.GetVerticalResolution());
  BitmapData source, target;
  const Rect all{0, 0, w, h};
  if (image.LockBits(all, ImageLockModeRead, PixelFormat24bppRGB, &source) != Ok) return Bitmap::Invalid();
  if (result->LockBits(all, ImageLockModeWrite, PixelFormat1bppIndexed, &target) != Ok) {
    image.UnlockBits(&source);
    return Bitmap::Invalid();
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(source.Scan0) + static_cast<ptrdiff_t>(y) * source.Stride;
    uint8_t* t = static_cast<uint8_t*>(target.Scan0) + static_cast<ptrdiff_t>(y) * target.Stride;
    for (int x = 0; x < w; ++x, s += 3)
      if (s[0] > 128 && s[1] > 128 && s[2] > 128) t[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  result->UnlockBits(&target);
  image.UnlockBits(&source);
  return result;
}

void CVellumarkCtrl::ConvertImageToBlackWhite() {
  if (!CurrentImage || CurrentImage->GetPixelFormat() == PixelFormat1bppIndexed) return;
  auto result = ThresholdToBlackWhite(*CurrentImage);
  if (!result->IsValid()) return;
  CurrentImage = std::move(result);
  RefreshAfterEdit();
}

void RegisterColorMatrixMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, ConvertImageToBlackWhite);
  VELLUMARK_BIND_METHOD(b, ConvertImageToGrayScaled);
  VELLUMARK_BIND_METHOD(b, SetContrast);
  VELLUMARK_BIND_METHOD(b, SetGamma);
  VELLUMARK_BIND_METHOD(b, SetLightness);
  VELLUMARK_BIND_METHOD(b, SetSaturation);
  VELLUMARK_BIND_METHOD(b, SetThreshold);
  VELLUMARK_BIND_METHOD(b, SetRed);
  VELLUMARK_BIND_METHOD(b, SetGreen);
  VELLUMARK_BIND_METHOD(b, SetBlue);
  VELLUMARK_BIND_METHOD(b, Recolor);
}

}  // namespace vellumark
