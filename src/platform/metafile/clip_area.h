// An area of the output surface, in output pixels, as EMF+ clipping and
// regions combine areas: everything, the intersection of paths (each kept or
// cut out), or, once a union, exclusive-or or complement needs one, a mask.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/metafile/gdi_state.h"

namespace vellumark::metafile {

class DrawingWork;

class ClipArea {
 public:
  // CombineMode of the records and region nodes.
  enum Mode { kReplace = 0, kIntersect = 1, kUnion = 2, kXor = 3, kExclude = 4, kComplement = 5 };

  // The whole plane.
  ClipArea() = default;
  static ClipArea Nothing();
  static ClipArea Inside(DevicePath path, cairo_fill_rule_t rule);

  bool IsEverything() const { return steps_.empty() && !mask_; }
  // This area combined with `other` by `mode` (exclude: this minus other;
  // complement: other minus this). Combinations that paths cannot express
  // are drawn into a mask over the box they can cover within the output
  // (`width` x `height`), charged to `work`; when the work is refused the
  // area becomes `other` (approximated).
  void Combine(const ClipArea& other, int mode, int width, int height, DrawingWork& work);
  void Translate(double dx, double dy);

  // Intersects cr's clip with the area's paths and, when there is a mask,
  // the box of its ink; cr's matrix must be the identity (output pixels).
  void ClipTo(cairo_t* cr) const;
  // The mask the drawing must go through after ClipTo, or null, and where
  // its top-left corner lies in output pixels.
  cairo_surface_t* Mask() const { return mask_.get(); }
  double MaskX() const { return maskX_; }
  double MaskY() const { return maskY_; }
  // Pixels of the mask's box (the work of one drawing through it).
  double MaskBoxPixels() const { return box_.width * box_.height; }

 private:
  // A box (output pixels, within width x height) that holds the area.
  cairo_rectangle_t Bounds(int width, int height) const;
  // The part of the area inside `box` as a mask of the box's size (full
  // coverage inside), or null when the work is refused.
  std::shared_ptr<cairo_surface_t> Rasterise(const cairo_rectangle_t& box, DrawingWork& work) const;
  void SetMask(std::shared_ptr<cairo_surface_t> mask, double x, double y);

  std::vector<ClipStep> steps_;
  // A8, output size; shared between saved states and never changed.
  std::shared_ptr<cairo_surface_t> mask_;
  double maskX_ = 0, maskY_ = 0;
  cairo_rectangle_t box_{0, 0, 0, 0};  // where the mask has ink, output pixels
};

// The current path of cr (any matrix) as a path in device coordinates.
DevicePath CurrentDevicePath(cairo_t* cr);

}  // namespace vellumark::metafile
