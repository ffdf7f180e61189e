// Areas of the output surface combined as EMF+ clips and regions: paths
// while intersections and differences suffice, a mask beyond them.
#include "platform/metafile/clip_area.h"

#include <algorithm>
#include <cmath>

#include "platform/drawing/cairo_handles.h"
#include "platform/metafile/drawing_work.h"

namespace vellumark::metafile {

namespace {

// Masks larger than this are not made: the combination is approximated.
constexpr double kMaxMaskPixels = double(1 << 26);

// Deleter for the masks Rasterise makes: it gives back the one reference
// cairo_image_surface_create returned, once the last ClipArea sharing the mask lets go.
struct SurfaceRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// The box of the nonzero pixels of an A8 surface placed at (x, y).
cairo_rectangle_t InkBox(cairo_surface_t* mask, double x, double y) {
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; data && y < h; ++y) {
    const unsigned char* row = data + size_t(y) * size_t(stride);
    const auto first = std::find_if(row, row + w, [](unsigned char a) { return a != 0; });
    if (first == row + w) continue;
    // The backward search counts the zero pixels at the row's end: with w = 8 and the last ink in
    // column 5 it counts 2, and 8 - 1 - 2 gives 5.
    const int last = w - 1 -
                     int(std::find_if(std::make_reverse_iterator(row + w), std::make_reverse_iterator(row),
                                      [](unsigned char a) { return a != 0; }) -
                         std::make_reverse_iterator(row + w));
    left = std::min(left, int(first - row)), right = std::max(right, last);
    top = std::min(top, y), bottom = y;
  }
  // `right` is still -1 when no row had ink or the surface has no data; the empty box then makes
  // ClipTo clip everything away.
  if (right < 0) return {0, 0, 0, 0};
  // One pixel more around: a mask placed between pixels touches them.
  return {std::floor(x) + left - 1, std::floor(y) + top - 1, double(right - left + 3), double(bottom - top + 3)};
}

// Boxes that do not meet give a size of 0, not a negative one: 0..10 and 20..30 give x0 = 20, x1 =
// 10 and width 0.
cairo_rectangle_t Intersection(const cairo_rectangle_t& a, const cairo_rectangle_t& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

cairo_rectangle_t Union(const cairo_rectangle_t& a, const cairo_rectangle_t& b) {
  // An empty box covers nothing, so its position must not stretch the result back to, say, the
  // origin.
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Whole pixels around a box.
cairo_rectangle_t Outward(const cairo_rectangle_t& r) {
  // The right edge is rounded, not the width: x = 1.5 with width 2 ends at 3.5, so the box becomes
  // 1..4.
  const double x0 = std::floor(r.x), y0 = std::floor(r.y);
  return {x0, y0, std::ceil(r.x + r.width) - x0, std::ceil(r.y + r.height) - y0};
}

// With a the alpha of this area's mask (destination) and b that of the other (source), intersect
// gives a * b, union a + b - a * b, xor a * (1 - b) + b * (1 - a), exclude a * (1 - b) and
// complement b * (1 - a). Two half-covered pixels thus unite to 0.75. Combine returns before this
// for replace and unknown modes, so the default meets only complement.
cairo_operator_t OperatorOf(int mode) {
  switch (mode) {
    case ClipArea::kIntersect:
      return CAIRO_OPERATOR_DEST_IN;
    case ClipArea::kUnion:
      return CAIRO_OPERATOR_OVER;
    case ClipArea::kXor:
      return CAIRO_OPERATOR_XOR;
    case ClipArea::kExclude:
      return CAIRO_OPERATOR_DEST_OUT;
    default:
      return CAIRO_OPERATOR_OUT;  // complement: the other area minus this one
  }
}

}  // namespace

ClipArea ClipArea::Nothing() {
  ClipArea area;
  // An empty path as a kept step leaves no pixel, whereas no steps at all would mean everything.
  area.steps_.push_back({DevicePath{}, CAIRO_FILL_RULE_WINDING, false});
  return area;
}

ClipArea ClipArea::Inside(DevicePath path, cairo_fill_rule_t rule) {
  ClipArea area;
  area.steps_.push_back({std::move(path), rule, false});
  return area;
}

void ClipArea::ClipTo(cairo_t* cr) const {
  for (const ClipStep& step : steps_) {
    step.path.Feed(cr);
    if (step.exclude) {
      // Keep everything but the path: the path as a hole in a huge rectangle.
      cairo_new_sub_path(cr);
      cairo_rectangle(cr, -1e7, -1e7, 2e7, 2e7);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    } else {
      cairo_set_fill_rule(cr, step.rule);
    }
    // cairo_clip narrows the clip already set and consumes the path, so the steps intersect one
    // after another.
    cairo_clip(cr);
  }
  if (mask_) {
    cairo_rectangle(cr, box_.x, box_.y, box_.width, box_.height);
    cairo_clip(cr);
  }
  cairo_new_path(cr);
}

void ClipArea::SetMask(std::shared_ptr<cairo_surface_t> mask, double x, double y) {
  // The mask already contains the effect of the paths; clipping to them again would turn an edge
  // coverage of 0.5 into 0.25.
  steps_.clear();
  box_ = InkBox(mask.get(), x, y);
  mask_ = std::move(mask);
  maskX_ = x, maskY_ = y;
}

cairo_rectangle_t ClipArea::Bounds(int width, int height) const {
  cairo_rectangle_t box{0, 0, double(width), double(height)};
  if (mask_) box = Intersection(box, box_);
  // Fill extents ignore the surface's size, so one pixel is enough to get a context.
  CairoSurface scratch{cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)};
  CairoContext cr{cairo_create(scratch.get())};
  for (const ClipStep& step : steps_) {
    // A cut-out path only takes area away, so skipping it leaves a box that may be too large but
    // never too small.
    if (step.exclude) continue;
    step.path.Feed(cr.get());
    double x0, y0, x1, y1;
    cairo_fill_extents(cr.get(), &x0, &y0, &x1, &y1);
    box = Intersection(box, {x0, y0, x1 - x0, y1 - y0});
  }
  return Outward(box);
}

std::shared_ptr<cairo_surface_t> ClipArea::Rasterise(const cairo_rectangle_t& box, DrawingWork& work) const {
  const double pixels = box.width * box.height;
  if (pixels > kMaxMaskPixels || !work.ChargePixels(pixels)) return nullptr;
  std::shared_ptr<cairo_surface_t> mask(
      cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, int(box.width)), std::max(1, int(box.height))),
      SurfaceRelease{});
  // cairo reports a failed creation through an error surface, not a null pointer.
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  CairoContext cr{cairo_create(mask.get())};
  // A cleared 1 x 1 mask, because Combine would take null for a refusal.
  if (box.width <= 0 || box.height <= 0) return mask;  // nothing of the area lies there
  cairo_translate(cr.get(), -box.x, -box.y);
  ClipTo(cr.get());
  // Painting the old mask through the clip multiplies its alpha by the paths' coverage; opaque
  // black leaves that coverage as it is.
  if (mask_)
    cairo_set_source_surface(cr.get(), mask_.get(), maskX_, maskY_);
  else
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
  cairo_paint(cr.get());
  return mask;
}

