// The GDI device context on Cairo: mapping, DC stack, shapes, paths, clipping,
// raster operations and bitmaps.
#include "platform/metafile/gdi_canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/drawing/cairo_handles.h"
#include "platform/metafile/flood_fill.h"
#include "platform/metafile/text_encoding.h"

namespace vellumark::metafile {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Control-point distance of a quarter-ellipse Bézier.
constexpr double kKappa = 0.5522847498307936;

Pt Apply(const cairo_matrix_t& m, Pt p) {
  cairo_matrix_transform_point(&m, &p.x, &p.y);
  return p;
}

// The factor by which the matrix scales areas. DeviceScale and LogicalScale take its root to get
// one length scale, and the absolute value keeps that root real when the mapping mirrors.
double SquaredDet(const cairo_matrix_t& m) { return std::fabs(m.xx * m.yy - m.xy * m.yx); }

// Millimetres per logical unit of the metric mapping modes.
double MillimetresPerUnit(int mode) {
  switch (mode) {
    case MM_LOMETRIC:
      return 0.1;
    case MM_HIMETRIC:
      return 0.01;
    case MM_LOENGLISH:
      return 0.254;
    case MM_HIENGLISH:
      return 0.0254;
    case MM_TWIPS:
      return 25.4 / 1440.0;
    default:
      // Zero means the mode has no fixed unit; SetMapMode then leaves the extents as they are.
      return 0;
  }
}

void SetColor(cairo_t* cr, ColorRef c) { cairo_set_source_rgb(cr, RedOf(c), GreenOf(c), BlueOf(c)); }

// 8 x 8 hatch patterns, bit 7 = left, a set bit is drawn in the brush colour.
uint8_t HatchRow(int hatch, int y) {
  switch (hatch) {
    case 0:
      return y == 4 ? 0xFF : 0x00;  // HS_HORIZONTAL
    case 1:
      return 0x08;  // HS_VERTICAL
    case 2:
      // The single set pixel moves right as y grows: row 0 gives 0x80 (leftmost), row 7 gives 0x01
      // (rightmost). Case 3 runs the other way, and the default case sets both.
      return uint8_t(0x80 >> y);  // HS_FDIAGONAL
    case 3:
      return uint8_t(0x01 << y);  // HS_BDIAGONAL
    case 4:
      return y == 4 ? 0xFF : 0x08;  // HS_CROSS
    default:
      return uint8_t((0x80 >> y) | (0x01 << y));  // HS_DIAGCROSS
  }
}

// A ColorRef has red in its low byte while the ARGB32 pixel has it in bits 16 to 23, so the
// channels change places. Red 0x0000FF at alpha 128 becomes 0x80800000. No channel can exceed
// alpha, as premultiplied pixels require.
uint32_t Premultiplied(ColorRef c, uint8_t alpha = 255) {
  const uint32_t r = (c & 0xFF) * alpha / 255, g = ((c >> 8) & 0xFF) * alpha / 255,
                 b = ((c >> 16) & 0xFF) * alpha / 255;
  return uint32_t(alpha) << 24 | r << 16 | g << 8 | b;
}

// A Cairo surface over premultiplied pixels (not copied; `pixels` must outlive it).
cairo_surface_t* WrapPixels(const uint32_t* pixels, int width, int height) {
  // Rows must be packed without padding, since the stride is given as exactly four bytes per
  // pixel. The const_cast is there for Cairo's signature; the callers here use the surface as a
  // source to read from.
  return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)),
                                             CAIRO_FORMAT_ARGB32, width, height, width * 4);
}

// A point of a Gouraud-shaded triangle with its colour.
struct ShadedPoint {
  double x, y, red, green, blue;
};

// The part of a shaded triangle inside the box [x0, x1] x [y0, y1], as a
// convex polygon whose corners carry the colours of the triangle there
// (colour is affine over a triangle, so the cut is exact). A triangle
// reaching far outside the output is thus drawn as what it covers.
std::vector<ShadedPoint> CutToBox(std::vector<ShadedPoint> polygon, double x0, double y0, double x1, double y1) {
  // Cuts the polygon along one side of the box: corners inside are kept, and an edge that changes
  // sides adds its crossing point with the colour interpolated there. Running it for the four
  // sides in turn leaves at most seven corners of a triangle, or none when it lies wholly outside.
  const auto cut = [&](auto inside, auto crossing) {
    std::vector<ShadedPoint> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const ShadedPoint &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
      const bool inA = inside(a), inB = inside(b);
      if (inA) out.push_back(a);
      if (inA != inB) {
        // Asked for only when a and b lie on different sides, so their coordinates differ and the
        // divisions in the crossing functions below cannot be by zero.
        const double t = crossing(a, b);
        out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.red + (b.red - a.red) * t,
                       a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t});
      }
    }
    polygon = std::move(out);
  };
  cut([&](const ShadedPoint& p) { return p.x >= x0; },
      [&](const ShadedPoint& a, const ShadedPoint& b) { return (x0 - a.x) / (b.x - a.x); });
  cut([&](const ShadedPoint& p) { return p.x <= x1; },
      [&](const ShadedPoint& a, const ShadedPoint& b) { return (x1 - a.x) / (b.x - a.x); });
  cut([&](const ShadedPoint& p) { return p.y >= y0; },
      [&](const ShadedPoint& a, const ShadedPoint& b) { return (y0 - a.y) / (b.y - a.y); });
  cut([&](const ShadedPoint& p) { return p.y <= y1; },
      [&](const ShadedPoint& a, const ShadedPoint& b) { return (y1 - a.y) / (b.y - a.y); });
  return polygon;
}

}  // namespace

// ---- DevicePath ----

void DevicePath::LineTo(Pt p) {
  // A line needs a point to start from, so the first point of an empty path becomes a move
  // instead.
  if (ops_.empty())
    Add(Op::Move, p);
  else
    Add(Op::Line, p);
}

void DevicePath::CurveTo(Pt c1, Pt c2, Pt p) {
  // Without a current point the curve starts at its first control point, which is also what
  // cairo_curve_to does. The curve is one operation with three points, and Feed relies on that
  // count.
  if (ops_.empty()) Add(Op::Move, c1);
  ops_.push_back(Op::Curve);
  pts_.push_back(c1), pts_.push_back(c2), pts_.push_back(p);
}

void DevicePath::Close() {
  // Close is added with a dummy point because Feed steps over one point for it. An empty path or
  // one just closed is left alone, so repeated calls do not pile up.
  if (!ops_.empty() && ops_.back() != Op::Close) Add(Op::Close, Pt{});
}

void DevicePath::Append(const DevicePath& other) {
  // Both lists grow in the same order, so each operation still meets its own points when Feed
  // walks them together.
  ops_.insert(ops_.end(), other.ops_.begin(), other.ops_.end());
  pts_.insert(pts_.end(), other.pts_.begin(), other.pts_.end());
}

void DevicePath::Translate(double dx, double dy) {
  // This also shifts the dummy points of Close, which does no harm because Feed skips them without
  // reading them.
  for (Pt& p : pts_) p.x += dx, p.y += dy;
}

void DevicePath::Feed(cairo_t* cr) const {
  // Replaces whatever path the context held. The points are output coordinates but still pass
  // through the context's current matrix, which StrokeWith uses to shift a line by half a pixel.
  cairo_new_path(cr);
  // Index of the next unused point: Move, Line and Close use up one, Curve three. An operation
  // stored with another count would misplace everything after it.
  size_t k = 0;
  for (Op op : ops_) {
    switch (op) {
      case Op::Move:
        cairo_move_to(cr, pts_[k].x, pts_[k].y), ++k;
        break;
      case Op::Line:
        cairo_line_to(cr, pts_[k].x, pts_[k].y), ++k;
        break;
      case Op::Curve:
        cairo_curve_to(cr, pts_[k].x, pts_[k].y, pts_[k + 1].x, pts_[k + 1].y, pts_[k + 2].x, pts_[k + 2].y);
        k += 3;
        break;
      case Op::Close:
        cairo_close_path(cr), ++k;
        break;
    }
  }
}

