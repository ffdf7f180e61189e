// Areas of the output surface combined as EMF+ clips and regions: paths
// while intersections and differences suffice, a mask beyond them.
#include "platform/metafile/clip_area.h"

#include <algorithm>

#include "platform/drawing/cairo_handles.h"
#include "platform/metafile/drawing_work.h"

namespace vellumark::metafile {

namespace {

// Masks larger than this are not made: the combination is approximated.
constexpr double kMaxMaskPixels = double(1 << 26);

struct SurfaceRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// The box of the nonzero pixels of an A8 surface.
cairo_rectangle_t InkBox(cairo_surface_t* mask) {
  cairo_surface_flush(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; data && y < h; ++y) {
    const unsigned char* row = data + size_t(y) * size_t(stride);
    const auto first = std::find_if(row, row + w, [](unsigned char a) { return a != 0; });
    if (first == row + w) continue;
    const int last = w - 1 -
                     int(std::find_if(std::make_reverse_iterator(row + w), std::make_reverse_iterator(row),
                                      [](unsigned char a) { return a != 0; }) -
                         std::make_reverse_iterator(row + w));
    left = std::min(left, int(first - row)), right = std::max(right, last);
    top = std::min(top, y), bottom = y;
  }
  if (right < 0) return {0, 0, 0, 0};
  return {double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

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
    cairo_clip(cr);
  }
  if (mask_) {
    cairo_rectangle(cr, box_.x, box_.y, box_.width, box_.height);
    cairo_clip(cr);
  }
  cairo_new_path(cr);
}

void ClipArea::SetMask(std::shared_ptr<cairo_surface_t> mask) {
  steps_.clear();
  box_ = InkBox(mask.get());
  mask_ = std::move(mask);
}

std::shared_ptr<cairo_surface_t> ClipArea::Rasterise(int width, int height, DrawingWork& work) const {
  if (width <= 0 || height <= 0 || double(width) * height > kMaxMaskPixels ||
      !work.ChargePixels(double(width) * height))
    return nullptr;
  std::shared_ptr<cairo_surface_t> mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height), SurfaceRelease{});
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  CairoContext cr{cairo_create(mask.get())};
  ClipTo(cr.get());
  if (mask_)
    cairo_set_source_surface(cr.get(), mask_.get(), 0, 0);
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
        if (other.mask_) mask_ = other.mask_, box_ = other.box_;
        return;
      }
      break;
    case kUnion:
      if (IsEverything() || other.IsEverything()) {
        *this = ClipArea();
        return;
      }
      break;
    case kExclude:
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
  std::shared_ptr<cairo_surface_t> mine = Rasterise(width, height, work);
  const std::shared_ptr<cairo_surface_t> theirs = mine ? other.Rasterise(width, height, work) : nullptr;
  if (!mine || !theirs) {
    *this = other;
    return;
  }
  CairoContext cr{cairo_create(mine.get())};
  cairo_set_operator(cr.get(), OperatorOf(mode));
  cairo_set_source_surface(cr.get(), theirs.get(), 0, 0);
  cairo_paint(cr.get());
  cr.reset();
  SetMask(std::move(mine));
}

void ClipArea::Translate(double dx, double dy, int width, int height, DrawingWork& work) {
  for (ClipStep& step : steps_) step.path.Translate(dx, dy);
  if (!mask_) return;
  std::shared_ptr<cairo_surface_t> moved;
  if (double(width) * height <= kMaxMaskPixels && work.ChargePixels(double(width) * height))
    moved.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height), SurfaceRelease{});
  if (!moved || cairo_surface_status(moved.get()) != CAIRO_STATUS_SUCCESS) return;  // stays where it was
  CairoContext cr{cairo_create(moved.get())};
  cairo_set_source_surface(cr.get(), mask_.get(), dx, dy);
  cairo_paint(cr.get());
  cr.reset();
  const std::vector<ClipStep> steps = std::move(steps_);
  SetMask(std::move(moved));
  steps_ = steps;
}

DevicePath CurrentDevicePath(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_restore(cr);
  DevicePath out;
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
