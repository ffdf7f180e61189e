// A GDI device context played onto a Cairo surface: coordinate mapping,
// SaveDC/RestoreDC, path brackets, clipping and every drawing call the EMF
// and WMF players make. Coordinates given to it are logical.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/metafile/clip_area.h"
#include "platform/metafile/drawing_work.h"
#include "platform/metafile/gdi_state.h"

namespace vellumark::metafile {

struct LogicalRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// One text output call.
struct TextCall {
  Pt reference;            // logical
  std::u16string text;     // UTF-16 as the records hold it
  std::vector<double> dx;  // advances in logical units (empty: the font's own)
  uint32_t options = 0;    // ETO_* flags
  bool hasRect = false;
  LogicalRect rect;  // opaque/clip rectangle
};

class GdiCanvas {
 public:
  // `cr` draws on the output surface. `deviceToOutput` maps device pixels of
  // the metafile's reference device to output pixels; `pxPerMm` is the
  // reference device resolution used by the metric mapping modes. Every
  // drawing call is charged to `work` (the file's budget) before it is drawn.
  GdiCanvas(cairo_t* cr, const cairo_matrix_t& deviceToOutput, Pt pxPerMm, DrawingWork& work);

  DcState& State() { return state_; }
  const DcState& State() const { return state_; }

  // ---- Mapping ----
  // Logical coordinates to output pixels.
  cairo_matrix_t LogicalToOutput() const;
  Pt ToOutput(Pt logical) const;
  void SetMapMode(int mode);
  // Whether a nonzero window or viewport extent may be set (the two
  // scalable modes only).
  bool ExtentsSettable() const { return state_.mapMode == MM_ISOTROPIC || state_.mapMode == MM_ANISOTROPIC; }
  // Device rectangles (region data) to output pixels.
  cairo_rectangle_t DeviceRectToOutput(double l, double t, double r, double b) const;

  // ---- DC stack ----
  void SaveDC();
  // `which` < 0: relative (-1 = the last saved); > 0: absolute.
  void RestoreDC(int which);

  // ---- Lines and shapes ----
  void MoveTo(Pt p);
  void LineTo(Pt p);
  void Polyline(const std::vector<Pt>& pts);
  void PolylineTo(const std::vector<Pt>& pts);
  void Polygon(const std::vector<Pt>& pts);
  void PolyPolygon(const std::vector<std::vector<Pt>>& polys);
  void PolyPolyline(const std::vector<std::vector<Pt>>& lines);
  void PolyBezier(const std::vector<Pt>& pts);
  void PolyBezierTo(const std::vector<Pt>& pts);
  // PT_* types of PolyDraw.
  void PolyDraw(const std::vector<Pt>& pts, const std::vector<uint8_t>& types);
  void Rectangle(const LogicalRect& r);
  void RoundRect(const LogicalRect& r, double cornerW, double cornerH);
  void Ellipse(const LogicalRect& r);
  enum class ArcKind { Arc, ArcTo, Chord, Pie };
  void Arc(ArcKind kind, const LogicalRect& box, Pt start, Pt end);
  void AngleArc(Pt center, double radius, double startDeg, double sweepDeg);
  void SetPixel(Pt p, ColorRef color);
  // Fills with the brush what a flood from `p` reaches: the area bounded by
  // `color`, or with `surface` the area of that colour.
  void FloodFill(Pt p, ColorRef color, bool surface);

  // ---- Paths ----
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  // RGN_* combine modes.
  void SelectClipPath(int mode);

  // ---- Clipping ----
  void IntersectClipRect(const LogicalRect& r);
  void ExcludeClipRect(const LogicalRect& r);
  // Region in output pixels combined by RGN_* mode; empty with RGN_COPY resets.
  void SelectClipRegion(const RegionSpec* region, int mode);
  void OffsetClip(double dxLogical, double dyLogical);

  // ---- Filling regions and bitmaps ----
  void FillRegion(const RegionSpec& region, const BrushSpec& brush);
  void FrameRegion(const RegionSpec& region, const BrushSpec& brush, double w, double h);
  // Pattern blit over a logical rectangle with a ternary raster op.
  void PatBlt(const LogicalRect& r, uint32_t rop);
  // Draws `src` rows [sx, sx + sw) x [sy, sy + sh) of the image into the
  // logical destination rectangle with raster op `rop`.
  void DrawDib(const LogicalRect& dest, const DibImage& image, double sx, double sy, double sw, double sh,
               uint32_t rop);
  // Draws a premultiplied image through a full output-space matrix (EMF+),
  // inside `clip` when given.
  void DrawImageMatrix(const DibImage& image, const cairo_matrix_t& imageToOutput, double sx, double sy, double sw,
                       double sh, const ClipArea* clip = nullptr);