// ---- GdiCanvas: mapping ----

GdiCanvas::GdiCanvas(cairo_t* cr, const cairo_matrix_t& deviceToOutput, Pt pxPerMm, DrawingWork& work)
    : cr_(cr), deviceToOutput_(deviceToOutput), pxPerMm_(pxPerMm), work_(work) {}

// Fills the context's path if the work budget allows it. cairo_fill consumes the path, and the
// refused branch drops it by hand, so in both cases nothing is left to leak into the next drawing.
// `extra` is added to the charge for costs beyond the filled area, such as reading a large source
// bitmap.
void GdiCanvas::FillCurrent(cairo_t* cr, double extra) {
  if (work_.ChargeFill(cr, extra))
    cairo_fill(cr);
  else
    cairo_new_path(cr);
}

// The counterpart for strokes. Line width, dashes, caps and joins have to be set on the context
// before this call, as cairo_stroke takes them from there.
void GdiCanvas::StrokeCurrent(cairo_t* cr) {
  if (work_.ChargeStroke(cr))
    cairo_stroke(cr);
  else
    cairo_new_path(cr);
}

void GdiCanvas::SetMapMode(int mode) {
  // A mode outside the known range leaves the mapping untouched.
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  const int previous = state_.mapMode;
  state_.mapMode = mode;
  if (mode == MM_TEXT) {
    state_.winExt = {1, 1}, state_.vpExt = {1, 1};
  } else if (const double mm = MillimetresPerUnit(mode); mm > 0) {
    state_.winExt = {1, 1};
    // The extents are set so that one logical unit covers its physical size. The minus makes y
    // grow upwards, as the metric modes define it. With 4 pixels per millimetre, MM_LOMETRIC gives
    // (0.4, -0.4), so 100 units are 40 pixels, or 10 mm.
    state_.vpExt = {pxPerMm_.x * mm, -pxPerMm_.y * mm};
  }
  // Entering a scalable mode keeps the extents of the previous mode.
  (void)previous;
}

cairo_matrix_t GdiCanvas::LogicalToOutput() const {
  const DcState& s = state_;
  // A zero window extent would divide by zero; that axis falls back to a scale of 1.
  double sx = s.winExt.x != 0 ? s.vpExt.x / s.winExt.x : 1;
  double sy = s.winExt.y != 0 ? s.vpExt.y / s.winExt.y : 1;
  if (s.mapMode == MM_ISOTROPIC) {
    // Both axes take the smaller magnitude but keep their own sign: scales of 2 and -3 become 2
    // and -2, so a flipped axis stays flipped.
    const double m = std::min(std::fabs(sx), std::fabs(sy));
    sx = std::copysign(m, sx), sy = std::copysign(m, sy);
  }
  // Device = (logical - window origin) * scale + viewport origin, with the constant part folded
  // into the translation. With window origin 100, scale 2 and viewport origin 10, logical 150
  // gives 150 * 2 + (10 - 200) = 110.
  cairo_matrix_t page{sx, 0, 0, sy, s.vpOrg.x - s.winOrg.x * sx, s.vpOrg.y - s.winOrg.y * sy};
  cairo_matrix_t worldPage, all;
  // cairo_matrix_multiply applies its first operand first, so a point passes through the world
  // transform, then the page mapping, then device to output. Swapping operands would apply the
  // translations at the wrong scale.
  cairo_matrix_multiply(&worldPage, &s.world, &page);
  cairo_matrix_multiply(&all, &worldPage, &deviceToOutput_);
  return all;
}

Pt GdiCanvas::ToOutput(Pt logical) const { return Apply(LogicalToOutput(), logical); }

cairo_rectangle_t GdiCanvas::DeviceRectToOutput(double l, double t, double r, double b) const {
  // Two opposite corners are enough as long as the device mapping neither rotates nor shears.
  // Minimum and absolute value keep width and height non-negative if it mirrors.
  const Pt a = Apply(deviceToOutput_, {l, t}), c = Apply(deviceToOutput_, {r, b});
  return {std::min(a.x, c.x), std::min(a.y, c.y), std::fabs(c.x - a.x), std::fabs(c.y - a.y)};
}

// The geometric mean of the two axis scales: 2 across and 8 down give 4. It is a single number for
// things without a direction, such as pen widths and pattern cells.
double GdiCanvas::DeviceScale() const { return std::sqrt(SquaredDet(deviceToOutput_)); }
double GdiCanvas::LogicalScale() const { return std::sqrt(SquaredDet(LogicalToOutput())); }

// ---- DC stack ----

void GdiCanvas::SaveDC() {
  // The depth limit bounds the memory a long run of saves can take; a save beyond it is ignored.
  if (saved_.size() < 4096) saved_.push_back(state_);
}

void GdiCanvas::RestoreDC(int which) {
  const int count = static_cast<int>(saved_.size());
  // Negative values count back from the latest save, positive ones count from 1 at the oldest.
  // With three saved states, -1 selects index 2 and 1 selects index 0.
  const int index = which < 0 ? count + which : which - 1;  // index of the state to restore
  if (which == 0 || index < 0 || index >= count) return;    // bad index: ignored like GDI
  state_ = saved_[static_cast<size_t>(index)];
  // The restored state leaves the stack along with the ones saved after it.
  saved_.resize(static_cast<size_t>(index));
  // The clip in the Cairo context is separate from state_, so it has to be rebuilt from the
  // restored list.
  ApplyClip();
}

// ---- Drawing helpers ----

bool GdiCanvas::SetBrushSource(const BrushSpec& brush) {
  // Prepares the operator and source for the current ROP2 mode and the brush. False means there is
  // nothing to paint with, and the caller must skip the drawing, because the context may still
  // hold an earlier source.
  const int rop2 = state_.rop2;
  if (brush.kind == BrushSpec::Kind::Null || rop2 == 11 /* R2_NOP */) return false;
  // Clears an operator left by an earlier drawing; the cases below replace it where the mode needs
  // another.
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  switch (rop2) {
    case 1:
      cairo_set_source_rgb(cr_, 0, 0, 0);
      return true;  // R2_BLACK
    case 16:
      cairo_set_source_rgb(cr_, 1, 1, 1);
      return true;  // R2_WHITE
    case 6:         // R2_NOT
      // Difference with white gives 1 - d for each channel, which inverts the destination: 0.25
      // becomes 0.75.
      cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
      cairo_set_source_rgb(cr_, 1, 1, 1);
      return true;
    case 7:
      // These modes change the operator alone; the brush's colour or pattern is still set as the
      // source below. Difference equals a bitwise XOR for channels that are fully on or off.
      cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
      break;  // R2_XORPEN
    case 9:
      cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY);
      break;  // R2_MASKPEN
    case 15:
      cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN);
      break;  // R2_MERGEPEN
    default:
      break;
  }
  if (brush.kind == BrushSpec::Kind::Solid) {
    SetColor(cr_, brush.color);
    return true;
  }
  // Hatches and patterns repeat every 8 (or pattern-size) device pixels.
  std::vector<uint32_t> cells;
  int w = 8, h = 8;
  // In the opaque background mode the gaps of a hatch are painted in the background colour;
  // otherwise they stay transparent.
  const bool opaque = state_.bkMode == 2;
  if (brush.kind == BrushSpec::Kind::Hatched) {
    cells.resize(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        cells[size_t(y * 8 + x)] = (HatchRow(brush.hatch, y) & (0x80 >> x)) ? Premultiplied(brush.color)
                                   : opaque                                 ? Premultiplied(state_.bkColor)
                                                                            : 0;
  } else if (brush.pattern && brush.pattern->width > 0) {
    const DibImage& p = *brush.pattern;
    w = p.width, h = p.height;
    cells = p.pixels;
    // A monochrome pattern that follows the DC takes its colours at drawing time: set bits the
    // background colour, clear bits the text colour. The size test keeps the loop from reading
    // past the end of bits.
    if (brush.usesDcColors && p.monochrome && p.bits.size() == cells.size())
      for (size_t i = 0; i < cells.size(); ++i) cells[i] = Premultiplied(p.bits[i] ? state_.bkColor : state_.textColor);
  } else {
    // A pattern brush without a usable bitmap falls back to its plain colour.
    SetColor(cr_, brush.color);
    return true;
  }
  // The cells are copied into a surface of its own rather than wrapped, because the context keeps
  // using the source after this function returns and the local vector is gone.
  CairoSurface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)};
  cairo_surface_flush(surface.get());
  unsigned char* dst = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  if (!dst) return false;
  // Copied row by row, since Cairo chooses the stride and it need not equal the pattern's width.
  for (int y = 0; y < h; ++y) std::copy_n(&cells[size_t(y * w)], w, reinterpret_cast<uint32_t*>(dst + y * stride));
  cairo_surface_mark_dirty(surface.get());
  CairoPattern pattern{cairo_pattern_create_for_surface(surface.get())};
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  // A pattern matrix maps from the context to the pattern, hence the inverse scale. At a device
  // scale of 2 each cell covers 2 x 2 output pixels, and nearest filtering keeps the cells' edges
  // sharp.
  cairo_matrix_init_scale(&m, 1 / DeviceScale(), 1 / DeviceScale());
  cairo_pattern_set_matrix(pattern.get(), &m);
  // The context takes its own reference to the pattern, so both handles can be released on return.
  cairo_set_source(cr_, pattern.get());
  return true;
}

