// Neighbourhood filters: sharpening and edge kernels, emboss, median, oil
// paint and noise. Each pixel is computed from a window of its neighbours
// in a border-replicated snapshot (noise from the random generator).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "effects/neighbourhood_rows.h"
#include "raster/image_effect.h"

namespace vellumark {

// 3 x 3 kernel: -1 around a centre of value + 8, divided by max(value, 1).
class CSharpEffect final : public CKernelEffect {
 public:
  explicit CSharpEffect(int value);
  void Prepare(CRasterImage& raster) override;
  void ApplyToRow(CRasterImage& raster, int y) override;

 private:
  std::optional<CentreMinusBox> rows_;
  std::vector<std::vector<uint8_t>> scratch_;  // a row of results per thread of the call
};

// (2k + 1)^2 kernel of -1 around a centre of (2k + 1)^2 - 1. The kernel is
// refused (the effect does not run) when it would exceed kMaxKernelBytes.
class CEdgeDetectEffect final : public CKernelEffect {
 public:
  static constexpr size_t kMaxKernelBytes = size_t(256) << 20;

  explicit CEdgeDetectEffect(int halfSize);
  bool AcceptsImage(const CRasterImage& raster) override;
  void Prepare(CRasterImage& raster) override;
  // Larger kernels read the bordered snapshot Prepare takes (not the base's
  // window of rows).
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  // The kernel is a box sum with a weighted centre: running column sums give
  // the same pixels at a cost independent of the window's area.
  void ApplyToRow(CRasterImage& raster, int y) override;
  // Larger kernels: rows read the bordered snapshot only, and the column
  // sums are kept per thread. The 3 x 3 kernel runs over the base's window.
  bool RowsIndependent() const override { return KernelSize == 3 ? CKernelEffect::RowsIndependent() : true; }

 private:
  struct ColumnSums {
    std::vector<int64_t> sums;  // blue, green, red per extended column
    int row = -1;               // the window row they hold
  };
  // The calling thread's column sums, moved to the window of row y.
  const std::vector<int64_t>& SumColumns(int y);

  std::vector<ColumnSums> columns_;            // one per thread of the call
  std::optional<CentreMinusBox> rows_;         // 3 x 3
  std::vector<std::vector<uint8_t>> scratch_;  // 3 x 3: a row of results per thread
};

// Directional relief in grey: nine cosine weights of the light angle over the
// grey values of the 3 x 3 neighbourhood, plus 128.
class CEmbossEffect final : public CTrueColorEffect {
 public:
  explicit CEmbossEffect(int angleDegrees);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;
  // With several threads, each reads the untouched image (a view or a grey
  // copy) through a window of its own.
  bool RowsIndependent() const override { return (GreyCopy != nullptr || Snapshot != nullptr) && Ready; }

 private:
  // The calling thread's window of grey rows, moved to row y.
  const SourceRowWindow<double>& AdvanceTo(const CRasterImage& raster, int y);
  uint8_t Relief(const SourceRowWindow<double>& rows, int x) const;

  int32_t Angle;
  double Weights[9];
  // With several threads and no view of the image before the call: its grey
  // levels.
  std::unique_ptr<CRasterImage> GreyCopy;
  // Grey levels of the source rows and the row they are at, one per thread
  // of the call (the first reads the raster itself when there is one thread).
  std::vector<SourceRowWindow<double>> GreyRows;
  std::vector<int> GreyRow;
  // Each thread's row of relief levels before they are spread into pixels.
  std::vector<std::vector<uint8_t>> Levels;
  bool Ready = false;
};

// Each pixel takes the colour of a window pixel whose grey value is the
// window's median. A running histogram of the grey values finds the median
// without sorting (the 3 x 3 window: a sorting network over its columns);
// among pixels sharing the median grey the first in row-major window order
// supplies the colour. Edge pixels replicated into the window are counted,
// not copied (see neighbourhood.cpp).
class CMedianFilterEffect final : public CTrueColorEffect {
 public:
  explicit CMedianFilterEffect(int windowSize);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  void ApplyToRow(CRasterImage& raster, int y) override;
  // Rows read the copies only (3 x 3: a snapshot, with several threads);
  // the histogram that follows the rows down and the windows are kept per
  // thread.
  bool RowsIndependent() const override { return WindowSize != 3 || Snapshot != nullptr; }

 private:
  bool Ready() const;
  // Writes the colour of the first pixel of the window of pixel (x, y)
  // whose grey is `median`.
  void TakeColour(int x, int y, int median, uint8_t* pixel) const;

  int32_t WindowSize;
  std::unique_ptr<CRasterImage> GreyCopy;  // grey of Snapshot, the untouched colours
  // Per thread of the call: the histogram of the window at x = 0 of row Y.
  struct RowStart {
    uint32_t counts[256] = {};
    int Y = -1;
  };
  std::vector<RowStart> rowStarts_;

  // 3 x 3 windows: the source rows around row `row` as colours and as greys,
  // with room for the row's median positions and sorted columns; one per
  // thread of the call.
  struct Window3x3 {
    SourceRowWindow<uint8_t, 3> colours;
    SourceRowWindow<uint8_t> greys;
    int row = -1;
    std::vector<uint8_t> scratch;
  };
  const Window3x3& Advance3x3(const CRasterImage& raster, int y);
  void ApplyToRow3x3(CRasterImage& raster, int y);
  std::vector<Window3x3> windows3x3_;
  bool ready3x3_ = false;
};

// Each pixel takes the colour of the window pixel at which some grey level
// first reached the window's highest count.
class COilPaintEffect final : public CTrueColorEffect {
 public:
  explicit COilPaintEffect(int radius);
  void Prepare(CRasterImage& raster) override;
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;
  // Each pixel reads the copies and counts in a histogram of its own.
  bool RowsIndependent() const override { return true; }

 private:
  int32_t Radius;
  int32_t WindowSize;
  std::unique_ptr<CRasterImage> GreyCopy;  // the grey of Snapshot, the colour copy
};

// Adds one approximately normal noise value per pixel to blue, green and red.
class CNoisyEffect final : public CTrueColorEffect {
 public:
  explicit CNoisyEffect(int amount);
  void ApplyToPixel(CRasterImage& raster, int x, int y, uint8_t* pixel) override;

 private:
  int32_t Amount;
};

// The grey value (59 G + 30 R + 11 B) / 100 of a blue, green, red pixel.
inline int GreyOf(const uint8_t* p) { return (59 * p[1] + 30 * p[2] + 11 * p[0]) / 100; }

}  // namespace vellumark
