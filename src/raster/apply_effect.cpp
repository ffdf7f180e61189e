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

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect) { ApplyEffect(effect, NeedsWidening(), 24); }

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect, bool widen, int bitCount) {
  if (!CurrentImage) return;
  CRasterImage raster;
  CopyIntoRaster(*CurrentImage, raster);
  if (widen) raster.ConvertBitDepth(bitCount);
  raster.RunEffect(effect, progressSink_);
  CurrentImage = raster.ToBitmap();
  RefreshAfterEdit();
}

}  // namespace vellumark
