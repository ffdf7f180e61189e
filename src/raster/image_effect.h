// The effect classes: the abstract CImageEffect, its five intermediate bases
// and the progress sink the driver reports to.
#pragma once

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
  // for every x; a class may replace it with a tight loop that gives exactly
  // the same pixels. A class overriding ApplyToPixel of a base that replaced
  // this must replace it too (or restore the default by calling
  // ApplyRowByPixels).
  virtual void ApplyToRow(CRasterImage& raster, int y);

  std::unique_ptr<CRasterImage> Snapshot;

 protected:
  void TakeSnapshot(const CRasterImage& raster);
  void ApplyRowByPixels(CRasterImage& raster, int y);
};

// At least 24 bits per pixel.
class CTrueColorEffect : public CImageEffect {
 public:
  bool AcceptsImage(const CRasterImage& raster) override;
};

// Per-channel table of 256 levels, filled from MapLevel in Prepare.
class CLookupEffect : public CTrueColorEffect {
 public:
  // Channel mask: 1 red, 2 green, 4 blue.
  explicit CLookupEffect(int channels);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;
  virtual int MapLevel(int level) = 0;

 protected:
  int32_t Table[256] = {};
  bool Red, Green, Blue;
};

// Inverse mapping from each destination pixel to a source position,
// bilinearly sampled from a snapshot.
class CWarpEffect : public CTrueColorEffect {
 public:
  bool AcceptsImage(const CRasterImage& raster) override;
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  virtual bool MapToSource(int x, int y, double& sx, double& sy) = 0;

 protected:
  // The sampling step of ApplyToPixel: the interpolated snapshot value at
  // (sx, sy) written to `pixel`.
  void SampleInto(double sx, double sy, uint8_t* pixel) const;
};

// k x k integer convolution over the border-replicated source. The source
// rows around the row being written are kept in a window of k rows (not a
// copy of the image), so rows are processed from the top in order, as the
// driver visits them.
class CKernelEffect : public CTrueColorEffect {
 public:
  ~CKernelEffect() override;
  void Prepare(CRasterImage& raster) override;
  // Pixel (x, y) from the window at row y (moved there when it is elsewhere).
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;

 protected:
  // Moves the window of source rows (blue, green, red per pixel) to row y.
  void AdvanceWindow(const CRasterImage& raster, int y);

  int32_t* Kernel = nullptr;  // owned, KernelSize * KernelSize weights, row by row
  int KernelSize = 0;
  int Divisor = 1;
  int Bias = 0;
  // Set by Prepare: the window of source rows could be allocated.
  bool BordersReady = false;
  SourceRowWindow<uint8_t, 3> Window;
  int WindowRow = -1;
};

// Works on the whole raster at once.
class CWholeImageEffect : public CTrueColorEffect {
 public:
  int IterationMode() override { return 0; }
};

}  // namespace vellumark