void GdiCanvas::FillWith(const DevicePath& path, const BrushSpec& brush) {
  // An empty path is tested first, so the context's source and operator are not changed for
  // nothing.
  if (path.Empty() || !SetBrushSource(brush)) return;
  path.Feed(cr_);
  cairo_set_fill_rule(cr_, state_.polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  FillCurrent(cr_);
  ++drawCount_;
}

void GdiCanvas::StrokeWith(const DevicePath& path, const PenSpec& pen) {
  if (path.Empty() || pen.IsNull()) return;
  // The pen paints through a brush of its colour, so the ROP2 mode acts on lines just as it does
  // on fills.
  BrushSpec ink;
  ink.color = pen.color;
  if (!SetBrushSource(ink)) return;
  const double unit = pen.IsCosmetic() ? DeviceScale() : LogicalScale();
  // A cosmetic pen is one device unit wide whatever the mapping; other pens scale with the logical
  // units. Neither gets thinner than one output pixel: width 3 at scale 0.2 would be 0.6 and is
  // drawn as 1.
  const double width = std::max(pen.IsCosmetic() ? unit : pen.width * unit, 1.0);
  cairo_set_line_width(cr_, width);
  // The cap and join styles are separate bit fields of the pen style. Values other than those
  // tested, including zero, give round caps and joins.
  const uint32_t cap = pen.style & 0xF00, join = pen.style & 0xF000;
  cairo_set_line_cap(cr_, cap == 0x100   ? CAIRO_LINE_CAP_SQUARE
                          : cap == 0x200 ? CAIRO_LINE_CAP_BUTT
                                         : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, join == 0x1000   ? CAIRO_LINE_JOIN_BEVEL
                           : join == 0x2000 ? CAIRO_LINE_JOIN_MITER
                                            : CAIRO_LINE_JOIN_ROUND);
  cairo_set_miter_limit(cr_, std::max(1.0, state_.miterLimit));
  std::vector<double> dashes;
  // The standard dash patterns grow with the line: a geometric PS_DASH pen 2 pixels wide draws 12
  // pixels and skips 4. A cosmetic pen uses the device scale instead.
  const double d = pen.IsCosmetic() ? unit : width;  // dash unit
  switch (pen.style & 0xF) {
    case 1:
      dashes = {6 * d, 2 * d};
      break;  // PS_DASH
    case 2:
      dashes = {d, d};
      break;  // PS_DOT
    case 3:
      dashes = {6 * d, 2 * d, d, 2 * d};
      break;  // PS_DASHDOT
    case 4:
      dashes = {6 * d, 2 * d, d, 2 * d, d, 2 * d};
      break;  // PS_DASHDOTDOT
    case 7:   // PS_USERSTYLE
      // Cairo puts the context into an error state for a negative length or for dashes that are
      // all zero, and would then draw nothing more. The lower bound of 0.1 excludes both.
      for (double e : pen.dashes) dashes.push_back(std::max(e * (pen.IsCosmetic() ? DeviceScale() : unit), 0.1));
      break;
    case 8:
      dashes = {DeviceScale(), DeviceScale()};
      break;  // PS_ALTERNATE
    default:
      break;
  }
  // Bounds the cost of a user style with a very long list; the built-in styles have at most six
  // entries.
  if (dashes.size() > 64) dashes.resize(64);
  cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
  // GDI centres an odd-width line on the pixel right of and below its
  // coordinate; an even-width one on the coordinate itself (a 2-pixel line at
  // x covers pixels x-1 and x), so both land on whole pixels.
  const bool evenWidth = std::lround(width / DeviceScale()) % 2 == 0;
  // At device scale 1 a line of width 1 at x = 10 is centred on 10.5 and fills pixel column 10
  // exactly, rather than half of columns 9 and 10.
  const double offset = evenWidth ? 0.0 : 0.5 * DeviceScale();
  // cairo_save does not cover the path, so the shifted outline survives the restore, while the
  // matrix returns to what it was before the stroke is made.
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_translate(cr_, offset, offset);
  path.Feed(cr_);
  cairo_restore(cr_);
  StrokeCurrent(cr_);
  // The dash pattern is context state and would otherwise carry over to later strokes.
  cairo_set_dash(cr_, nullptr, 0, 0);
  ++drawCount_;
}

void GdiCanvas::Shape(DevicePath&& path, bool fill, bool stroke) {
  // While a path bracket is open, shapes are collected instead of drawn, and the fill and stroke
  // flags have no effect. FillPath, StrokePath and the like decide later what happens to them.
  if (inPath_) {
    bracket_.Append(path);
    return;
  }
  // Filled first, so that the outline lies on top of the interior's edge.
  if (fill) FillWith(path, state_.brush);
  if (stroke) StrokeWith(path, state_.pen);
}

void GdiCanvas::AddLogicalPolyline(DevicePath& path, const std::vector<Pt>& pts, bool closed) {
  // Points are mapped as they are added, so a later change of the mapping does not move a path
  // already collected.
  const cairo_matrix_t m = LogicalToOutput();
  for (size_t i = 0; i < pts.size(); ++i) {
    const Pt p = Apply(m, pts[i]);
    if (i == 0)
      path.MoveTo(p);
    else
      path.LineTo(p);
  }
  if (closed && !pts.empty()) path.Close();
}

// Appends the part of the ellipse inscribed in `box` from angle a0 to a1
// (radians, counter-clockwise in a y-up sense of the logical box), as
// Béziers of at most a quarter turn each.
void GdiCanvas::AddArc(DevicePath& path, const LogicalRect& box, double a0, double a1, bool connect) {
  // Turns past the first draw the same ellipse again (AngleArc sweeps any
  // angle a record gives): one full turn and the rest end at the same place.
  if (const double sweep = std::fabs(a1 - a0); sweep > 2 * kPi)
    a1 = a0 + std::copysign(2 * kPi + std::fmod(sweep, 2 * kPi), a1 - a0);
  // An infinite or undefined angle draws nothing; below it would make the step count meaningless.
  // An ordinary large sweep has been shortened by now: 5π becomes 2π + π, which is six quarter
  // turns.
  if (!std::isfinite(a1)) return;
  const cairo_matrix_t m = LogicalToOutput();
  const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  const double rx = std::fabs(box.right - box.left) / 2, ry = std::fabs(box.bottom - box.top) / 2;
  // Angle 0 is the right end of the box and π/2 the end with the smaller y; subtracting the sine
  // is what makes angles counter-clockwise where y grows downwards.
  auto at = [&](double a) { return Pt{cx + rx * std::cos(a), cy - ry * std::sin(a)}; };
  // The small deduction keeps rounding from adding a piece: a sweep a hair over π/2 still takes
  // one curve, and a full turn takes four.
  const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(a1 - a0) / (kPi / 2) - 1e-9)));
  const double step = (a1 - a0) / steps;
  // Length of the control arms relative to the radius, about 0.5523 for a quarter turn. It carries
  // the sign of the step, so the same formulas serve clockwise arcs.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const Pt start = Apply(m, at(a0));
  if (connect)
    path.LineTo(start);
  else
    path.MoveTo(start);
  for (int i = 0; i < steps; ++i) {
    const double s = a0 + i * step, e = s + step;
    const Pt p0 = at(s), p3 = at(e);
    // The control points lie on the tangents at the two ends. They are computed in logical space
    // and mapped afterwards; an affine map carries a Bézier over exactly, so rotated and sheared
    // ellipses come out right.
    const Pt c1{p0.x - k * rx * std::sin(s), p0.y - k * ry * std::cos(s)};
    const Pt c2{p3.x + k * rx * std::sin(e), p3.y + k * ry * std::cos(e)};
    path.CurveTo(Apply(m, c1), Apply(m, c2), Apply(m, p3));
  }
}

