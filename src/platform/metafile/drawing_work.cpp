// Charging the drawing calls of a metafile to its work budget.
#include "platform/metafile/drawing_work.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace vellumark::metafile {

namespace {

struct PathDeleter {
  void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};
using PathCopy = std::unique_ptr<cairo_path_t, PathDeleter>;

struct Box {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  void Add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  bool Empty() const { return !(x1 >= x0 && y1 >= y0); }
  Box Widened(double by) const { return Empty() ? *this : Box{x0 - by, y0 - by, x1 + by, y1 + by}; }
};

// The clip's bounds in device pixels (the surface's bounds when unclipped).
Box DeviceClip(cairo_t* cr) {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  Box clip;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
    cairo_user_to_device(cr, &x, &y);
    clip.Add(x, y);
  }
  return clip;
}

double AreaWithin(const Box& b, const Box& clip) {
  const double w = std::min(b.x1, clip.x1) - std::max(b.x0, clip.x0);
  const double h = std::min(b.y1, clip.y1) - std::max(b.y0, clip.y0);
  return b.Empty() || !(w > 0 && h > 0) ? 0 : w * h;
}

double RowsWithin(double ya, double yb, const Box& clip) {
  const double rows = std::min(std::max(ya, yb), clip.y1) - std::max(std::min(ya, yb), clip.y0);
  return rows > 0 ? rows : 0;
}

// Walks the current path of `cr` in device pixels: segment(ax, ay, bx, by)
// for every segment (a curve by its control polygon, which is at least as
// long as the curve), subpath(box) with the bounds of each subpath.
template <typename Segment, typename Subpath>
void WalkDevicePath(cairo_t* cr, Segment&& segment, Subpath&& subpath) {
  const PathCopy path{cairo_copy_path(cr)};
  if (!path || path->status != CAIRO_STATUS_SUCCESS) return;
  Box box;
  double lastX = 0, lastY = 0;
  const auto to = [&](const cairo_path_data_t& point) {
    double x = point.point.x, y = point.point.y;
    cairo_user_to_device(cr, &x, &y);
    segment(lastX, lastY, x, y);
    box.Add(x, y);
    lastX = x, lastY = y;
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        if (!box.Empty()) subpath(box);
        box = Box{};
        lastX = d[1].point.x, lastY = d[1].point.y;
        cairo_user_to_device(cr, &lastX, &lastY);
        box.Add(lastX, lastY);
        break;
      case CAIRO_PATH_LINE_TO:
        to(d[1]);
        break;
      case CAIRO_PATH_CURVE_TO:
        to(d[1]), to(d[2]), to(d[3]);
        break;
      case CAIRO_PATH_CLOSE_PATH:
        break;
    }
  }
  if (!box.Empty()) subpath(box);
}

}  // namespace

bool DrawingWork::ChargePixels(double pixels) {
  if (spent_ || !(pixels <= left_)) {
    spent_ = true;
    return false;
  }
  left_ -= pixels;
  return true;
}

bool DrawingWork::ChargeFill(cairo_t* cr, double extra) {
  if (spent_) return false;
  const Box clip = DeviceClip(cr);
  double cost = extra;
  WalkDevicePath(
      cr, [&](double, double ay, double, double by) { cost += RowsWithin(ay, by, clip); },
      [&](const Box& box) { cost += AreaWithin(box, clip) + RowsWithin(box.y0, box.y1, clip); });
  return ChargePixels(cost);
}

bool DrawingWork::ChargeStroke(cairo_t* cr) {
  if (spent_) return false;
  const Box clip = DeviceClip(cr);
  const double userWidth = cairo_get_line_width(cr);
  double ax = userWidth, ay = 0, bx = 0, by = userWidth;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  const double width = std::max({std::hypot(ax, ay), std::hypot(bx, by), 1.0});
  // Cairo draws round caps and joins as polygons of about sqrt(width) sides,
  // in 24.8 fixed point: a pen hundreds of times wider than the largest frame
  // keeps one stroke busy for minutes whatever little of it the clip shows.
  // No drawing needs one, so it costs more than any budget.
  if (!(width <= kWidestStroke)) return ChargePixels(std::numeric_limits<double>::infinity());
  double cost = 0, along = 0;
  WalkDevicePath(
      cr,
      [&](double x0, double y0, double x1, double y1) {
        along += (std::hypot(x1 - x0, y1 - y0) + width) * width;
        cost += RowsWithin(y0, y1, clip);
      },
      [&](const Box& box) {
        cost += std::min(along, AreaWithin(box.Widened(width), clip));
        along = 0;
      });
  return ChargePixels(cost);
}

}  // namespace vellumark::metafile
