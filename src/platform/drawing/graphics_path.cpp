// Paths (figures of lines and cubic Béziers) and regions (operation lists
// rasterised to masks, since Cairo clips by intersection only).
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/drawing/cairo_handles.h"

namespace vellumark {

namespace {

using Kind = GraphicsPath::SegmentKind;

PointF Add(PointF a, PointF b) { return {a.X + b.X, a.Y + b.Y}; }
PointF Sub(PointF a, PointF b) { return {a.X - b.X, a.Y - b.Y}; }
PointF Scale(PointF a, float k) { return {a.X * k, a.Y * k}; }

// Far enough to cover any surface, small enough for Cairo's fixed point.
constexpr float kHuge = 4194304.0f;

}  // namespace

// ---- GraphicsPath ----------------------------------------------------------

void GraphicsPath::AddLine(PointF a, PointF b) { AddLines({a, b}); }

// Leaves the figure open, so the next AddLines or AddBezier joins on with a straight line unless
// StartFigure, CloseFigure or a closed shape comes between. An empty list returns before points[0]
// is read and leaves the open state as it was.
void GraphicsPath::AddLines(const std::vector<PointF>& points) {
  if (points.empty()) return;
  // Lines continue the open figure, joined to its last point.
  segments_.push_back({figureOpen_ ? SegmentKind::LineTo : SegmentKind::MoveTo, {points[0]}});
  figureOpen_ = true;
  for (size_t i = 1; i < points.size(); ++i) segments_.push_back({SegmentKind::LineTo, {points[i]}});
}

// In an open figure p0 is reached by a line, so consecutive curves that share an end point stay
// one figure; otherwise p0 starts a new one.
void GraphicsPath::AddBezier(PointF p0, PointF c1, PointF c2, PointF p1) {
  segments_.push_back({figureOpen_ ? SegmentKind::LineTo : SegmentKind::MoveTo, {p0}});
  figureOpen_ = true;
  segments_.push_back({SegmentKind::CurveTo, {c1, c2, p1}});
}

// Starts with its own MoveTo, so a figure still open is left unclosed and the polygon never joins
// it. With fewer than two points nothing changes, the open state included.
void GraphicsPath::AddPolygon(const std::vector<PointF>& points) {
  if (points.size() < 2) return;
  segments_.push_back({SegmentKind::MoveTo, {points[0]}});
  for (size_t i = 1; i < points.size(); ++i) segments_.push_back({SegmentKind::LineTo, {points[i]}});
  segments_.push_back({SegmentKind::Close, {}});
  figureOpen_ = false;
}

// A zero width or height adds nothing. Negative sizes pass; one negative side reverses the
// direction of the outline, which matters under the winding fill rule.
void GraphicsPath::AddRectangle(const RectF& r) {
  if (r.Width == 0 || r.Height == 0) return;
  AddPolygon({{r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}});
}

void GraphicsPath::AddEllipse(const RectF& r) {
  // Four quarter arcs, each a Bézier with the usual circle constant.
  constexpr float k = 0.5522847498f;
  // For a width of 100, rx is 50 and ox about 27.6, the distance of a control point from the end
  // of its arc. The arcs start at the rightmost point and pass through (cx, cy + ry) first, each
  // beginning where the last ended.
  const float rx = r.Width / 2, ry = r.Height / 2, cx = r.X + rx, cy = r.Y + ry;
  const float ox = rx * k, oy = ry * k;
  segments_.push_back({SegmentKind::MoveTo, {{cx + rx, cy}}});
  segments_.push_back({SegmentKind::CurveTo, {{cx + rx, cy + oy}, {cx + ox, cy + ry}, {cx, cy + ry}}});
  segments_.push_back({SegmentKind::CurveTo, {{cx - ox, cy + ry}, {cx - rx, cy + oy}, {cx - rx, cy}}});
  segments_.push_back({SegmentKind::CurveTo, {{cx - rx, cy - oy}, {cx - ox, cy - ry}, {cx, cy - ry}}});
  segments_.push_back({SegmentKind::CurveTo, {{cx + ox, cy - ry}, {cx + rx, cy - oy}, {cx + rx, cy}}});
  segments_.push_back({SegmentKind::Close, {}});
  figureOpen_ = false;
}

void GraphicsPath::AddClosedCurve(const std::vector<PointF>& points, float tension) {
  const size_t n = points.size();
  if (n < 2) return;
  // Cardinal spline: the tangent at p[i] is (p[i+1] - p[i-1]) * tension,
  // so the Bézier controls lie a third of it away; indices wrap around.
  const float k = tension / 3.0f;
  // Wrapping lets the last curve end at points[0]. The previous index is written i + n - 1 because
  // i - 1 would wrap below zero in size_t at i = 0.
  auto at = [&](size_t i) { return points[i % n]; };
  segments_.push_back({SegmentKind::MoveTo, {points[0]}});
  for (size_t i = 0; i < n; ++i) {
    // For the square (0,0), (10,0), (10,10), (0,10) at tension 0.5, k is 1/6. At i = 0 the
    // neighbours differ by (10,-10), so c1 is about (1.67,-1.67), and c2 is about (8.33,-1.67):
    // the side bulges outwards.
    const PointF c1 = Add(at(i), Scale(Sub(at(i + 1), at(i + n - 1)), k));
    const PointF c2 = Sub(at(i + 1), Scale(Sub(at(i + 2), at(i)), k));
    segments_.push_back({SegmentKind::CurveTo, {c1, c2, at(i + 1)}});
  }
  segments_.push_back({SegmentKind::Close, {}});
  figureOpen_ = false;
}

// Adds no segment; the next line or curve sees the cleared flag and begins with MoveTo.
void GraphicsPath::StartFigure() { figureOpen_ = false; }

void GraphicsPath::CloseFigure() {
  if (!figureOpen_) return;
  segments_.push_back({SegmentKind::Close, {}});
  figureOpen_ = false;
}

// Copies the segments as they are, without a joining line, and keeps this path's own fill mode.
// The figure counts as ended even if `other` ended open.
void GraphicsPath::AddPath(const GraphicsPath& other) {
  segments_.insert(segments_.end(), other.segments_.begin(), other.segments_.end());
  figureOpen_ = false;
}

// Curve control points are counted too, so the box can be larger than the curve itself, though it
// still contains it.
RectF GraphicsPath::GetBounds() const {
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Segment& s : segments_) {
    // Close carries no point; counting its zeroed p[0] would pull the origin into the bounds.
    const int count = s.kind == SegmentKind::CurveTo ? 3 : s.kind == SegmentKind::Close ? 0 : 1;
    for (int i = 0; i < count; ++i) {
      x0 = std::min(x0, s.p[i].X), y0 = std::min(y0, s.p[i].Y);
      x1 = std::max(x1, s.p[i].X), y1 = std::max(y1, s.p[i].Y);
    }
  }
  // The limits start inverted and stay so when no point was seen.
  if (x0 > x1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Adds to the context's current path under the matrix in force, so the caller must start a new
// path and set the transform first. The fill rule is also left to the caller.
void AppendPath(cairo_t* cr, const GraphicsPath& path) {
  for (const GraphicsPath::Segment& s : path.Segments()) {
    switch (s.kind) {
      case Kind::MoveTo:
        cairo_move_to(cr, s.p[0].X, s.p[0].Y);
        break;
      case Kind::LineTo:
        cairo_line_to(cr, s.p[0].X, s.p[0].Y);
        break;
      case Kind::CurveTo:
        cairo_curve_to(cr, s.p[0].X, s.p[0].Y, s.p[1].X, s.p[1].Y, s.p[2].X, s.p[2].Y);
        break;
      case Kind::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

// ---- Region ----------------------------------------------------------------

Region::Region() : infinite_(true) {}
Region::Region(const RectF& rect) { ops_.push_back({CombineMode::Replace, false, rect, GraphicsPath()}); }
Region::Region(const GraphicsPath& path) { ops_.push_back({CombineMode::Replace, true, RectF{}, path}); }

// Exactly one of `rect` and `path` is non-null. Operations are replayed in the order of the calls,
// so that order decides the result.
void Region::Combine(CombineMode mode, const RectF* rect, const GraphicsPath* path) {
  if (infinite_) {  // an infinite region becomes a very large rectangle to combine with
    // Seeding the list keeps infinite_ and a non-empty ops_ from occurring together. Excluding a
    // rectangle from an infinite region thus gives two operations: Replace with the huge
    // rectangle, then Exclude.
    ops_.push_back({CombineMode::Replace, false, RectF{-kHuge, -kHuge, 2 * kHuge, 2 * kHuge}, GraphicsPath()});
    infinite_ = false;
  }
  if (path != nullptr)
    ops_.push_back({mode, true, RectF{}, *path});
  else
    ops_.push_back({mode, false, *rect, GraphicsPath()});
}

void Region::Xor(const RectF& rect) { Combine(CombineMode::Xor, &rect, nullptr); }
void Region::Xor(const GraphicsPath& path) { Combine(CombineMode::Xor, nullptr, &path); }
void Region::Union(const RectF& rect) { Combine(CombineMode::Union, &rect, nullptr); }
void Region::Union(const GraphicsPath& path) { Combine(CombineMode::Union, nullptr, &path); }
void Region::Intersect(const RectF& rect) { Combine(CombineMode::Intersect, &rect, nullptr); }
void Region::Intersect(const GraphicsPath& path) { Combine(CombineMode::Intersect, nullptr, &path); }
void Region::Exclude(const RectF& rect) { Combine(CombineMode::Exclude, &rect, nullptr); }
void Region::Exclude(const GraphicsPath& path) { Combine(CombineMode::Exclude, nullptr, &path); }
void Region::Complement(const RectF& rect) { Combine(CombineMode::Complement, &rect, nullptr); }

// Replays the operations into an A8 mask of the given size, with `transform` taking region
// coordinates to mask pixels. Each shape is drawn on a scratch surface, then merged into the mask
// byte by byte. Returns null when either surface cannot be made.
CairoSurface RegionMask(const Region& region, int width, int height, const cairo_matrix_t& transform) {
  CairoSurface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  CairoSurface shape(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(shape.get()) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  CairoContext cr(cairo_create(shape.get()));
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);  // regions are sets of whole pixels
  cairo_surface_flush(mask.get());
  uint8_t* m = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  // Cairo hands out image surfaces cleared to zero, so any other region starts empty. An infinite
  // one has no operations, and this fill is its whole result.
  if (region.IsInfinite()) std::fill(m, m + static_cast<size_t>(stride) * height, 0xFF);

  for (const Region::Operation& op : region.Operations()) {
    // Wipes the previous operation's shape; OVER must come back before the fill, which would
    // otherwise erase instead of draw.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_identity_matrix(cr.get());
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_set_matrix(cr.get(), &transform);
    cairo_new_path(cr.get());
    if (op.isPath) {
      AppendPath(cr.get(), op.path);
      // The rule stays set on the context for later operations, which is harmless for rectangles:
      // both rules fill them alike.
      cairo_set_fill_rule(
          cr.get(), op.path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    } else {
      cairo_rectangle(cr.get(), op.rect.X, op.rect.Y, op.rect.Width, op.rect.Height);
    }
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
    // Drawing must be finished before the bytes are read directly. Both surfaces share format and
    // size, hence stride, so one index serves both, row padding included.
    cairo_surface_flush(shape.get());
    const uint8_t* s = cairo_image_surface_get_data(shape.get());
    // Whole-pixel masks hold 0 or 255 only, so bitwise operations combine them.
    for (size_t i = 0, n = static_cast<size_t>(stride) * height; i < n; ++i) {
      switch (op.mode) {
        case Region::CombineMode::Replace:
          m[i] = s[i];
          break;
        case Region::CombineMode::Intersect:
          m[i] &= s[i];
          break;
        case Region::CombineMode::Union:
          m[i] |= s[i];
          break;
        case Region::CombineMode::Xor:
          m[i] ^= s[i];
          break;
        case Region::CombineMode::Exclude:
          m[i] &= static_cast<uint8_t>(~s[i]);
          break;
        case Region::CombineMode::Complement:
          // Keeps what lies in the shape but not in the mask: m = 0, s = 255 gives 255, while m =
          // 255 gives 0.
          m[i] = static_cast<uint8_t>(~m[i] & s[i]);
          break;
      }
    }
  }
  // The bytes were written behind Cairo's back, so it must be told before the mask is used for
  // drawing.
  cairo_surface_mark_dirty(mask.get());
  return mask;
}

}  // namespace vellumark
