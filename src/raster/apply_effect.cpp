// ApplyEffect: run one effect on the current image and install the result.
#include "raster/apply_effect.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "control/dispatch_binding.h"
#include "control/vellumark_ctrl.h"
#include "platform/threads/parallel_rows.h"
#include "raster/image_effect.h"
#include "raster/row_journal.h"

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

namespace {

// How an effect sees a bitmap of a format it can work on in place: the raster
// FromBitmap would make of it, and the format of the bitmap ToBitmap would
// make of that raster.
struct InPlaceFormat {
  PixelFormat format;
  int bitCount;
  uint32_t masks[3];
  PixelFormat result;
  bool opaque;  // FromBitmap sets every alpha to 255
};

constexpr InPlaceFormat kInPlaceFormats[] = {
    {PixelFormat24bppRGB, 24, {0, 0, 0}, PixelFormat24bppRGB, false},
    {PixelFormat32bppARGB, 32, {0, 0, 0}, PixelFormat32bppARGB, false},
    {PixelFormat32bppPARGB, 32, {0, 0, 0}, PixelFormat32bppARGB, false},
    {PixelFormat32bppRGB, 32, {0, 0, 0}, PixelFormat32bppARGB, true},
    {PixelFormat16bppRGB555, 16, {0x7C00, 0x3E0, 0x1F}, PixelFormat16bppRGB555, false},
    {PixelFormat16bppRGB565, 16, {0xF800, 0x7E0, 0x1F}, PixelFormat16bppRGB565, false},
};

const InPlaceFormat* InPlace(const Bitmap& image, bool widen, int bitCount) {
  if (!image.IsValid()) return nullptr;
  for (const InPlaceFormat& f : kInPlaceFormats)
    if (f.format == image.GetPixelFormat()) return !widen || bitCount == f.bitCount ? &f : nullptr;
  return nullptr;
}

// A raster over pixels laid out as those of `image`, as FromBitmap would see
// them, for a format an effect may use in place.
bool ViewOfPixels(const Bitmap& image, const InPlaceFormat& f, uint8_t* pixels, CRasterImage& view) {
  RasterDescriptor d;
  d.header.biWidth = image.GetWidth();
  d.header.biHeight = image.GetHeight();
  d.header.biBitCount = static_cast<uint16_t>(f.bitCount);
  if (f.bitCount == 16) {
    d.header.biCompression = BI_BITFIELDS;
    std::copy(f.masks, f.masks + 3, d.masks);
  }
  return view.View(d, pixels, image.Stride());
}

// The raster over the bitmap's own pixels; false for a format an effect
// cannot use in place. A view only read from leaves the bitmap's edit
// generation alone.
bool ViewOf(Bitmap& image, const InPlaceFormat& f, CRasterImage& view, bool readOnly = false) {
  uint8_t* pixels = readOnly ? const_cast<uint8_t*>(std::as_const(image).Scan0()) : image.Scan0();
  return ViewOfPixels(image, f, pixels, view);
}

std::unique_ptr<Bitmap> AppliedOnCopy(Bitmap& image, CImageEffect& effect, bool widen, int bitCount,
                                      ProgressSink* progress) {
  // The source: the bitmap's own pixels where a raster can read them as they
  // are, else a raster copy.
  CRasterImage copy, view;
  const InPlaceFormat* same = InPlace(image, false, 0);
  const CRasterImage* source = &copy;
  if (same && !same->opaque && ViewOf(image, *same, view, true))
    source = &view;
  else
    CopyIntoRaster(image, copy);

  if (widen && source->HasPixels() && (bitCount == 24 || bitCount == 32) && source->GetBitCount() != bitCount) {
    // Widened straight into the bitmap that becomes the result: no widened
    // raster to copy out of afterwards.
    auto result = Bitmap::Create(source->GetWidth(), source->GetHeight(),
                                 bitCount == 32 ? PixelFormat32bppARGB : PixelFormat24bppRGB);
    if (!result->IsValid()) throw std::bad_alloc();
    CRasterImage target;
    RasterDescriptor d;
    d.header.biWidth = result->GetWidth();
    d.header.biHeight = result->GetHeight();
    d.header.biBitCount = static_cast<uint16_t>(bitCount);
    if (!target.View(d, result->Scan0(), result->Stride()) || !source->WidenInto(target)) throw std::bad_alloc();
    copy.Clear();
    view.Clear();
    if (!target.RunEffect(effect, progress)) throw EffectCancelled();
    return result;
  }
  if (source == &view) copy.CopyFrom(view);  // the effect must not write into `image`
  view.Clear();
  if (!copy.RunEffect(effect, progress)) throw EffectCancelled();
  std::unique_ptr<Bitmap> result = copy.ToBitmap();
  // A result with pixels that cannot be made a bitmap ran out of memory:
  // the caller keeps the image it had.
  if (copy.HasPixels() && (!result || !result->IsValid())) throw std::bad_alloc();
  return result;
}

// Progress without stops, for a run that could not keep what it needs to
// undo a stop.
class ReportOnly final : public ProgressSink {
 public:
  explicit ReportOnly(ProgressSink& inner) : inner_(inner) {}
  void Start() override { inner_.Start(); }
  void Report(int percent) override { inner_.Report(percent); }

