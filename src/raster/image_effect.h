// The effect classes: the abstract CImageEffect, its five intermediate bases
// and the progress sink the driver reports to.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "raster/raster_image.h"
#include "raster/source_row_window.h"

namespace vellumark {

// Optional observer of a long-running effect.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Start() = 0;
  virtual void Report(int percent) = 0;
  // Whether the caller asked to stop; the driver asks between rows, a
  // whole-image effect may ask between its own stages.
  virtual bool Cancelled() const { return false; }
};

class CImageEffect {
 public:
  virtual ~CImageEffect();
  virtual bool AcceptsImage(const CRasterImage& raster) = 0;
  // 1: the driver visits every pixel; 0: it calls ApplyToImage once.
  virtual int IterationMode() { return 1; }
  virtual void Prepare(CRasterImage& raster) {}
  virtual void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) {}
  virtual void ApplyToImage(CRasterImage& raster, ProgressSink* progress) {}
  virtual void Finish(CRasterImage& raster) {}

  // Processes row y (from the top) in mode 1. The default calls ApplyToPixel
  // for every x; a point effect gets a tight loop over its own ApplyToPixel
  // from CPointEffect, and a neighbourhood effect may replace it with a loop
  // that gives exactly the same pixels. A class overriding ApplyToPixel of a
  // base that replaced this must replace it too (or restore the default by
  // calling ApplyRowByPixels).
  virtual void ApplyToRow(CRasterImage& raster, int y);
  // Whether ApplyToRow may run for several rows at once on worker threads:
  // a row reads nothing another row writes, and processing rows changes no
  // state of the effect (nor draws random numbers).
  virtual bool RowsIndependent() const { return false; }

  std::unique_ptr<CRasterImage> Snapshot;
  // Set by TakeSnapshot: Snapshot holds the raster as it was before the
  // effect, so a stopped run can be put back from it. An effect that changes
  // its snapshot clears it.
  bool SnapshotPristine = false;
  // Set by the caller of RunEffect for the length of the run when it holds
  // the raster's pixels as they were in memory of their own (the undo copy a
  // bitmap shared before its first write): a snapshot that is only ever
  // read is then a view of it instead of a copy. Never written through.
  const CRasterImage* Pristine = nullptr;

 protected:
  void TakeSnapshot(const CRasterImage& raster);
  // TakeSnapshot for an effect that only reads its snapshot: a view of
  // Pristine when that holds the raster's shape, else a copy.
  void TakeReadOnlySnapshot(const CRasterImage& raster);
  void ApplyRowByPixels(CRasterImage& raster, int y);
};

// At least 24 bits per pixel.
class CTrueColorEffect : public CImageEffect {
 public:
  bool AcceptsImage(const CRasterImage& raster) override;
};

// A point effect: each pixel's new value depends on its old value only.
// `Effect`, the class deriving from this, writes the formula once, as
//   auto PointFunction() const;
// answering a callable that maps one pixel in place and holds copies of the
// flags and pointers to the tables it reads (so that a row loop keeps them in
// registers). ApplyToPixel and ApplyToRow both run it. The effect's file
// defines PointFunction and instantiates the template there
// (`template class CPointEffect<Effect>;`, declared `extern` in its header),
// so that both paths see the formula and the row loop inlines it.
template <class Effect, class Base = CTrueColorEffect>
class CPointEffect : public Base {
 public:
  using Base::Base;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) final;
  void ApplyToRow(CRasterImage& raster, int y) final;
  bool RowsIndependent() const override { return true; }
};

// Defined out of the class so that only the effect's own file, which sees its
// PointFunction, instantiates them.
template <class Effect, class Base>
void CPointEffect<Effect, Base>::ApplyToPixel(CRasterImage&, int, int, uint8_t* pixel) {
  static_cast<const Effect&>(*this).PointFunction()(pixel);
}

template <class Effect, class Base>
void CPointEffect<Effect, Base>::ApplyToRow(CRasterImage& raster, int y) {
  const Effect& effect = static_cast<const Effect&>(*this);
  const int step = raster.GetBitCount() / 8, w = raster.GetWidth();
  uint8_t* p = raster.GetRow(y);
  // An effect may map a whole row at once (answering false where it cannot).
  if constexpr (requires { effect.MapRow(p, w, step); })
    if (effect.MapRow(p, w, step)) return;
  const auto function = effect.PointFunction();
  for (int x = 0; x < w; ++x, p += step) function(p);
}

