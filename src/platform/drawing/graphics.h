// Drawing on bitmaps: brushes, pens, paths, regions, image attributes and
// the graphics object. Implemented on Cairo; no Cairo type shows here.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/imaging/bitmap.h"

namespace vellumark {

enum InterpolationMode : int {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

enum SmoothingMode : int {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};

enum CompositingMode : int { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum MatrixOrder : int { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum PenAlignment : int { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
enum FillMode : int { FillModeAlternate = 0, FillModeWinding = 1 };

// The 53 hatch styles, 0 (Horizontal) .. 52 (SolidDiamond).
enum HatchStyle : int {
  HatchStyleHorizontal = 0,
  HatchStyleVertical,
  HatchStyleForwardDiagonal,
  HatchStyleBackwardDiagonal,
  HatchStyleCross,
  HatchStyleDiagonalCross,
  HatchStyle05Percent,
  HatchStyle10Percent,
  HatchStyle20Percent,
  HatchStyle25Percent,
  HatchStyle30Percent,
  HatchStyle40Percent,
  HatchStyle50Percent,
  HatchStyle60Percent,
  HatchStyle70Percent,
  HatchStyle75Percent,
  HatchStyle80Percent,
  HatchStyle90Percent,
  HatchStyleLightDownwardDiagonal,
  HatchStyleLightUpwardDiagonal,
  HatchStyleDarkDownwardDiagonal,
  HatchStyleDarkUpwardDiagonal,
  HatchStyleWideDownwardDiagonal,
  HatchStyleWideUpwardDiagonal,
  HatchStyleLightVertical,
  HatchStyleLightHorizontal,
  HatchStyleNarrowVertical,
  HatchStyleNarrowHorizontal,
  HatchStyleDarkVertical,
  HatchStyleDarkHorizontal,
  HatchStyleDashedDownwardDiagonal,
  HatchStyleDashedUpwardDiagonal,
  HatchStyleDashedHorizontal,
  HatchStyleDashedVertical,
  HatchStyleSmallConfetti,
  HatchStyleLargeConfetti,
  HatchStyleZigZag,
  HatchStyleWave,
  HatchStyleDiagonalBrick,
  HatchStyleHorizontalBrick,
  HatchStyleWeave,
  HatchStylePlaid,
  HatchStyleDivot,
  HatchStyleDottedGrid,
  HatchStyleDottedDiamond,
  HatchStyleShingle,
  HatchStyleTrellis,
  HatchStyleSphere,
  HatchStyleSmallGrid,
  HatchStyleSmallCheckerBoard,
  HatchStyleLargeCheckerBoard,
  HatchStyleOutlinedDiamond,
  HatchStyleSolidDiamond,
  HatchStyleTotal
};

// The 8x8 pattern of a hatch style: bit 7 of row[y] is x = 0; a set bit is
// drawn in the foreground (line) colour, a clear bit in the background.
std::array<uint8_t, 8> HatchPattern(HatchStyle style);

class Brush {
 public:
  virtual ~Brush() = default;
};
class SolidBrush final : public Brush {
 public:
  explicit SolidBrush(ARGB color) : color_(color) {}
  ARGB GetColor() const { return color_; }

 private:
  ARGB color_;
};
class HatchBrush final : public Brush {
 public:
  HatchBrush(HatchStyle style, ARGB foreColor, ARGB backColor) : style_(style), fore_(foreColor), back_(backColor) {}
  HatchStyle GetHatchStyle() const { return style_; }
  ARGB GetForegroundColor() const { return fore_; }
  ARGB GetBackgroundColor() const { return back_; }

 private:
  HatchStyle style_;
  ARGB fore_, back_;
};

class Pen {
 public:
  explicit Pen(ARGB color, float width = 1.0f) : color_(color), width_(width) {}
  ARGB GetColor() const { return color_; }
  float GetWidth() const { return width_; }
  void SetAlignment(PenAlignment a) { alignment_ = a; }
  PenAlignment GetAlignment() const { return alignment_; }

 private:
  ARGB color_;
  float width_;
  PenAlignment alignment_ = PenAlignmentCenter;
};

// A path as figures of straight and cubic segments, in float coordinates.
class GraphicsPath {
 public:
  enum class SegmentKind { MoveTo, LineTo, CurveTo, Close };
  struct Segment {
    SegmentKind kind;
    PointF p[3];  // LineTo/MoveTo use p[0]; CurveTo uses c1, c2, end
  };