void GdiCanvas::AddEllipse(DevicePath& path, const LogicalRect& r) {
  AddArc(path, r, 0, 2 * kPi, false);
  // Closing joins the two ends, so a stroked ellipse has no line caps where it starts.
  path.Close();
}

// ---- Lines and shapes ----

void GdiCanvas::MoveTo(Pt p) {
  state_.current = p;
  if (inPath_) bracket_.MoveTo(ToOutput(p));
}

void GdiCanvas::LineTo(Pt p) {
  DevicePath path;
  // The line's start is read before state_.current moves on to p.
  if (!inPath_) path.MoveTo(ToOutput(state_.current));
  path.LineTo(ToOutput(p));
  state_.current = p;
  if (inPath_) {
    if (bracket_.Empty())
      bracket_.MoveTo(ToOutput(p));
    else
      bracket_.LineTo(ToOutput(p));
    return;
  }
  StrokeWith(path, state_.pen);
}

void GdiCanvas::Polyline(const std::vector<Pt>& pts) {
  if (pts.size() < 2) return;
  DevicePath path;
  AddLogicalPolyline(path, pts, false);
  Shape(std::move(path), false, true);
}

void GdiCanvas::PolylineTo(const std::vector<Pt>& pts) {
  if (pts.empty()) return;
  // The current position is taken as the first point before it is replaced by the last of the new
  // ones.
  std::vector<Pt> all{state_.current};
  all.insert(all.end(), pts.begin(), pts.end());
  state_.current = pts.back();
  if (inPath_) {
    for (const Pt& p : pts) bracket_.LineTo(ToOutput(p));
    return;
  }
  DevicePath path;
  AddLogicalPolyline(path, all, false);
  StrokeWith(path, state_.pen);
}

void GdiCanvas::Polygon(const std::vector<Pt>& pts) {
  if (pts.size() < 2) return;
  DevicePath path;
  AddLogicalPolyline(path, pts, true);
  Shape(std::move(path), true, true);
}

void GdiCanvas::PolyPolygon(const std::vector<std::vector<Pt>>& polys) {
  // The polygons share one path, so the fill rule works across them: under the alternate rule a
  // polygon inside another cuts a hole. Drawn one by one, the inner one would be painted over the
  // outer.
  DevicePath path;
  for (const auto& poly : polys)
    if (poly.size() >= 2) AddLogicalPolyline(path, poly, true);
  Shape(std::move(path), true, true);
}

void GdiCanvas::PolyPolyline(const std::vector<std::vector<Pt>>& lines) {
  DevicePath path;
  for (const auto& line : lines)
    if (line.size() >= 2) AddLogicalPolyline(path, line, false);
  Shape(std::move(path), false, true);
}

void GdiCanvas::PolyBezier(const std::vector<Pt>& pts) {
  // One start point and three points for each curve. Points left over at the end are ignored: six
  // points draw a single curve.
  if (pts.size() < 4) return;
  const cairo_matrix_t m = LogicalToOutput();
  DevicePath path;
  path.MoveTo(Apply(m, pts[0]));
  for (size_t i = 1; i + 2 < pts.size(); i += 3)
    path.CurveTo(Apply(m, pts[i]), Apply(m, pts[i + 1]), Apply(m, pts[i + 2]));
  Shape(std::move(path), false, true);
}

void GdiCanvas::PolyBezierTo(const std::vector<Pt>& pts) {
  if (pts.size() < 3) return;
  const cairo_matrix_t m = LogicalToOutput();
  DevicePath path;
  DevicePath& target = inPath_ ? bracket_ : path;
  // Outside a bracket, or at the start of one, the figure begins at the current position;
  // otherwise the curves continue the figure already under way.
  if (!inPath_ || bracket_.Empty()) target.MoveTo(Apply(m, state_.current));
  size_t i = 0;
  for (; i + 2 < pts.size(); i += 3) target.CurveTo(Apply(m, pts[i]), Apply(m, pts[i + 1]), Apply(m, pts[i + 2]));
  // The last point actually used, leaving out an incomplete group: with seven points the loop
  // stops at i = 6, so pts[5] becomes the current position. The size check at the top guarantees
  // at least one curve, hence i of at least 3.
  state_.current = pts[i - 1];
  if (!inPath_) StrokeWith(path, state_.pen);
}

void GdiCanvas::PolyDraw(const std::vector<Pt>& pts, const std::vector<uint8_t>& types) {
  const cairo_matrix_t m = LogicalToOutput();
  DevicePath path;
  DevicePath& target = inPath_ ? bracket_ : path;
  if (!inPath_ || bracket_.Empty()) target.MoveTo(Apply(m, state_.current));
  // Stops at the shorter of the two lists, so a missing type or point is not read.
  for (size_t i = 0; i < pts.size() && i < types.size(); ++i) {
    // Masks out the close flag in bit 0, which is tested separately after the point has been
    // added.
    const uint8_t t = types[i] & 0x6;
    if (t == 6)
      target.MoveTo(Apply(m, pts[i]));        // PT_MOVETO
    else if (t == 4 && i + 2 < pts.size()) {  // PT_BEZIERTO
      target.CurveTo(Apply(m, pts[i]), Apply(m, pts[i + 1]), Apply(m, pts[i + 2]));
      // Moves to the end point of the curve, so the close flag and the current position below come
      // from it and not from a control point.
      i += 2;
    } else
      target.LineTo(Apply(m, pts[i]));                             // PT_LINETO
    // The step over a curve's control points can pass the end of a shorter types list; the index
    // is then held at its last entry.
    if (types[std::min(i, types.size() - 1)] & 1) target.Close();  // PT_CLOSEFIGURE
    state_.current = pts[i];
  }
  if (!inPath_) StrokeWith(path, state_.pen);
}

void GdiCanvas::Rectangle(const LogicalRect& r) {
  Polygon({{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}});
}

void GdiCanvas::RoundRect(const LogicalRect& r, double cornerW, double cornerH) {
  // A radius is held to half the side, so opposite corners meet at most and do not overlap. With
  // the full side as corner size the straight edge between them vanishes.
  const double rx = std::min(std::fabs(cornerW) / 2, std::fabs(r.right - r.left) / 2);
  const double ry = std::min(std::fabs(cornerH) / 2, std::fabs(r.bottom - r.top) / 2);
  const double l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
  const double t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
  DevicePath path;
  auto corner = [&](double cx, double cy, double a0, bool connect) {
    AddArc(path, {cx - rx, cy - ry, cx + rx, cy + ry}, a0, a0 + kPi / 2, connect);
  };
  // The corners run counter-clockwise from the top right, each a quarter turn further. Connecting
  // an arc to the one before draws the straight edge between them, and closing the path draws the
  // last edge, on the right.
  corner(rr - rx, t + ry, 0, false);
  corner(l + rx, t + ry, kPi / 2, true);
  corner(l + rx, b - ry, kPi, true);
  corner(rr - rx, b - ry, 3 * kPi / 2, true);
  path.Close();
  Shape(std::move(path), true, true);
}

