// ApplyEffect: copy the current image into a raster, run one effect and
// install the result.
#include "raster/apply_effect.h"

#include <new>

#include "control/dispatch_binding.h"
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
    case PixelFormat16bppGrayScale:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Bitmap> AppliedEffect(Bitmap& image, CImageEffect& effect, bool widen, int bitCount,
                                      ProgressSink* progress) {
  CRasterImage raster;
  CopyIntoRaster(image, raster);
  if (widen) raster.ConvertBitDepth(bitCount);
  if (!raster.RunEffect(effect, progress)) throw EffectCancelled();
  std::unique_ptr<Bitmap> result = raster.ToBitmap();
  // A result with pixels that cannot be made a bitmap ran out of memory:
  // the caller keeps the image it had.
  if (raster.HasPixels() && (!result || !result->IsValid())) throw std::bad_alloc();
  return result;
}

namespace {

// The host hears of an effect's progress through the Progress event (one
// per new percentage) and through its progress sink, and stops the effect
// with Cancel (or through the sink).
class EffectProgress final : public ProgressSink {
 public:
  EffectProgress(CVellumarkCtrl& ctrl, ProgressSink* host) : ctrl_(ctrl), host_(host) {}
  void Start() override {
    if (host_) host_->Start();
  }
  void Report(int percent) override {
    if (host_) host_->Report(percent);
    if (percent == last_) return;
    last_ = percent;
    const Variant args[] = {Variant::Long(percent)};
    ctrl_.FireEvent(CVellumarkCtrl::kProgressEventId, "Progress", args);
  }
  bool Cancelled() const override {
    return ctrl_.CancelRequested.load(std::memory_order_relaxed) || (host_ && host_->Cancelled());
  }

 private:
  CVellumarkCtrl& ctrl_;
  ProgressSink* host_;
  int last_ = -1;
};

}  // namespace

bool CVellumarkCtrl::NeedsWidening() {
  return CurrentImage && vellumark::NeedsWidening(CurrentImage->GetPixelFormat());
}

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect) { ApplyEffect(effect, NeedsWidening(), 24); }

void CVellumarkCtrl::ApplyEffect(CImageEffect& effect, bool widen, int bitCount) {
  if (!CurrentImage) return;
  CancelRequested = false;
  EffectProgress progress(*this, progressSink_);
  try {
    CurrentImage = AppliedEffect(*CurrentImage, effect, widen, bitCount, &progress);
  } catch (const EffectCancelled&) {
    CancelRequested = false;
    return;  // the current image was never touched
  }
  CancelRequested = false;
  RefreshAfterEdit();
}

void CVellumarkCtrl::Cancel() { CancelRequested = true; }

void RegisterApplyEffectMembers(ControlBindings& b) { VELLUMARK_BIND_METHOD(b, Cancel); }

}  // namespace vellumark
