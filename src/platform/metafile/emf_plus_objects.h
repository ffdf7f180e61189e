// EMF+ objects read from their serialized form: brushes (solid, hatch,
// texture, linear and path gradients), pens, paths, bitmaps; and the Cairo
// sources and paths made of them.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/metafile/gdi_state.h"
#include "platform/metafile/record_reader.h"

namespace vellumark::metafile {

using PlusPoints = std::vector<std::pair<double, double>>;

struct PlusBitmap {
  std::shared_ptr<DibImage> premultiplied;
  std::shared_ptr<std::vector<uint32_t>> straight;  // non-premultiplied, when known
};

struct PlusBrush {
  enum class Kind { None, Solid, Hatch, Texture, Linear, PathGradient } kind = Kind::None;
  // The solid colour, the hatch foreground or the centre of a path gradient.
  uint32_t argb = 0;
  cairo_matrix_t transform{1, 0, 0, 1, 0, 0};  // brush space to world
  uint32_t wrap = 0;                           // WrapMode: 0 tile ... 4 clamp
  // Hatch: HatchStyle and the background colour.
  int hatch = 0;
  uint32_t back = 0;
  // Texture: premultiplied pixels, one per brush-space unit.
  std::shared_ptr<const DibImage> texture;
  // Linear gradient: the rectangle, the colour stops (offset, ARGB) along
  // its width, or its height when only vertical blend factors are given.
  double x = 0, y = 0, width = 1, height = 1;
  bool vertical = false;
  std::vector<std::pair<double, uint32_t>> stops;
  // Path gradient: centre point, the colours of the boundary points (the
  // last one repeats), the boundary, and how colour runs from the boundary
  // (position 0) to the centre (1): blend factors (0 = boundary colour, 1 =
  // centre colour) or preset colours in `stops`. A focus scale keeps the
  // centre colour over the boundary shrunk by that factor.
  double centreX = 0, centreY = 0;
  std::vector<uint32_t> surround;
  PlusPoints boundary;
  std::vector<std::pair<double, double>> blend;
  double focusX = 0, focusY = 0;
};

struct PlusPathPoint {
  double x, y;
  uint8_t type;  // PathPointType: 0 start, 1 line, 3 Bezier; 0x80 closes the subpath
};
using PlusPath = std::vector<PlusPathPoint>;

struct PlusPen {
  bool valid = false;
  double width = 1;  // world units; 0 = one pixel
  int startCap = 0, endCap = 0, join = 0;
  double miterLimit = 10;
  std::vector<double> dashes;  // in pen widths
  double dashOffset = 0;
  cairo_matrix_t transform{1, 0, 0, 1, 0, 0};
  PlusBrush brush;
};

// A region object: rectangles and paths (world units) combined as a tree of
// CombineMode nodes (1 intersect ... 5 complement), or the empty and the
// infinite region. nodes[0] is the root.
struct PlusRegion {
  struct Node {
    enum class Kind { Combine, Rect, Path, Empty, Infinite } kind = Kind::Empty;
    int mode = 0;
    int left = -1, right = -1;
    double rect[4]{};
    PlusPath path;
  };
  std::vector<Node> nodes;
};

cairo_matrix_t ReadMatrix(RecordReader& r);
bool Finite(const cairo_matrix_t& m);
uint32_t Premultiply(uint32_t argb);
// `count` points, int16 when compressed, else float. Relative points are
// not read (false).
bool ReadPoints(RecordReader& r, uint32_t count, bool compressed, bool relative, PlusPoints& out);

// An EmfPlusBitmap (from its width on): raw pixels or a compressed image.
bool ReadPlusBitmap(RecordReader r, PlusBitmap& out);
bool ReadPlusBrush(RecordReader& r, PlusBrush& brush);
bool ReadPlusPen(RecordReader& r, PlusPen& pen);
bool ReadPlusPath(RecordReader& r, PlusPath& path);
bool ReadPlusRegion(RecordReader& r, PlusRegion& region);

// Adds the path (world units) to cr's current path.
void AddPlusPath(cairo_t* cr, const PlusPath& path);
// A cardinal spline through `points` as GDI+ draws curves (tension 0:
// straight lines; 0.5 the usual): closed through all of them, or open and
// only `segments` segments from point `offset` (the tangents still see the
// neighbours outside them).
void AddCardinalSpline(cairo_t* cr, const PlusPoints& points, double tension, bool closed, size_t offset = 0,
                       size_t segments = SIZE_MAX);
// The path as closed polygons (Beziers flattened), for boundaries.
PlusPoints FlattenPlusPath(const PlusPath& path);

// Makes the brush cr's source in its user space (world units);
// `worldToHatch` maps that space onto the pixels of hatch cells.
void SetPlusBrushSource(cairo_t* cr, const PlusBrush& brush, const cairo_matrix_t& worldToHatch);

}  // namespace vellumark::metafile