void GdiCanvas::Ellipse(const LogicalRect& r) {
  DevicePath path;
  AddEllipse(path, r);
  Shape(std::move(path), true, true);
}

void GdiCanvas::Arc(ArcKind kind, const LogicalRect& box, Pt start, Pt end) {
  const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  // A flat box would divide by zero in the angles below.
  const double rx = std::max(std::fabs(box.right - box.left) / 2, 1e-9);
  const double ry = std::max(std::fabs(box.bottom - box.top) / 2, 1e-9);
  // The start and end points only give directions from the centre and need not lie on the ellipse.
  // Dividing by the radii first turns the direction into the angle parameter that AddArc uses,
  // which differs from the plain geometric angle unless the box is square.
  double a0 = std::atan2((cy - start.y) / ry, (start.x - cx) / rx);
  double a1 = std::atan2((cy - end.y) / ry, (end.x - cx) / rx);
  // Arcs run counter-clockwise as seen on the device unless the direction
  // says otherwise; a mapping that flips y flips the sense of the angles.
  const cairo_matrix_t m = LogicalToOutput();
  const bool flipped = (m.xx * m.yy - m.xy * m.yx) < 0;
  // Two reversals cancel out: a clockwise arc under a mapping that flips one axis is drawn with
  // increasing angles again.
  const bool clockwise = state_.clockwise != flipped;
  // Moves the end angle by full turns until it lies beyond the start in the wanted direction.
  // Equal angles are moved a whole turn, so identical start and end points give the complete
  // ellipse.
  if (!clockwise) {
    while (a1 <= a0) a1 += 2 * kPi;
  } else {
    while (a1 >= a0) a1 -= 2 * kPi;
  }
  DevicePath path;
  // A pie starts at its centre: the connecting line into the arc is one radius, and closing the
  // path draws the other.
  if (kind == ArcKind::Pie) path.MoveTo(ToOutput({cx, cy}));
  if (kind == ArcKind::ArcTo) {
    DevicePath& target = inPath_ ? bracket_ : path;
    if (!inPath_ || bracket_.Empty()) target.MoveTo(ToOutput(state_.current));
    AddArc(target, box, a0, a1, true);
    // The current position ends up on the ellipse itself, not at the `end` point given, which may
    // lie elsewhere on the same ray.
    state_.current = {cx + rx * std::cos(a1), cy - ry * std::sin(a1)};
    if (!inPath_) StrokeWith(path, state_.pen);
    return;
  }
  AddArc(path, box, a0, a1, kind == ArcKind::Pie);
  const bool closed = kind == ArcKind::Chord || kind == ArcKind::Pie;
  if (closed) path.Close();
  Shape(std::move(path), closed, true);
}

void GdiCanvas::AngleArc(Pt center, double radius, double startDeg, double sweepDeg) {
  const double a0 = startDeg * kPi / 180, a1 = (startDeg + sweepDeg) * kPi / 180;
  const LogicalRect box{center.x - radius, center.y - radius, center.x + radius, center.y + radius};
  DevicePath path;
  DevicePath& target = inPath_ ? bracket_ : path;
  if (!inPath_ || bracket_.Empty()) target.MoveTo(ToOutput(state_.current));
  // Connecting the arc draws the straight line from the current position to where the arc begins.
  AddArc(target, box, a0, a1, true);
  state_.current = {center.x + radius * std::cos(a1), center.y - radius * std::sin(a1)};
  if (!inPath_) StrokeWith(path, state_.pen);
}

void GdiCanvas::SetPixel(Pt p, ColorRef color) {
  const Pt o = ToOutput(p);
  // A device pixel covers a square of the device scale, but at least one output pixel; at scale 3
  // it is a 3 x 3 block. Rounding the corner down puts it on the pixel grid.
  const double s = std::max(DeviceScale(), 1.0);
  SetColor(cr_, color);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, std::floor(o.x), std::floor(o.y), s, s);
  FillCurrent(cr_);
  ++drawCount_;
}

void GdiCanvas::FloodFill(Pt p, ColorRef color, bool surface) {
  if (InPath()) return;
  cairo_surface_t* target = cairo_get_target(cr_);
  const int w = OutputWidth(), h = OutputHeight();
  const Pt o = ToOutput(p);
  // The fill reads every pixel it may reach, and keeps a byte for each.
  constexpr double kLargest = double(1 << 28);
  // The sum is finite only if both coordinates are, so one test covers both. The charge comes
  // last, so a fill refused for another reason uses no budget.
  if (!std::isfinite(o.x + o.y) || double(w) * h > kLargest || !work_.ChargePixels(double(w) * h)) return;
  // Cairo may hold back drawing; the flush brings it into the pixel memory before that memory is
  // read.
  cairo_surface_flush(target);
  const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
  // Cairo returns no data for a target that is not an image surface, and there is then nothing to
  // examine.
  if (!pixels) return;
  // Cairo counts the stride in bytes, FloodFillArea in four-byte pixels.
  std::vector<uint8_t> area = FloodFillArea(pixels, w, h, cairo_image_surface_get_stride(target) / 4,
                                            int(std::floor(o.x)), int(std::floor(o.y)), color, surface);
  if (area.empty()) return;
  CairoSurface mask{cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)};
  cairo_surface_flush(mask.get());
  unsigned char* bytes = cairo_image_surface_get_data(mask.get());
  if (!bytes) return;
  const int stride = cairo_image_surface_get_stride(mask.get());
  // The area is packed at w bytes per row, while Cairo may pad the rows of its mask, so each row
  // is copied to its own offset.
  for (int y = 0; y < h; ++y) std::copy_n(&area[size_t(y) * size_t(w)], w, bytes + size_t(y) * size_t(stride));
  cairo_surface_mark_dirty(mask.get());
  cairo_save(cr_);
  // The brush is painted through the mask, so patterns, hatches and the ROP2 mode apply as in
  // other fills, and the current clip still holds. The save and restore around it put back the
  // source and operator.
  if (SetBrushSource(state_.brush)) cairo_mask_surface(cr_, mask.get(), 0, 0);
  cairo_restore(cr_);
  ++drawCount_;
}

// ---- Paths ----

void GdiCanvas::BeginPath() {
  inPath_ = true;
  // Starting a bracket drops what an unfinished one had collected, but keeps the last finished
  // path in path_.
  bracket_.Clear();
}

void GdiCanvas::EndPath() {
  // Without an open bracket the finished path stays as it is, rather than being replaced by an
  // empty one.
  if (!inPath_) return;
  inPath_ = false;
  path_ = std::move(bracket_);
  bracket_.Clear();
}

void GdiCanvas::AbortPath() {
  inPath_ = false;
  bracket_.Clear();
  path_.Clear();
}

void GdiCanvas::CloseFigure() {
  if (inPath_) bracket_.Close();
}

void GdiCanvas::FillPath() {
  // A bracket still open is ended first, so its figures become the path to draw. Drawing uses the
  // path up: a second call without a new bracket finds it empty.
  if (inPath_) EndPath();
  FillWith(path_, state_.brush);
  path_.Clear();
}

void GdiCanvas::StrokePath() {
  if (inPath_) EndPath();
  StrokeWith(path_, state_.pen);
  path_.Clear();
}

void GdiCanvas::StrokeAndFillPath() {
  if (inPath_) EndPath();
  // The interior goes first so the stroke covers its edge; the path is cleared only after both
  // have used it.
  FillWith(path_, state_.brush);
  StrokeWith(path_, state_.pen);
  path_.Clear();
}