// Per-channel table of 256 levels, filled from MapLevel in Prepare.
class CLookupEffect : public CPointEffect<CLookupEffect> {
 public:
  // Channel mask: 1 red, 2 green, 4 blue.
  explicit CLookupEffect(int channels);
  void Prepare(CRasterImage& raster) override;
  auto PointFunction() const;
  // A 24-bit row with every channel selected: all its bytes through the table.
  bool MapRow(uint8_t* row, int width, int step) const;
  virtual int MapLevel(int level) = 0;

 protected:
  int32_t Table[256] = {};
  bool Red, Green, Blue;

 private:
  // Table as bytes for blue, green and red in pixel order, the identity for
  // a channel left alone: the row loop then looks every channel up.
  uint8_t ChannelBytes[3][256] = {};
};

extern template class CPointEffect<CLookupEffect>;

// Inverse mapping from each destination pixel to a source position,
// bilinearly sampled from a snapshot.
class CWarpEffect : public CTrueColorEffect {
 public:
  bool AcceptsImage(const CRasterImage& raster) override;
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  // Every warp reads the snapshot and writes its own pixel.
  bool RowsIndependent() const override { return true; }
  virtual bool MapToSource(int x, int y, double& sx, double& sy) = 0;

 protected:
  // The sampling step of ApplyToPixel: the interpolated snapshot value at
  // (sx, sy) written to `pixel`.
  void SampleInto(double sx, double sy, uint8_t* pixel) const;
};

// k x k integer convolution over the border-replicated source. The source
// rows around the row being written are kept in a window of k rows (not a
// copy of the image), so rows are processed from the top in order, as the
// driver visits them. When the call may use several threads, Prepare takes
// an untouched snapshot instead and every thread keeps a window of its own
// over it, so rows may be processed in any order at once.
class CKernelEffect : public CTrueColorEffect {
 public:
  ~CKernelEffect() override;
  void Prepare(CRasterImage& raster) override;
  // Pixel (x, y) from the window at row y (moved there when it is elsewhere).
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;
  bool RowsIndependent() const override { return !Windows.empty() && Snapshot != nullptr; }

 protected:
  // Moves the calling thread's window of source rows (blue, green, red per
  // pixel) to row y.
  void AdvanceWindow(const CRasterImage& raster, int y);
  // The calling thread's window.
  const SourceRowWindow<uint8_t, 3>& CurrentWindow() const;

  int32_t* Kernel = nullptr;  // owned, KernelSize * KernelSize weights, row by row
  int KernelSize = 0;
  int Divisor = 1;
  int Bias = 0;
  // Set by Prepare: the window of source rows could be allocated.
  bool BordersReady = false;
  SourceRowWindow<uint8_t, 3> Window;
  int WindowRow = -1;
  // With several threads: one window and its row per thread, over Snapshot.
  std::vector<SourceRowWindow<uint8_t, 3>> Windows;
  std::vector<int> WindowRows;
};

// For the loops of a whole-image effect: runs work(begin, end) over
// [0, count) on the call's threads (ParallelRows), reports the progress of
// stage `stage` (0-based) of `stages` equal parts to `progress`, and stops
// starting work when it asks to stop. False when stopped: the effect then
// returns at once, and the driver puts the image back.
bool RunStage(ProgressSink* progress, int stage, int stages, int count, const std::function<void(int, int)>& work);

// The progress of an effect run inside another one's ApplyToImage (on a
// raster of its own or on the same one), as stage `stage` of `stages` of
// the outer run: no second start, reports scaled into the stage, and the
// outer run's stop. Null `outer` for none.
class StageProgress final : public ProgressSink {
 public:
  StageProgress(ProgressSink* outer, int stage, int stages) : outer_(outer), stage_(stage), stages_(stages) {}
  // The sink to hand to RunEffect: null when there is no outer one.
  ProgressSink* Sink() { return outer_ ? this : nullptr; }
  void Start() override {}
  void Report(int percent) override { outer_->Report((100 * stage_ + percent) / stages_); }
  bool Cancelled() const override { return outer_->Cancelled(); }

 private:
  ProgressSink* outer_;
  int stage_, stages_;
};

// Works on the whole raster at once.
class CWholeImageEffect : public CTrueColorEffect {
 public:
  int IterationMode() override { return 0; }
};

}  // namespace vellumark