void ClipArea::Combine(const ClipArea& other, int mode, int width, int height, DrawingWork& work) {
  switch (mode) {
    case kReplace:
      *this = other;
      return;
    case kIntersect:
      if (!mask_ || !other.mask_) {  // paths keep intersecting; one mask stays
        steps_.insert(steps_.end(), other.steps_.begin(), other.steps_.end());
        if (other.mask_) mask_ = other.mask_, box_ = other.box_, maskX_ = other.maskX_, maskY_ = other.maskY_;
        return;
      }
      break;
    case kUnion:
      // Handled without a mask, which would cut "everything" down to the output's box.
      if (IsEverything() || other.IsEverything()) {
        *this = ClipArea();
        return;
      }
      break;
    case kExclude:
      // Taking away one kept path is just one more step. What lies outside several intersected
      // paths is a union, which steps cannot express, so that case goes to the mask.
      if (!other.mask_ && other.steps_.size() == 1 && !other.steps_[0].exclude) {
        steps_.push_back(other.steps_[0]);
        steps_.back().exclude = true;
        return;
      }
      break;
    case kXor:
    case kComplement:
      break;
    default:
      return;
  }
  // Only the box the result can cover is drawn.
  const cairo_rectangle_t mineBox = Bounds(width, height), theirBox = other.Bounds(width, height);
  const cairo_rectangle_t box = mode == kIntersect    ? Intersection(mineBox, theirBox)
                                : mode == kExclude    ? mineBox
                                : mode == kComplement ? theirBox
                                                      : Union(mineBox, theirBox);
  // Both areas are drawn over the same box, so their pixels line up at offset (0, 0) below. `mine`
  // is a new surface: painting into it leaves masks shared with other copies of the area
  // unchanged.
  std::shared_ptr<cairo_surface_t> mine = Rasterise(box, work);
  const std::shared_ptr<cairo_surface_t> theirs = mine ? other.Rasterise(box, work) : nullptr;
  if (!mine || !theirs) {
    *this = other;
    return;
  }
  CairoContext cr{cairo_create(mine.get())};
  cairo_set_operator(cr.get(), OperatorOf(mode));
  cairo_set_source_surface(cr.get(), theirs.get(), 0, 0);
  cairo_paint(cr.get());
  cr.reset();
  SetMask(std::move(mine), box.x, box.y);
}

void ClipArea::Translate(double dx, double dy) {
  for (ClipStep& step : steps_) step.path.Translate(dx, dy);
  if (!mask_) return;
  // The mask is moved, not redrawn. Rounding outward may enlarge the box but keeps all ink inside:
  // 10..15 moved by 0.5 becomes 10..16.
  maskX_ += dx, maskY_ += dy;
  box_ = Outward({box_.x + dx, box_.y + dy, box_.width, box_.height});
}

DevicePath CurrentDevicePath(cairo_t* cr) {
  cairo_save(cr);
  // cairo_copy_path returns user-space points, which are device points under the identity. The
  // save and restore protect only the matrix; the path is not part of the saved state.
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_restore(cr);
  DevicePath out;
  // The length counts the header and its points (2 for a line, 4 for a curve), so points start at
  // d[1]. A failed copy yields an empty path.
  for (int i = 0; path->status == CAIRO_STATUS_SUCCESS && i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        out.MoveTo({d[1].point.x, d[1].point.y});
        break;
      case CAIRO_PATH_LINE_TO:
        out.LineTo({d[1].point.x, d[1].point.y});
        break;
      case CAIRO_PATH_CURVE_TO:
        out.CurveTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
        break;
      case CAIRO_PATH_CLOSE_PATH:
        out.Close();
        break;
    }
  }
  cairo_path_destroy(path);
  return out;
}

}  // namespace vellumark::metafile
