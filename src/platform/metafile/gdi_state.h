// The drawing state of a GDI device context as metafiles change it: mapping,
// objects (pens, brushes, fonts, regions), colours, modes and clipping.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vellumark::metafile {

struct Pt {
  double x = 0, y = 0;
};

// A GDI colour value, 0x00BBGGRR.
using ColorRef = uint32_t;

// A path in output pixels.
class DevicePath {
 public:
  enum class Op : uint8_t { Move, Line, Curve, Close };
  void MoveTo(Pt p) { Add(Op::Move, p); }
  void LineTo(Pt p);
  void CurveTo(Pt c1, Pt c2, Pt p);
  void Close();
  void Append(const DevicePath& other);
  bool Empty() const { return ops_.empty(); }
  void Clear() { ops_.clear(), pts_.clear(); }
  // Replaces cr's current path by this one (identity matrix expected).
  void Feed(cairo_t* cr) const;
  void Translate(double dx, double dy);

 private:
  void Add(Op op, Pt p) { ops_.push_back(op), pts_.push_back(p); }
  std::vector<Op> ops_;
  std::vector<Pt> pts_;  // one per op; curves use three
  bool open_ = false;
};

// A device-independent bitmap turned into premultiplied BGRA rows (Cairo's
// ARGB32), top-down, with a flag whether it was monochrome (1 bit).
struct DibImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // premultiplied, top-down, width per row
  bool monochrome = false;
  // For monochrome images: which pixels were set (1) bits.
  std::vector<uint8_t> bits;
  // For 32-bit images: the fourth byte of each pixel (top-down), which only
  // alpha blends read.
  std::vector<uint8_t> alpha;
};

struct PenSpec {
  uint32_t style = 0;  // PS_* with end cap, join and type bits
  double width = 0;    // logical units; 0 = one device pixel
  ColorRef color = 0;
  std::vector<double> dashes;  // PS_USERSTYLE entries, logical units
  bool IsNull() const { return (style & 0xF) == 5; }
  bool IsCosmetic() const { return (style & 0xF0000) == 0 || width <= 0; }
};

struct BrushSpec {
  enum class Kind { Solid, Null, Hatched, Pattern };
  Kind kind = Kind::Solid;
  ColorRef color = 0xFFFFFF;
  int hatch = 0;  // HS_*
  // Pattern brushes; monochrome patterns without a palette take the text
  // and background colours.
  std::shared_ptr<const DibImage> pattern;
  bool usesDcColors = false;
  static BrushSpec Solid(ColorRef c) {
    BrushSpec b;
    b.color = c;
    return b;
  }
};

struct FontSpec {
  int32_t height = 0;  // <0 character (em) height, >0 cell height, logical units
  int32_t width = 0;
  int32_t escapement = 0;  // tenths of a degree, counter-clockwise
  int32_t weight = 400;
  bool italic = false, underline = false, strikeout = false;
  uint8_t charset = 0;
  std::string face;  // UTF-8
};

// Rectangles in output pixels (region data is in device units and is
// converted when the region is made).
struct RegionSpec {
  std::vector<cairo_rectangle_t> rects;
};

struct PaletteSpec {};

using GdiObject = std::variant<std::monostate, PenSpec, BrushSpec, FontSpec, RegionSpec, PaletteSpec>;

// One step of the clip: the area inside `path` is kept (intersect) or
// removed (exclude).
struct ClipStep {
  DevicePath path;
  cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
  bool exclude = false;
};

enum MapMode : int {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8
};

struct DcState {
  int mapMode = MM_TEXT;
  Pt winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  cairo_matrix_t world{1, 0, 0, 1, 0, 0};
  PenSpec pen;
  BrushSpec brush;
  FontSpec font;
  ColorRef textColor = 0;
  ColorRef bkColor = 0xFFFFFF;
  int bkMode = 2;          // OPAQUE
  int polyFillMode = 1;    // ALTERNATE
  int rop2 = 13;           // R2_COPYPEN
  uint32_t textAlign = 0;  // TA_LEFT | TA_TOP | TA_NOUPDATECP
  bool clockwise = false;  // arc direction
  double miterLimit = 10;
  Pt current{0, 0};  // logical
  std::vector<ClipStep> clip;
};

}  // namespace vellumark::metafile