  // Draws source pixels [sx, sx + sw) x [sy, sy + sh) onto the logical
  // parallelogram whose upper-left, upper-right and lower-left corners are
  // `corners` (PLGBLT).
  void DrawDibParallelogram(const Pt (&corners)[3], const DibImage& image, double sx, double sy, double sw, double sh);
  struct GradientVertex {
    Pt at;                    // logical
    double red, green, blue;  // 0..1
  };
  // GRADIENT_FILL_RECT_H (0) and _V (1) over index pairs (opposite corners),
  // GRADIENT_FILL_TRIANGLE (2) over index triples.
  void GradientFill(const std::vector<GradientVertex>& vertices, const std::vector<uint32_t>& indices, int mode);

  // EMF+ shapes: runs `draw` with `toOutput` as the context's matrix, inside
  // `clip` when given. Skipped for a singular matrix.
  void DrawWith(const cairo_matrix_t& toOutput, const ClipArea* clip, const std::function<void(cairo_t*)>& draw);

  // ---- Text ----
  void TextOut(const TextCall& call);

  // Size of the output surface in pixels.
  int OutputWidth() const { return cairo_image_surface_get_width(cairo_get_target(cr_)); }
  int OutputHeight() const { return cairo_image_surface_get_height(cairo_get_target(cr_)); }

  // Number of drawing operations that reached the surface.
  int DrawCount() const { return drawCount_; }

  // The one way paths reach the surface: fills or strokes the current path
  // of `cr` (this canvas's context, as DrawWith hands it) once the drawing
  // work pays for it, and else only clears the path. `extra`: work beyond
  // the covered area (the source pixels of a reduced image).
  void FillCurrent(cairo_t* cr, double extra = 0);
  void StrokeCurrent(cairo_t* cr);
  DrawingWork& Work() { return work_; }

 private:
  bool InPath() const { return inPath_; }
  // Runs `draw` inside `clip` (output pixels; none: unclipped).
  void WithinClip(const ClipArea* clip, const std::function<void()>& draw);
  // Adds geometry for a shape to the path bracket or draws it.
  void Shape(DevicePath&& path, bool fill, bool stroke);
  void FillWith(const DevicePath& path, const BrushSpec& brush);
  void StrokeWith(const DevicePath& path, const PenSpec& pen);
  bool SetBrushSource(const BrushSpec& brush);
  void ApplyClip();
  void AddLogicalPolyline(DevicePath& path, const std::vector<Pt>& pts, bool closed);
  void AddEllipse(DevicePath& path, const LogicalRect& r);
  void AddArc(DevicePath& path, const LogicalRect& box, double a0, double a1, bool connect);
  double DeviceScale() const;
  double LogicalScale() const;

  cairo_t* cr_;
  cairo_matrix_t deviceToOutput_;
  Pt pxPerMm_;
  DrawingWork& work_;
  DcState state_;
  std::vector<DcState> saved_;
  bool inPath_ = false;
  DevicePath bracket_;  // path being built between BeginPath and EndPath
  DevicePath path_;     // the completed path
  int drawCount_ = 0;
};

// Colour helpers.
inline double RedOf(ColorRef c) { return (c & 0xFF) / 255.0; }
inline double GreenOf(ColorRef c) { return ((c >> 8) & 0xFF) / 255.0; }
inline double BlueOf(ColorRef c) { return ((c >> 16) & 0xFF) / 255.0; }

// Draws one text call (metafile_text.cpp). `logicalToOutput` is the full
// mapping; the text stays upright in device space as GDI draws it. Drawn
// text is charged to `work` first (the box of its layout) and skipped when
// the budget cannot pay it.
void DrawGdiText(cairo_t* cr, const DcState& state, const cairo_matrix_t& logicalToOutput, const TextCall& call,
                 bool asPath, Pt& advance, DrawingWork* work = nullptr);

}  // namespace vellumark::metafile