  explicit GraphicsPath(FillMode mode = FillModeAlternate) : fillMode_(mode) {}
  void AddLine(PointF a, PointF b);
  void AddLines(const std::vector<PointF>& points);
  void AddRectangle(const RectF& r);
  void AddEllipse(const RectF& r);
  void AddPolygon(const std::vector<PointF>& points);
  void AddBezier(PointF p0, PointF c1, PointF c2, PointF p1);
  // Closed cardinal spline through `points` (tension 0.5 by default).
  void AddClosedCurve(const std::vector<PointF>& points, float tension = 0.5f);
  void StartFigure();
  void CloseFigure();
  void AddPath(const GraphicsPath& other);
  // Appends segments verbatim (glyph outlines from the text layer).
  void AddSegment(const Segment& s) { segments_.push_back(s); }
  const std::vector<Segment>& Segments() const { return segments_; }
  FillMode GetFillMode() const { return fillMode_; }
  void SetFillMode(FillMode m) { fillMode_ = m; }
  RectF GetBounds() const;

 private:
  std::vector<Segment> segments_;
  FillMode fillMode_;
  bool figureOpen_ = false;
};

// A region: an area built from paths and rectangles with set operations.
// Kept as a list of operations and rasterised to a coverage mask on use.
class Region {
 public:
  enum class CombineMode { Replace, Intersect, Union, Xor, Exclude, Complement };
  Region();  // infinite
  explicit Region(const RectF& rect);
  explicit Region(const GraphicsPath& path);
  void Xor(const RectF& rect);
  void Xor(const GraphicsPath& path);
  void Union(const RectF& rect);
  void Union(const GraphicsPath& path);
  void Intersect(const RectF& rect);
  void Intersect(const GraphicsPath& path);
  void Exclude(const RectF& rect);
  void Exclude(const GraphicsPath& path);
  // Replaces the region with `rect` minus the region.
  void Complement(const RectF& rect);
  struct Operation {
    CombineMode mode;
    bool isPath;
    RectF rect;
    GraphicsPath path;
  };
  bool IsInfinite() const { return infinite_; }
  const std::vector<Operation>& Operations() const { return ops_; }

 private:
  void Combine(CombineMode mode, const RectF* rect, const GraphicsPath* path);
  bool infinite_ = false;
  std::vector<Operation> ops_;
};

// 5x5 colour matrix, applied to (r, g, b, a, 1) rows scaled to 0..1:
// out[j] = sum_i in[i] * m[i][j]; row 4 holds the translations.
struct ColorMatrix {
  float m[5][5] = {};
  static ColorMatrix Identity();
};
enum ColorMatrixFlags : int { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };
enum ColorAdjustType : int { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };
struct ColorMap {
  ARGB oldColor;
  ARGB newColor;
};

// Per-pixel colour transforms applied when an image is drawn: remap table,
// colour matrix, gamma and threshold, in that order.
//
// Settings are kept per adjustment type; when anything is set for the bitmap
// type, only the bitmap settings apply (images are always bitmaps here),
// otherwise the default ones. Channel results round to nearest, so the
// identity matrix is exact and the inverting matrix gives 255 - c exactly.
class ImageAttributes {
 public:
  // ColorMatrixFlagsSkipGrays leaves pixels with red = green = blue alone;
  // ColorMatrixFlagsAltGray needs the overload with a grey matrix.
  Status SetColorMatrix(const ColorMatrix& matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                        ColorAdjustType type = ColorAdjustTypeDefault);
  // With ColorMatrixFlagsAltGray, grey pixels go through `grayMatrix` and the
  // others through `matrix`.
  Status SetColorMatrices(const ColorMatrix& matrix, const ColorMatrix& grayMatrix, ColorMatrixFlags flags,
                          ColorAdjustType type = ColorAdjustTypeDefault);
  // Colour channels become c^gamma (0..1 units); gamma must be positive.
  Status SetGamma(float gamma, ColorAdjustType type = ColorAdjustTypeDefault);
  // Colour channels above threshold * 255 become 255, the others 0.
  Status SetThreshold(float threshold, ColorAdjustType type = ColorAdjustTypeDefault);
  // Pixels equal to an old colour (all four channels) become its new colour.
  Status SetRemapTable(const std::vector<ColorMap>& map, ColorAdjustType type = ColorAdjustTypeDefault);
  void ClearColorMatrix() {
    for (Settings& s : settings_) s.matrix.reset(), s.grayMatrix.reset(), s.flags = ColorMatrixFlagsDefault;
  }

  // Transforms one non-premultiplied ARGB pixel.
  ARGB Apply(ARGB pixel) const;
  // Transforms a row of non-premultiplied BGRA bytes in place.
  void ApplyToRow(uint8_t* bgra, int width) const;
  bool IsIdentity() const;