void GdiCanvas::SelectClipPath(int mode) {
  if (inPath_) EndPath();
  // The fill rule is stored with the clip step, so a later change of the polygon fill mode does
  // not alter a clip already selected.
  const cairo_fill_rule_t rule = state_.polyFillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
  if (mode == 5 /* RGN_COPY */) state_.clip.clear();
  if (mode == 2 /* RGN_OR */ && state_.clip.empty()) {
    path_.Clear();
    return;  // the union with an unclipped area is everything
  }
  if (mode == 2) state_.clip.clear();  // approximated by the path alone
  state_.clip.push_back({path_, rule, mode == 4 /* RGN_DIFF */});
  path_.Clear();
  ApplyClip();
}

// ---- Clipping ----

void GdiCanvas::ApplyClip() {
  // A Cairo clip can only be narrowed, so a change means starting from no clip and intersecting
  // all the steps again. This drops any clip set directly on the context, which DrawDib and
  // TextOut rely on to remove their temporary ones.
  cairo_reset_clip(cr_);
  for (const ClipStep& step : state_.clip) {
    step.path.Feed(cr_);
    if (step.exclude) {
      // Keep everything but the path: the path as a hole in a huge rectangle.
      cairo_new_sub_path(cr_);
      // Under the even-odd rule a point inside both the path and this rectangle counts twice and
      // is left out, while the rest of the rectangle counts once and is kept.
      cairo_rectangle(cr_, -1e7, -1e7, 2e7, 2e7);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    } else {
      cairo_set_fill_rule(cr_, step.rule);
    }
    cairo_clip(cr_);
  }
  // Clears a path the context may still hold, so the next drawing starts without one.
  cairo_new_path(cr_);
}

void GdiCanvas::IntersectClipRect(const LogicalRect& r) {
  DevicePath path;
  AddLogicalPolyline(path, {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}, true);
  // The step holds output coordinates, so changing the mapping afterwards leaves the clip where it
  // is.
  state_.clip.push_back({std::move(path), CAIRO_FILL_RULE_WINDING, false});
  ApplyClip();
}

void GdiCanvas::ExcludeClipRect(const LogicalRect& r) {
  DevicePath path;
  AddLogicalPolyline(path, {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}, true);
  state_.clip.push_back({std::move(path), CAIRO_FILL_RULE_WINDING, true});
  ApplyClip();
}

void GdiCanvas::SelectClipRegion(const RegionSpec* region, int mode) {
  // Copying a missing or empty region removes the clip altogether; with the other modes a missing
  // region changes nothing.
  if (mode == 5 && (!region || region->rects.empty())) {
    state_.clip.clear();
    ApplyClip();
    return;
  }
  if (!region) return;
  // The region's rectangles go in without any mapping, so they must already be in output
  // coordinates.
  DevicePath path;
  for (const cairo_rectangle_t& r : region->rects) {
    path.MoveTo({r.x, r.y});
    path.LineTo({r.x + r.width, r.y});
    path.LineTo({r.x + r.width, r.y + r.height});
    path.LineTo({r.x, r.y + r.height});
    path.Close();
  }
  switch (mode) {
    case 5:
      // Replacing is done as clearing the list and then intersecting with the region, which is the
      // next case.
      state_.clip.clear();
      [[fallthrough]];
    case 1:
      state_.clip.push_back({std::move(path), CAIRO_FILL_RULE_WINDING, false});
      break;  // RGN_AND
    case 3:   // RGN_XOR
    case 4:
      state_.clip.push_back({std::move(path), CAIRO_FILL_RULE_WINDING, true});
      break;  // RGN_DIFF
    case 2:   // RGN_OR
      // An empty list means unclipped, and a union with everything is still everything.
      if (state_.clip.empty()) return;
      state_.clip.clear();
      state_.clip.push_back({std::move(path), CAIRO_FILL_RULE_WINDING, false});
      break;
    default:
      return;
  }
  ApplyClip();
}

void GdiCanvas::OffsetClip(double dxLogical, double dyLogical) {
  const cairo_matrix_t m = LogicalToOutput();
  double dx = dxLogical, dy = dyLogical;
  // Maps the offset as a distance, without the translation, because the steps are stored in output
  // coordinates and only have to move, not change origin.
  cairo_matrix_transform_distance(&m, &dx, &dy);
  for (ClipStep& step : state_.clip) step.path.Translate(dx, dy);
  ApplyClip();
}

// ---- Regions and bitmaps ----

void GdiCanvas::FillRegion(const RegionSpec& region, const BrushSpec& brush) {
  if (!SetBrushSource(brush)) return;
  cairo_new_path(cr_);
  for (const cairo_rectangle_t& r : region.rects) cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
  // Winding fills the area where rectangles overlap; even-odd would leave holes there.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  FillCurrent(cr_);
  ++drawCount_;
}

void GdiCanvas::FrameRegion(const RegionSpec& region, const BrushSpec& brush, double w, double h) {
  if (!SetBrushSource(brush)) return;
  // The frame is at least one output pixel thick in both directions, however small the scale.
  const double fw = std::max(1.0, w * DeviceScale()), fh = std::max(1.0, h * DeviceScale());
  cairo_new_path(cr_);
  for (const cairo_rectangle_t& r : region.rects) {
    cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    // The negative width traces the inner rectangle against the outer one, so under the winding
    // rule the two cancel and leave a hole. A 10 x 10 rectangle with a frame of 1 gets an 8 x 8
    // hole. One too small to have an inside is filled completely.
    if (r.width > 2 * fw && r.height > 2 * fh)
      cairo_rectangle(cr_, r.x + r.width - fw, r.y + fh, -(r.width - 2 * fw), r.height - 2 * fh);
  }
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  FillCurrent(cr_);
  ++drawCount_;
}

void GdiCanvas::PatBlt(const LogicalRect& r, uint32_t rop) {
  DevicePath path;
  AddLogicalPolyline(path, {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}, true);
  // Works on a copy, so the fixed colours of some operations do not replace the brush selected in
  // the DC.
  BrushSpec brush = state_.brush;
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  switch (rop) {
    case 0x00000042:
      brush = BrushSpec::Solid(0x000000);
      break;  // BLACKNESS
    case 0x00FF0062:
      brush = BrushSpec::Solid(0xFFFFFF);
      break;          // WHITENESS
    case 0x00550009:  // DSTINVERT
      brush = BrushSpec::Solid(0xFFFFFF);
      op = CAIRO_OPERATOR_DIFFERENCE;
      break;
    case 0x005A0049:
      op = CAIRO_OPERATOR_DIFFERENCE;
      break;  // PATINVERT
    case 0x00AA0029:
      // Leaves before the ROP2 mode is changed below, so there is nothing to put back.
      return;  // destination unchanged
    default:
      break;  // PATCOPY and the rest
  }
  const int rop2 = state_.rop2;
  // The raster operation alone decides how the brush is mixed in, so ROP2 is set to plain copying
  // meanwhile and put back afterwards.
  state_.rop2 = 13;
  if (SetBrushSource(brush)) {
    // Has to follow SetBrushSource, which sets an operator of its own.
    cairo_set_operator(cr_, op);
    path.Feed(cr_);
    FillCurrent(cr_);
    ++drawCount_;
  }
  state_.rop2 = rop2;
}

