// ApplyEffect: copy the current image into a raster, run one effect and
// install the result.
#include "control/dispatch_binding.h"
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

namespace {

// The host hears of an effect's progress through the Progress event (one
// per new percentage) and stops it with Cancel.
class EffectProgress final : public ProgressSink {
 public:
  explicit EffectProgress(CVellumarkCtrl& ctrl) : ctrl_(ctrl) {}
  void Start() override {}
  void Report(int percent) override {
    if (percent == last_) return;
    last_ = percent;
    const Variant args[] = {Variant::Long(percent)};
    ctrl_.FireEvent(CVellumarkCtrl::kProgressEventId, "Progress", args);
  }
  bool Cancelled() const override { return ctrl_.CancelRequested.load(std::memory_order_relaxed); }

 private:
  CVellumarkCtrl& ctrl_;
  int last_ = -1;
};

}  // namespace

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect, bool widen, int bitCount) {
  if (!CurrentImage) return;
  CancelRequested = false;
  CRasterImage raster;
  CopyIntoRaster(*CurrentImage, raster);
  if (widen) raster.ConvertBitDepth(bitCount);
  EffectProgress progress(*this);
  const bool finished = raster.RunEffect(effect, &progress);
  CancelRequested = false;
  if (!finished) return;  // cancelled: the current image was never touched
  std::unique_ptr<Bitmap> result = raster.ToBitmap();
  if (raster.HasPixels() && (!result || !result->IsValid())) return;  // no memory for the result: keep the image
  CurrentImage = std::move(result);
  RefreshAfterEdit();
}

void CVellumarkCtrl::Cancel() { CancelRequested = true; }

void RegisterApplyEffectMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Cancel);
}

}  // namespace vellumark
