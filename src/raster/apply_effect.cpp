// ApplyEffect: copy the current image into a raster, run one effect and
// install the result.
#include "raster/apply_effect.h"

#include "control/vellumark_ctrl.h"
#include "raster/image_effect.h"

namespace vellumark {

bool NeedsWidening(PixelFormat format) {
  switch (format) {
    case PixelFormatUndefined:
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat16bppARGB1555:
    case PixelFormat16bppGrayScale: return true;
    default: return false;
  }
}

std::unique_ptr<Bitmap> AppliedEffect(Bitmap& image, CImageEffect& effect, bool widen, int bitCount,
                                      ProgressSink* progress) {
  CRasterImage raster;
  CopyIntoRaster(image, raster);
  if (widen) raster.ConvertBitDepth(bitCount);
  raster.RunEffect(effect, progress);
  return raster.ToBitmap();
}

bool CVellumarkCtrl::NeedsWidening() { return CurrentImage && vellumark::NeedsWidening(CurrentImage->GetPixelFormat()); }

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect) { ApplyEffect(effect, NeedsWidening(), 24); }

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect, bool widen, int bitCount) {
  if (!CurrentImage) return;
  CurrentImage = AppliedEffect(*CurrentImage, effect, widen, bitCount, progressSink_);
  RefreshAfterEdit();
}

}  // namespace vellumark
