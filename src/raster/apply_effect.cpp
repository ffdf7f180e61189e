// ApplyEffect: copy the current image into a raster, run one effect and
// install the result.
#include "control/vellumark_ctrl.h"
#include "raster/image_effect.h"

namespace vellumark {

bool CVellumarkCtrl::NeedsWidening() {
  if (!CurrentImage) return false;
  switch (CurrentImage->GetPixelFormat()) {
    case PixelFormatUndefined:
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat16bppARGB1555:
    case PixelFormat16bppGrayScale: return true;
    default: return false;
  }
}

namespace {
// The raster holds at most 8 bits per channel. Images with deeper channels
// (16-bit grey, 48/64-bit colour) are narrowed to 24 or 32 bits first, so
// that an effect never drops the user's image.
std::unique_ptr<Bitmap> NarrowDeepImage(const Bitmap& image) {
  PixelFormat target;
  switch (image.GetPixelFormat()) {
    case PixelFormat16bppGrayScale:
    case PixelFormat48bppRGB: target = PixelFormat24bppRGB; break;
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB: target = PixelFormat32bppARGB; break;
    default: return nullptr;
  }
  auto narrowed = image.Clone(Rect{0, 0, image.GetWidth(), image.GetHeight()}, target);
  return narrowed->GetLastStatus() == Ok && narrowed->IsValid() ? std::move(narrowed) : nullptr;
}
}  // namespace

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect) { ApplyEffect(effect, NeedsWidening(), 24); }

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect, bool widen, int bitCount) {
  if (!CurrentImage) return;
  CRasterImage raster;
  if (auto narrowed = NarrowDeepImage(*CurrentImage)) raster.FromBitmap(*narrowed);
  else raster.FromBitmap(*CurrentImage);
  if (widen) raster.ConvertBitDepth(bitCount);
  raster.RunEffect(effect, nullptr);
  CurrentImage = raster.ToBitmap();
  RefreshAfterEdit();
}

}  // namespace vellumark