void GdiCanvas::DrawDib(const LogicalRect& dest, const DibImage& image, double sx, double sy, double sw, double sh,
                        uint32_t rop) {
  // Zero source sizes would divide by zero below. Negative ones are let through and mirror the
  // bitmap.
  if (image.width <= 0 || image.height <= 0 || sw == 0 || sh == 0) return;
  // Source pixel space -> logical destination -> output.
  cairo_matrix_t srcToLogical{(dest.right - dest.left) / sw, 0, 0, (dest.bottom - dest.top) / sh, 0, 0};
  // Places source point (sx, sy) on the destination's first corner. For a destination from 100 to
  // 300, sw = 50 and sx = 10, the scale is 4 and the offset 60, so source 10 lands on 100 and
  // source 60 on 300.
  srcToLogical.x0 = dest.left - sx * srcToLogical.xx;
  srcToLogical.y0 = dest.top - sy * srcToLogical.yy;
  const cairo_matrix_t logicalToOutput = LogicalToOutput();
  cairo_matrix_t srcToOutput;
  cairo_matrix_multiply(&srcToOutput, &srcToLogical, &logicalToOutput);

  DevicePath area;
  AddLogicalPolyline(
      area, {{dest.left, dest.top}, {dest.right, dest.top}, {dest.right, dest.bottom}, {dest.left, dest.bottom}}, true);
  // Raster operations that mix the bitmap with the brush: the bitmap's
  // light pixels select one side, its dark pixels the other.
  const bool brushWhereSet = rop == 0x00E20746, brushWhereClear = rop == 0x00B8074A;
  std::vector<uint32_t> pixels;
  const uint32_t* source = image.pixels.data();
  if (rop == 0x00330008 || brushWhereSet || brushWhereClear) {  // NOTSRCCOPY or a mask
    // The pixels are changed in a copy, as the caller's image is const. The vector is declared
    // before the surface that wraps it and so outlives it.
    pixels = image.pixels;
    for (uint32_t& p : pixels) {
      // Brightness from 0 to 255 with weights for red, green and blue that add up to 100. For the
      // brush operations, a pixel on the selected side of 127 becomes opaque and the others
      // transparent, which makes the bitmap a mask.
      const uint32_t lum = ((p >> 16 & 0xFF) * 30 + (p >> 8 & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
      if (rop == 0x00330008)
        p = (p & 0xFF000000) | (~p & 0x00FFFFFF);
      else
        p = ((lum > 127) == brushWhereSet) ? 0xFF000000 : 0;
    }
    source = pixels.data();
  }
  CairoSurface surface{WrapPixels(source, image.width, image.height)};
  CairoPattern pattern{cairo_pattern_create_for_surface(surface.get())};
  cairo_matrix_t inverse = srcToOutput;
  // A destination collapsed to a line or point has no inverse, and nothing is drawn.
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  cairo_pattern_set_matrix(pattern.get(), &inverse);
  // Repeating the edge pixels outwards keeps filtering from mixing in transparency along the
  // border of the bitmap.
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  // GDI stretches by repeating pixels; only reductions are smoothed here.
  const bool enlarging =
      std::hypot(srcToOutput.xx, srcToOutput.yx) >= 1 - 1e-6 && std::hypot(srcToOutput.xy, srcToOutput.yy) >= 1 - 1e-6;
  cairo_pattern_set_filter(pattern.get(), enlarging ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);

  if (brushWhereSet || brushWhereClear) {
    if (!SetBrushSource(state_.brush)) return;
    area.Feed(cr_);
    // Charged by hand, because the drawing is done with cairo_mask and does not go through
    // FillCurrent. The area's path must still be on the context here, as it becomes the clip just
    // below.
    if (!work_.ChargeFill(cr_, enlarging ? 0 : std::fabs(sw * sh))) {
      cairo_new_path(cr_);
      return;
    }
    // cairo_mask covers the whole clip, and the padded pattern has no end, so the destination area
    // has to bound it. ApplyClip then restores the DC's own clip.
    cairo_clip(cr_);
    cairo_mask(cr_, pattern.get());
    ApplyClip();
    ++drawCount_;
    return;
  }
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  switch (rop) {
    case 0x008800C6:
      op = CAIRO_OPERATOR_MULTIPLY;
      break;  // SRCAND
    case 0x00EE0086:
      op = CAIRO_OPERATOR_LIGHTEN;
      break;  // SRCPAINT
    case 0x00660046:
      op = CAIRO_OPERATOR_DIFFERENCE;
      break;  // SRCINVERT
    case 0x00AA0029:
      return;         // destination unchanged
    case 0x00F00021:  // PATCOPY and friends: no bitmap involved
    case 0x00000042:
    case 0x00FF0062:
    case 0x00550009:
    case 0x005A0049:
      // These operations ignore the source, so the destination rectangle is handed to the
      // brush-only drawing.
      PatBlt(dest, rop);
      return;
    default:
      break;
  }
  cairo_set_operator(cr_, op);
  cairo_set_source(cr_, pattern.get());
  area.Feed(cr_);
  FillCurrent(cr_, enlarging ? 0 : std::fabs(sw * sh));  // a reduction reads every source pixel
  // The context must not keep the pattern: its surface wraps pixels that die
  // with the record, and a recording surface copies them when it is let go.
  cairo_set_source_rgb(cr_, 0, 0, 0);
  ++drawCount_;
}

void GdiCanvas::DrawImageMatrix(const DibImage& image, const cairo_matrix_t& imageToOutput, double sx, double sy,
                                double sw, double sh, const ClipArea* clip) {
  // Unlike in DrawDib, negative source sizes are refused here; mirroring has to come from the
  // matrix.
  if (image.width <= 0 || image.height <= 0 || sw <= 0 || sh <= 0) return;
  CairoSurface surface{WrapPixels(image.pixels.data(), image.width, image.height)};
  CairoPattern pattern{cairo_pattern_create_for_surface(surface.get())};
  cairo_matrix_t inverse = imageToOutput;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  cairo_pattern_set_matrix(pattern.get(), &inverse);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  const cairo_matrix_t& m = imageToOutput;
  // Mirrored images count as one to one as well, since the absolute scales are compared. Their
  // pixels need no smoothing; any other scale, or a rotation, gets it.
  const bool oneToOne =
      std::fabs(std::fabs(m.xx) - 1) < 1e-6 && std::fabs(std::fabs(m.yy) - 1) < 1e-6 && m.xy == 0 && m.yx == 0;
  cairo_pattern_set_filter(pattern.get(), oneToOne ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  DevicePath area;
  // The four corners are mapped one by one, so a rotated or sheared image is filled as the
  // parallelogram it becomes.
  area.MoveTo(Apply(m, {sx, sy}));
  area.LineTo(Apply(m, {sx + sw, sy}));
  area.LineTo(Apply(m, {sx + sw, sy + sh}));
  area.LineTo(Apply(m, {sx, sy + sh}));
  area.Close();
  // WithinClip saves and restores the context, which also lets go of the pattern before the
  // image's pixels can disappear.
  WithinClip(clip, [&] {
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr_, pattern.get());
    area.Feed(cr_);
    // A determinant below 1 means the image covers fewer output pixels than it has source pixels,
    // so reading the source is the larger cost.
    const bool reducing = std::fabs(m.xx * m.yy - m.xy * m.yx) < 1;
    FillCurrent(cr_, reducing ? sw * sh : 0);  // a reduction reads every source pixel
  });
  ++drawCount_;
}

void GdiCanvas::DrawDibParallelogram(const Pt (&corners)[3], const DibImage& image, double sx, double sy, double sw,
                                     double sh) {
  if (sw == 0 || sh == 0) return;
  const Pt &p0 = corners[0], &p1 = corners[1], &p2 = corners[2];
  // The first corner is where the source's origin corner goes, the second ends its top edge and
  // the third its left edge. The edge vectors divided by the source size are the steps for one
  // source pixel across and one down.
  cairo_matrix_t srcToLogical{(p1.x - p0.x) / sw, (p1.y - p0.y) / sw, (p2.x - p0.x) / sh, (p2.y - p0.y) / sh, 0, 0};
  // Shifts the origin so that (sx, sy), not (0, 0), falls on the first corner.
  srcToLogical.x0 = p0.x - sx * srcToLogical.xx - sy * srcToLogical.xy;
  srcToLogical.y0 = p0.y - sx * srcToLogical.yx - sy * srcToLogical.yy;
  const cairo_matrix_t logicalToOutput = LogicalToOutput();
  cairo_matrix_t srcToOutput;
  cairo_matrix_multiply(&srcToOutput, &srcToLogical, &logicalToOutput);
  DrawImageMatrix(image, srcToOutput, sx, sy, sw, sh);
}

void GdiCanvas::GradientFill(const std::vector<GradientVertex>& vertices, const std::vector<uint32_t>& indices,
                             int mode) {
  // Triangles use three indices each, rectangles two opposite corners. An incomplete group at the
  // end is not drawn.
  const size_t group = mode == 2 ? 3 : 2;
  const cairo_matrix_t m = LogicalToOutput();
  const auto at = [&](uint32_t i) { return Apply(m, vertices[i].at); };
  for (size_t g = 0; g + group <= indices.size(); g += group) {
    // A group with an index beyond the vertices is skipped, and the remaining groups are still
    // drawn.
    if (std::any_of(&indices[g], &indices[g] + group, [&](uint32_t i) { return i >= vertices.size(); })) continue;
    CairoPattern pattern{nullptr};
    DevicePath area;
    if (mode == 2) {
      // Mesh patches cost their size in device space, clipped or not: only
      // the part on the output is made (a fan of triangles).
      std::vector<ShadedPoint> triangle;
      for (size_t k = 0; k < 3; ++k) {
        const GradientVertex& v = vertices[indices[g + k]];
        const Pt p = at(indices[g + k]);
        triangle.push_back({p.x, p.y, v.red, v.green, v.blue});
      }
      // The box is two pixels larger than the output on each side, so the edges made by the cut
      // stay out of sight.
      const std::vector<ShadedPoint> part = CutToBox(triangle, -2, -2, OutputWidth() + 2.0, OutputHeight() + 2.0);
      if (part.size() < 3 || std::any_of(part.begin(), part.end(), [](const ShadedPoint& p) {
            return !std::isfinite(p.x + p.y + p.red + p.green + p.blue);
          }))
        continue;
      pattern.reset(cairo_pattern_create_mesh());
      // A convex polygon splits into triangles that share its first corner: five corners give (0,
      // 1, 2), (0, 2, 3) and (0, 3, 4). Each becomes a patch with three sides, which Cairo closes
      // by itself.
      for (size_t k = 1; k + 1 < part.size(); ++k) {
        cairo_mesh_pattern_begin_patch(pattern.get());
        const ShadedPoint* corners[] = {&part[0], &part[k], &part[k + 1]};
        for (unsigned c = 0; c < 3; ++c) {
          c == 0 ? cairo_mesh_pattern_move_to(pattern.get(), corners[c]->x, corners[c]->y)
                 : cairo_mesh_pattern_line_to(pattern.get(), corners[c]->x, corners[c]->y);
          cairo_mesh_pattern_set_corner_color_rgb(pattern.get(), c, corners[c]->red, corners[c]->green,
                                                  corners[c]->blue);
        }
        cairo_mesh_pattern_end_patch(pattern.get());
      }
      // The fill covers just the cut polygon, the same area as the patches.
      for (const ShadedPoint& p : part) area.LineTo({p.x, p.y});
      area.Close();
    } else {
      const GradientVertex &a = vertices[indices[g]], &b = vertices[indices[g + 1]];
      const bool horizontal = mode == 0;
      // The gradient line changes one coordinate and holds the other, so the colour varies along a
      // single axis of the rectangle. It is mapped to output like the rectangle, so both turn or
      // flip together.
      const Pt from = Apply(m, a.at), to = Apply(m, horizontal ? Pt{b.at.x, a.at.y} : Pt{a.at.x, b.at.y});
      pattern.reset(cairo_pattern_create_linear(from.x, from.y, to.x, to.y));
      cairo_pattern_add_color_stop_rgb(pattern.get(), 0, a.red, a.green, a.blue);
      cairo_pattern_add_color_stop_rgb(pattern.get(), 1, b.red, b.green, b.blue);
      AddLogicalPolyline(area, {a.at, {b.at.x, a.at.y}, b.at, {a.at.x, b.at.y}}, true);
    }
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr_, pattern.get());
    area.Feed(cr_);
    FillCurrent(cr_);
    ++drawCount_;
  }
}

void GdiCanvas::WithinClip(const ClipArea* clip, const std::function<void()>& draw) {
  // Saved before the clip is added, so that the restore removes the clip again together with
  // whatever `draw` sets on the context.
  cairo_save(cr_);
  if (clip) clip->ClipTo(cr_);
  cairo_surface_t* mask = clip ? clip->Mask() : nullptr;
  // Through a mask the drawing goes to a group the size of the mask's box.
  if (mask && !work_.ChargePixels(clip->MaskBoxPixels())) return cairo_restore(cr_);
  // The drawing is collected in a layer of its own and painted through the mask once as a whole.
  // Masking its parts separately would let overlapping parts show through along soft edges.
  if (mask) cairo_push_group(cr_);
  draw();
  if (mask) {
    cairo_pop_group_to_source(cr_);
    // The mask's position is in output pixels, whatever matrix the context had.
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_mask_surface(cr_, mask, clip->MaskX(), clip->MaskY());
  }
  cairo_restore(cr_);
}

void GdiCanvas::DrawWith(const cairo_matrix_t& toOutput, const ClipArea* clip,
                         const std::function<void(cairo_t*)>& draw) {
  // Inverting is done on a copy just as a test: setting a matrix without an inverse puts the
  // context into an error state, after which Cairo ignores further drawing.
  cairo_matrix_t check = toOutput;
  if (!std::isfinite(toOutput.xx + toOutput.yx + toOutput.xy + toOutput.yy + toOutput.x0 + toOutput.y0) ||
      cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS)
    return;
  WithinClip(clip, [&] {
    // The path is not covered by cairo_save, so it is cleared before and after, to keep outside
    // paths out of `draw` and its leftovers out of later drawing.
    cairo_new_path(cr_);
    cairo_set_matrix(cr_, &toOutput);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    draw(cr_);
    cairo_new_path(cr_);
  });
  ++drawCount_;
}

// ---- Text ----

void GdiCanvas::TextOut(const TextCall& call) {
  const bool updateCp = state_.textAlign & 1;  // TA_UPDATECP
  TextCall placed = call;
  // With the update flag set, the text starts at the current position and the reference point of
  // the record is ignored.
  if (updateCp) placed.reference = state_.current;
  // The background box is drawn before the test for empty text, so a call without characters still
  // paints its rectangle. Inside a path bracket it is left out.
  if (!inPath_ && (call.options & 0x2) && call.hasRect) {  // ETO_OPAQUE
    DevicePath box;
    const LogicalRect& r = call.rect;
    AddLogicalPolyline(box, {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}, true);
    const BrushSpec bk = BrushSpec::Solid(state_.bkColor);
    const int rop2 = state_.rop2;
    // The box replaces what is below it whatever the ROP2 mode, which is put back right after the
    // fill.
    state_.rop2 = 13;
    FillWith(box, bk);
    state_.rop2 = rop2;
  }
  if (placed.text.empty()) return;
  const bool clipped = (call.options & 0x4) && call.hasRect;  // ETO_CLIPPED
  if (clipped) {
    DevicePath box;
    const LogicalRect& r = call.rect;
    AddLogicalPolyline(box, {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}, true);
    box.Feed(cr_);
    // Narrows the clip for this text alone; ApplyClip below brings back the DC's own.
    cairo_clip(cr_);
  }
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  Pt advance{};
  if (inPath_) {
    // Starts from an empty path, so that the bracket receives the outlines of this text and
    // nothing else.
    cairo_new_path(cr_);
    DrawGdiText(cr_, state_, LogicalToOutput(), placed, true, advance);
    // Take the glyph outlines into the bracket.
    bracket_.Append(CurrentDevicePath(cr_));
    cairo_new_path(cr_);
  } else {
    // The work budget is passed on only when text is painted. Outlines taken into a bracket are
    // charged later, when their path is filled or stroked.
    DrawGdiText(cr_, state_, LogicalToOutput(), placed, false, advance, &work_);
    ++drawCount_;
  }
  if (clipped) ApplyClip();
  // The next text continues where this one ended: the position is the reference used here plus the
  // advance reported by DrawGdiText.
  if (updateCp) state_.current = {placed.reference.x + advance.x, placed.reference.y + advance.y};
}

}  // namespace vellumark::metafile