 private:
  struct Settings {
    std::optional<ColorMatrix> matrix;
    std::optional<ColorMatrix> grayMatrix;
    ColorMatrixFlags flags = ColorMatrixFlagsDefault;
    std::optional<float> gamma;
    std::optional<float> threshold;
    std::vector<ColorMap> remap;
    bool Empty() const { return !matrix && !gamma && !threshold && remap.empty(); }
  };
  Settings* SettingsFor(ColorAdjustType type);
  const Settings& Effective() const { return settings_[1].Empty() ? settings_[0] : settings_[1]; }
  Settings settings_[2];  // ColorAdjustTypeDefault, ColorAdjustTypeBitmap
};

// A graphics object drawing on a bitmap. The bitmap is updated when the
// graphics object is flushed or destroyed.
class Graphics {
 public:
  // Refused (status OutOfMemory, like the platform it replaces) for the
  // formats a graphics object cannot draw on: undefined, indexed,
  // 16bppARGB1555 and 16bppGrayScale. Never null.
  static std::unique_ptr<Graphics> FromImage(Bitmap& target);
  // True when FromImage accepts this format.
  static bool CanDrawOn(PixelFormat format);
  // Images drawn rotated or sheared with a bicubic mode are computed by a
  // pass of our own (vector lanes where the processor has AVX2) to the bytes
  // Cairo makes of them. For comparing the three, process-wide:
  enum class TransformedImagePath { Own, OwnWithoutVectors, Cairo };
  static void SetTransformedImagePath(TransformedImagePath path);

  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  Status GetLastStatus() const { return status_; }

  void SetInterpolationMode(InterpolationMode m) { interpolation_ = m; }
  InterpolationMode GetInterpolationMode() const { return interpolation_; }
  void SetSmoothingMode(SmoothingMode m) { smoothing_ = m; }
  SmoothingMode GetSmoothingMode() const { return smoothing_; }
  void SetCompositingMode(CompositingMode m) { compositing_ = m; }

  // Prepend applies the new operation before the current transform (in the
  // figure's own coordinates), append after it. A result without an inverse
  // is refused (InvalidParameter) and the transform stays.
  Status TranslateTransform(float dx, float dy, MatrixOrder order = MatrixOrderPrepend);
  Status RotateTransform(float degrees, MatrixOrder order = MatrixOrderPrepend);
  Status ScaleTransform(float sx, float sy, MatrixOrder order = MatrixOrderPrepend);
  Status ResetTransform();
  // Current world transform as (m11, m12, m21, m22, dx, dy).
  std::array<float, 6> GetTransform() const { return transform_; }

  // Coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1); fills and
  // images cover areas, and centred pen lines run through pixel centres (a
  // one-pixel line along y = 5 is row 5). Inset pens stroke inside closed
  // figures. Hatch patterns stay on the device pixel grid. Regions are sets of
  // whole pixels.

  // Fills the whole bitmap with `color`, ignoring the transform.
  Status Clear(ARGB color);
  // Draws `src` (pixels of `image`, any format) into `dest`, through
  // `attributes` when given. Without rotation or shear, the high-quality and
  // bicubic modes scale with a Catmull-Rom filter (HighQualityBilinear with a
  // tent filter) and only the visible part is computed; 1:1 draws copy the
  // pixels exactly. Other draws are filtered by Cairo with the image edges
  // extended. `image` must not be this graphics object's own target.
  Status DrawImage(const Bitmap& image, const RectF& dest, const RectF& src,
                   const ImageAttributes* attributes = nullptr);
  // Draws the whole image with its top-left corner at (x, y), one image pixel
  // per unit (there are no physical units here).
  Status DrawImage(const Bitmap& image, float x, float y);
  Status FillRectangle(const Brush& brush, const RectF& rect);
  Status DrawRectangle(const Pen& pen, const RectF& rect);
  Status DrawLine(const Pen& pen, PointF a, PointF b);
  Status FillEllipse(const Brush& brush, const RectF& rect);
  Status DrawEllipse(const Pen& pen, const RectF& rect);
  Status FillPolygon(const Brush& brush, const std::vector<PointF>& points);
  Status FillPath(const Brush& brush, const GraphicsPath& path);
  Status DrawPath(const Pen& pen, const GraphicsPath& path);
  Status FillRegion(const Brush& brush, const Region& region);

  // Writes pending drawing back into the target bitmap.
  Status Flush();

  // For the text layer of the imaging platform: the native drawing context
  // (a cairo_t*, owned by this object), with the world transform, smoothing
  // and compositing mode applied. Null on a refused graphics object.
  void* NativeContext();

 private:
  Graphics() = default;
  // The Cairo context exists (a shadow made where the target needs one);
  // false, status OutOfMemory, when it cannot be had.
  bool Ready();
  void ApplyState();  // transform, smoothing and compositing onto the context
  Status Combine(const std::array<float, 6>& op, MatrixOrder order);
  Status DrawResampled(const Bitmap& image, const RectF& src, double x, double y, double width, double height,
                       const ImageAttributes* attributes);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Status status_ = Ok;
  InterpolationMode interpolation_ = InterpolationModeBilinear;
  SmoothingMode smoothing_ = SmoothingModeNone;
  CompositingMode compositing_ = CompositingModeSourceOver;
  std::array<float, 6> transform_{1, 0, 0, 1, 0, 0};
};

}  // namespace vellumark
