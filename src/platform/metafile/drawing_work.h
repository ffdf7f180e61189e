// The drawing work one metafile may cause, counted in output pixels touched
// by its fills, strokes, blits and text, so that a small file cannot keep the
// player busy for minutes (700 full-frame rectangles on a 16000 x 16000
// frame). Every drawing call of the canvas is charged here BEFORE it reaches
// Cairo; a call the budget cannot pay is not drawn, and the players stop at
// the next record once the budget is spent.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace vellumark::metafile {

class DrawingWork {
 public:
  // `budget`: pixels the whole file, nested metafiles included, may touch
  // (infinity: unbounded); `records`: records it may play.
  explicit DrawingWork(double budget, uint64_t records = UINT64_MAX) : left_(budget), recordsLeft_(records) {}
  DrawingWork(const DrawingWork&) = delete;
  DrawingWork& operator=(const DrawingWork&) = delete;

  // Charges filling the current path of `cr`: for each subpath the device
  // area of its bounds within the clip, plus one pixel per row each segment
  // crosses within the clip (the scan converter's edge work), plus `extra`
  // (the source pixels of a reduced image). True when it is paid; false,
  // with the budget marked spent, when the caller must not draw it.
  bool ChargeFill(cairo_t* cr, double extra = 0);
  // Charges stroking the current path of `cr` with its line width: per
  // segment (length + width) x width in device pixels, and no more than the
  // subpath's bounds widened by the line within the clip. A line wider than
  // kWidestStroke device pixels is never paid.
  bool ChargeStroke(cairo_t* cr);
  static constexpr double kWidestStroke = 1 << 22;  // 256 times the side of the largest frame
  // Charges `pixels` of other work (a nested metafile's canvas).
  bool ChargePixels(double pixels);
  // Charges playing one more record (the players call it before each).
  bool ChargeRecord() {
    if (spent_) return false;
    if (recordsLeft_ == 0) {
      spent_ = recordsSpent_ = true;
      return false;
    }
    --recordsLeft_;
    return true;
  }

  // Whether a charge was refused: the file is past its budget.
  bool Spent() const { return spent_; }
  // Whether it was the record budget that ran out.
  bool RecordsSpent() const { return recordsSpent_; }

 private:
  double left_;
  uint64_t recordsLeft_;
  bool spent_ = false;
  bool recordsSpent_ = false;
};

}  // namespace vellumark::metafile