 private:
  ProgressSink& inner_;
};

}  // namespace

std::unique_ptr<Bitmap> AppliedEffect(Bitmap& image, CImageEffect& effect, bool widen, int bitCount,
                                      ProgressSink* progress, const PristineCopy& pristine) {
  const InPlaceFormat* f = InPlace(image, widen, bitCount);
  if (!f) return AppliedOnCopy(image, effect, widen, bitCount, progress);

  // A store shared with an undo copy is that copy: the image's own store is
  // filled from it on the call's threads, and an effect that only reads a
  // snapshot reads it there.
  const Bitmap::PixelRewrite rewrite = image.RewritePixels();
  if (rewrite.Source != rewrite.Target)
    ParallelCopy(rewrite.Target, rewrite.Source, size_t(image.Stride()) * size_t(image.GetHeight()));
  CRasterImage view, before;
  if (!ViewOf(image, *f, view)) return AppliedOnCopy(image, effect, widen, bitCount, progress);
  if (f->opaque)
    view.FillAlpha(255);  // the copy's alpha bytes are not the raster's
  else if (rewrite.Source != rewrite.Target)
    ViewOfPixels(image, *f, const_cast<uint8_t*>(rewrite.Source), before);
  struct PristineScope {
    CImageEffect& effect;
    ~PristineScope() { effect.Pristine = nullptr; }
  } pristineScope{effect};
  if (before.HasPixels()) effect.Pristine = &before;

  // A stop must leave the image as it was: from the caller's copy, or else
  // from the rows saved as the effect goes (when even their room cannot be
  // reserved, the run goes to its end).
  RowJournal journal;
  RowJournal* saved = nullptr;
  std::optional<ReportOnly> reportOnly;
  if (progress && !pristine) {
    if (journal.Reset(view))
      saved = &journal;
    else
      progress = &reportOnly.emplace(*progress);
  }
  auto restore = [&] {
    if (saved || !pristine) return;  // the driver put the rows back, or nothing can
    std::unique_ptr<Bitmap> before = pristine();
    if (!before || before->GetPixelFormat() != image.GetPixelFormat() || before->GetWidth() != image.GetWidth() ||
        before->GetHeight() != image.GetHeight() || before->Stride() != image.Stride())
      throw std::bad_alloc();  // not expected: the copy was checked to be this image
    // Read through const: the copy may share the undo entry's store, which a
    // writable pointer would first copy.
    std::memcpy(image.Scan0(), std::as_const(*before).Scan0(), size_t(image.Stride()) * size_t(image.GetHeight()));
  };
  bool finished;
  try {
    finished = view.RunEffect(effect, progress, saved);
  } catch (...) {
    restore();
    throw;
  }
  if (!finished) {
    restore();
    throw EffectCancelled();
  }
  view.Clear();
  return Bitmap::TakePixels(image, f->result);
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
  const ThreadBudgetScope threads(threads_);
  EffectProgress progress(*this, progressSink_);
  // The undo copy of the image as it is now, when there is one, puts the
  // image back after a stop.
  PristineCopy pristine;
  if (history_.HoldsNewestCopyOf(*CurrentImage)) pristine = [this] { return history_.NewestCopy(); };
  try {
    CurrentImage = AppliedEffect(*CurrentImage, effect, widen, bitCount, &progress, pristine);
  } catch (const EffectCancelled&) {
    CancelRequested = false;
    return;  // the current image was never touched
  }
  CancelRequested = false;
  RefreshAfterEdit();
}

void CVellumarkCtrl::Cancel() { CancelRequested = true; }

void CVellumarkCtrl::SetThreads(int32_t threads) { threads_ = std::clamp<int32_t>(threads, 1, kMaxThreads); }

void RegisterApplyEffectMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Cancel);
  VELLUMARK_BIND_PROPERTY(b, Threads);
}

}  // namespace vellumark
