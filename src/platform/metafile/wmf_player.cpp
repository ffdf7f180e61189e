// Windows metafile (WMF) playback, placeable and plain: headers, the frame of
// a plain file, the object table and the drawing records.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/drawing/cairo_handles.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/gdi_canvas.h"
#include "platform/metafile/players.h"
#include "platform/metafile/record_table.h"
#include "platform/metafile/text_encoding.h"

namespace vellumark::metafile {

namespace {

// Plays Windows metafiles onto a Cairo context and works out the frame they fill. ParseWmfHeader
// comes first: it takes the frame from the placeable header, from window records near the start
// or, failing both, from MeasureDrawing, which plays the file onto a recording surface. PlayWmf
// then walks the records and hands their parameters to WmfRecords, whose table finds the handler.
// Handlers read fields in stored order, then change the canvas, its DC state or the object slots
// that later records name by index.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

enum Meta : uint16_t {
  META_EOF = 0x0000,
  META_SETBKCOLOR = 0x0201,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F,
  META_SCALEWINDOWEXT = 0x0410,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ARC = 0x0817,
  META_ELLIPSE = 0x0418,
  META_PIE = 0x081A,
  META_RECTANGLE = 0x041B,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_SAVEDC = 0x001E,
  META_SETPIXEL = 0x041F,
  META_FLOODFILL = 0x0419,
  META_EXTFLOODFILL = 0x0548,
  META_OFFSETCLIPRGN = 0x0220,
  META_TEXTOUT = 0x0521,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_RESTOREDC = 0x0127,
  META_FILLREGION = 0x0228,
  META_FRAMEREGION = 0x0429,
  META_INVERTREGION = 0x012A,
  META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_CHORD = 0x0830,
  META_EXTTEXTOUT = 0x0A32,
  META_SETDIBTODEV = 0x0D33,
  META_POLYPOLYGON = 0x0538,
  META_DIBBITBLT = 0x0940,
  META_DIBSTRETCHBLT = 0x0B41,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_STRETCHDIB = 0x0F43,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPALETTE = 0x00F7,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_CREATEREGION = 0x06FF,
};

// Plays the records of one file: each function number has its handler in
// the table of Play, and the handler reads the record's parameters from the
// reader it is given.
class WmfRecords {
 public:
  // The slot count is fixed here from the file header, with one slot at least; Create fills slots
  // but does not add any.
  WmfRecords(GdiCanvas& canvas, uint16_t objects) : Canvas(canvas), Objects(std::max<uint16_t>(objects, 1)) {}
  void Play(uint16_t function, RecordReader params);

 private:
  using Handler = void (WmfRecords::*)(RecordReader& r);

  DcState& State() { return Canvas.State(); }
  void Create(GdiObject object) {
    // A new object takes the lowest free slot; with none free it is lost.
    for (GdiObject& slot : Objects)
      if (std::holds_alternative<std::monostate>(slot)) {
        slot = std::move(object);
        return;
      }
  }
  // Indices come straight from the file, so one past the table gives null and callers must test
  // for it.
  GdiObject* Slot(uint16_t i) { return i < Objects.size() ? &Objects[i] : nullptr; }
  // Null both for an index out of range and for a slot that holds another kind of object or none.
  const RegionSpec* RegionAt(uint16_t i) {
    GdiObject* o = Slot(i);
    return o ? std::get_if<RegionSpec>(o) : nullptr;
  }
  std::vector<Pt> Points(RecordReader& r, uint32_t count) {
    std::vector<Pt> pts;
    // A point takes 4 bytes. A count that cannot fit is refused before any point is stored, and
    // skipping one byte too many marks the reader failed, so the caller's Ok() check drops the
    // record.
    if (count > r.Remaining() / 4) {
      r.Skip(r.Remaining() + 1);
      return pts;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const double x = r.I16(), y = r.I16();
      pts.push_back({x, y});
    }
    return pts;
  }
  // A point stored y first.
  static Pt ReversedPoint(RecordReader& r) {
    // The two initialisers run in the order written, so y must stay first; the same holds for the
    // other multi-field reads here.
    const double y = r.I16(), x = r.I16();
    return {x, y};
  }
  // Rectangle stored bottom, right, top, left.
  static LogicalRect ReversedRect(RecordReader& r) {
    LogicalRect rect;
    rect.bottom = r.I16(), rect.right = r.I16(), rect.top = r.I16(), rect.left = r.I16();
    return rect;
  }
  void Text(RecordReader& r, bool extended);
  RegionSpec ReadRegion(RecordReader& r);

  // ---- Handlers, in the order of the function numbers' low bytes ----
  void SetBkColor(RecordReader& r) {
    // The top byte is dropped: 0x02FF0000 is stored as 0xFF0000. The other colour fields are
    // masked the same way.
    if (const uint32_t c = r.U32(); r.Ok()) State().bkColor = c & 0xFFFFFF;
  }
  void SetBkMode(RecordReader& r) {
    if (const uint16_t m = r.U16(); r.Ok()) State().bkMode = m;
  }
  void SetMapMode(RecordReader& r) {
    // The frame maps the window onto the picture; only the isotropic
    // constraint of the mapping modes applies.
    if (const uint16_t m = r.U16(); r.Ok()) State().mapMode = m == MM_ISOTROPIC ? MM_ISOTROPIC : MM_ANISOTROPIC;
  }
  void SetRop2(RecordReader& r) {
    if (const uint16_t m = r.U16(); r.Ok()) State().rop2 = m;
  }
  void SetPolyFillMode(RecordReader& r) {
    if (const uint16_t m = r.U16(); r.Ok()) State().polyFillMode = m;
  }
  void SetTextColor(RecordReader& r) {
    if (const uint32_t c = r.U32(); r.Ok()) State().textColor = c & 0xFFFFFF;
  }
  void SetWindowOrg(RecordReader& r) {
    if (const Pt p = ReversedPoint(r); r.Ok()) State().winOrg = p;
  }
  void SetWindowExt(RecordReader& r) {
    // The window extent is a divisor in the mapping to output, so a record with a zero on either
    // axis leaves the previous extent in force.
    if (const Pt e = ReversedPoint(r); r.Ok() && e.x != 0 && e.y != 0) State().winExt = e;
  }
  void OffsetWindowOrg(RecordReader& r) {
    const Pt d = ReversedPoint(r);
    if (r.Ok()) State().winOrg = {State().winOrg.x + d.x, State().winOrg.y + d.y};
  }
  void ScaleWindowExt(RecordReader& r);
  void LineTo(RecordReader& r) {
    if (const Pt p = ReversedPoint(r); r.Ok()) Canvas.LineTo(p);
  }
  void MoveTo(RecordReader& r) {
    if (const Pt p = ReversedPoint(r); r.Ok()) Canvas.MoveTo(p);
  }
  void ExcludeClipRect(RecordReader& r) {
    if (const LogicalRect c = ReversedRect(r); r.Ok()) Canvas.ExcludeClipRect(c);
  }
  void IntersectClipRect(RecordReader& r) {
    if (const LogicalRect c = ReversedRect(r); r.Ok()) Canvas.IntersectClipRect(c);
  }
  void Arc(RecordReader& r);
  void Ellipse(RecordReader& r) {
    if (const LogicalRect b = ReversedRect(r); r.Ok()) Canvas.Ellipse(b);
  }
  void Rectangle(RecordReader& r) {
    if (const LogicalRect b = ReversedRect(r); r.Ok()) Canvas.Rectangle(b);
  }
  void RoundRect(RecordReader& r);
  void PatBlt(RecordReader& r);
  void SaveDC(RecordReader&) { Canvas.SaveDC(); }
  void SetPixel(RecordReader& r);
  template <bool Extended>
  void FloodFill(RecordReader& r);
  void OffsetClipRgn(RecordReader& r) {
    if (const Pt d = ReversedPoint(r); r.Ok()) Canvas.OffsetClip(d.x, d.y);
  }
  void TextOut(RecordReader& r) { Text(r, false); }
  void Poly(RecordReader& r);
  void RestoreDC(RecordReader& r) {
    if (const int16_t n = r.I16(); r.Ok()) Canvas.RestoreDC(n);
  }
  void FillRegion(RecordReader& r);
  void PaintRegion(RecordReader& r) {
    if (const uint16_t region = r.U16(); r.Ok() && RegionAt(region))
      Canvas.FillRegion(*RegionAt(region), State().brush);
  }
  void SelectClipRegion(RecordReader& r) {
    // A region that is not one (or index 0 in the usual writers' sense of
    // "no region") resets the clip.
    if (const uint16_t region = r.U16(); r.Ok()) Canvas.SelectClipRegion(RegionAt(region), 5);
  }
  void SelectObject(RecordReader& r);
  void SetTextAlign(RecordReader& r) {
    if (const uint16_t m = r.U16(); r.Ok()) State().textAlign = m;
  }
  void ExtTextOut(RecordReader& r) { Text(r, true); }
  void SetDibToDevice(RecordReader& r);
  void PolyPolygon(RecordReader& r);
  void Bitmap(RecordReader& r);
  void DibCreatePatternBrush(RecordReader& r);
  void DeleteObject(RecordReader& r) {
    // A truncated record reads as index 0, so Ok() is tested before the slot is cleared; otherwise
    // it would delete the first object.
    if (GdiObject* o = Slot(r.U16()); r.Ok() && o) *o = std::monostate{};
  }
  // Only a placeholder, but it must take a slot: later records name objects by number, and the
  // following ones would otherwise shift down by one.
  void CreatePalette(RecordReader&) { Create(PaletteSpec{}); }
  void CreatePatternBrush(RecordReader&) {
    BrushSpec brush;
    brush.color = 0x808080;  // device-dependent bitmap: drawn as a mid grey
    Create(brush);
  }
  void CreatePenIndirect(RecordReader& r);
  void CreateFontIndirect(RecordReader& r);
  void CreateBrushIndirect(RecordReader& r);
  void CreateRegion(RecordReader& r) { Create(ReadRegion(r)); }

  // Held by reference, so the canvas must outlive this object, as it does in PlayWmf.
  GdiCanvas& Canvas;
  // Not resized after construction, so pointers from Slot stay valid while a handler runs.
  std::vector<GdiObject> Objects;
  // The record being played: its function number and its size in words
  // with the header.
  uint16_t Function = 0;
  size_t Words = 0;
};

void WmfRecords::Play(uint16_t function, RecordReader params) {
  using W = WmfRecords;
  // Built at compile time: listing a function number twice reaches the throw in RecordTable and
  // stops the build.
  static constexpr auto kHandlers = MakeRecordTable<uint16_t, Handler>({
      {META_SETBKCOLOR, &W::SetBkColor},
      {META_SETBKMODE, &W::SetBkMode},
      {META_SETMAPMODE, &W::SetMapMode},
      {META_SETROP2, &W::SetRop2},
      {META_SETPOLYFILLMODE, &W::SetPolyFillMode},
      {META_SETTEXTCOLOR, &W::SetTextColor},
      {META_SETWINDOWORG, &W::SetWindowOrg},
      {META_SETWINDOWEXT, &W::SetWindowExt},
      {META_OFFSETWINDOWORG, &W::OffsetWindowOrg},
      {META_SCALEWINDOWEXT, &W::ScaleWindowExt},
      {META_LINETO, &W::LineTo},
      {META_MOVETO, &W::MoveTo},
      {META_EXCLUDECLIPRECT, &W::ExcludeClipRect},
      {META_INTERSECTCLIPRECT, &W::IntersectClipRect},
      {META_ARC, &W::Arc},
      {META_ELLIPSE, &W::Ellipse},
      {META_PIE, &W::Arc},
      {META_RECTANGLE, &W::Rectangle},
      {META_ROUNDRECT, &W::RoundRect},
      {META_PATBLT, &W::PatBlt},
      {META_SAVEDC, &W::SaveDC},
      {META_SETPIXEL, &W::SetPixel},
      {META_FLOODFILL, &W::FloodFill<false>},
      {META_EXTFLOODFILL, &W::FloodFill<true>},
      {META_OFFSETCLIPRGN, &W::OffsetClipRgn},
      {META_TEXTOUT, &W::TextOut},
      {META_POLYGON, &W::Poly},
      {META_POLYLINE, &W::Poly},
      {META_RESTOREDC, &W::RestoreDC},
      {META_FILLREGION, &W::FillRegion},
      {META_FRAMEREGION, &W::FillRegion},
      {META_PAINTREGION, &W::PaintRegion},
      {META_SELECTCLIPREGION, &W::SelectClipRegion},
      {META_SELECTOBJECT, &W::SelectObject},
      {META_SETTEXTALIGN, &W::SetTextAlign},
      {META_CHORD, &W::Arc},
      {META_EXTTEXTOUT, &W::ExtTextOut},
      {META_SETDIBTODEV, &W::SetDibToDevice},
      {META_POLYPOLYGON, &W::PolyPolygon},
      {META_DIBBITBLT, &W::Bitmap},
      {META_DIBSTRETCHBLT, &W::Bitmap},
      {META_DIBCREATEPATTERNBRUSH, &W::DibCreatePatternBrush},
      {META_STRETCHDIB, &W::Bitmap},
      {META_DELETEOBJECT, &W::DeleteObject},
      {META_CREATEPALETTE, &W::CreatePalette},
      {META_CREATEPATTERNBRUSH, &W::CreatePatternBrush},
      {META_CREATEPENINDIRECT, &W::CreatePenIndirect},
      {META_CREATEFONTINDIRECT, &W::CreateFontIndirect},
      {META_CREATEBRUSHINDIRECT, &W::CreateBrushIndirect},
      {META_CREATEREGION, &W::CreateRegion},
  });
  // Records without a handler (escapes, palettes, text spacing and unknown
  // functions) are skipped.
  const Handler handler = kHandlers.Find(function);
  if (handler == nullptr) return;
  // Set before the handler runs, because Arc, Poly, FillRegion and Bitmap each serve several
  // functions and look here to tell them apart.
  Function = function;
  // Adds back the three header words (two of size, one of function) that PlayWmf cut off: 18
  // parameter bytes give 9 + 3 = 12.
  Words = params.Size() / 2 + 3;
  (this->*handler)(params);
}

RegionSpec WmfRecords::ReadRegion(RecordReader& r) {
  // Region object: header, bounds, then scans of (count, top, bottom,
  // count / 2 (left, right) pairs, count).
  RegionSpec region;
  r.Skip(2 + 2 + 4 + 2);
  const uint16_t scans = r.I16();
  r.Skip(2 + 8);
  // Regions are stored in output coordinates, converted with the mapping in force at creation;
  // window changes that follow do not move them.
  const cairo_matrix_t m = Canvas.LogicalToOutput();
  for (uint16_t s = 0; s < scans && r.Ok(); ++s) {
    // Counts edges, not pairs: 4 means two rectangles that share this scan's top and bottom.
    const uint16_t count = r.U16();
    const double top = r.I16(), bottom = r.I16();
    for (uint16_t k = 0; k + 1 < count && r.Ok(); k += 2) {
      double l = r.I16(), rr = r.I16(), t = top, b = bottom;
      cairo_matrix_transform_point(&m, &l, &t);
      cairo_matrix_transform_point(&m, &rr, &b);
      // A negative window extent flips an axis, so the transformed corners may arrive in either
      // order; this yields the upper left corner and a positive size.
      region.rects.push_back({std::min(l, rr), std::min(t, b), std::fabs(rr - l), std::fabs(b - t)});
    }
    // The count is repeated after the pairs and must be consumed, or the next scan would start one
    // word early.
    r.U16();
  }
  return region;
}

void WmfRecords::Text(RecordReader& r, bool extended) {
  TextCall call;
  size_t count;
  const uint8_t* bytes;
  if (!extended) {
    // The count is signed in the record; a negative one becomes 0 rather than a huge size_t.
    count = size_t(std::max<int16_t>(r.I16(), 0));
    bytes = r.Bytes(count);
    // Strings are padded to whole words: 5 characters occupy 6 bytes, and the position follows the
    // padding.
    r.Skip(count & 1);
    call.reference.y = r.I16(), call.reference.x = r.I16();
  } else {
    call.reference.y = r.I16(), call.reference.x = r.I16();
    count = size_t(std::max<int16_t>(r.I16(), 0));
    call.options = r.U16();
    if (call.options & 0x6) {  // ETO_OPAQUE or ETO_CLIPPED: a rectangle follows
      call.rect.left = r.I16(), call.rect.top = r.I16(), call.rect.right = r.I16(), call.rect.bottom = r.I16();
      call.hasRect = true;
    }
    bytes = r.Bytes(count);
    r.Skip(count & 1);
    // The advances are optional. They are read only when there is one for every byte of the
    // string; otherwise `dx` stays empty.
    if (r.Ok() && r.Remaining() >= count * 2)
      for (size_t i = 0; i < count; ++i) call.dx.push_back(r.I16());
  }
  if (!r.Ok() || !bytes) return;
  // Uses the font selected at this moment, so the record's place after SELECTOBJECT matters. Four
  // bytes of CP932 may decode to two units, which then no longer match four advances.
  call.text = DecodeCharset(bytes, count, State().font.charset);
  if (call.dx.size() != call.text.size()) call.dx.clear();  // multi-byte text: the font's own advances
  Canvas.TextOut(call);
}

void WmfRecords::ScaleWindowExt(RecordReader& r) {
  const double yDen = r.I16(), yNum = r.I16(), xDen = r.I16(), xNum = r.I16();
  Pt& e = State().winExt;
  // Numerators and denominators must all be nonzero, since a zero would divide by zero or collapse
  // the window. A width of 200 scaled by 3/2 becomes 300.
  if (r.Ok() && xDen && yDen && xNum && yNum) e = {e.x * xNum / xDen, e.y * yNum / yDen};
}

// ARC, PIE and CHORD.
void WmfRecords::Arc(RecordReader& r) {
  // The end point is stored before the start point, and both before the box.
  const Pt end = ReversedPoint(r), start = ReversedPoint(r);
  const LogicalRect box = ReversedRect(r);
  const auto kind = Function == META_ARC   ? GdiCanvas::ArcKind::Arc
                    : Function == META_PIE ? GdiCanvas::ArcKind::Pie
                                           : GdiCanvas::ArcKind::Chord;
  if (r.Ok()) Canvas.Arc(kind, box, start, end);
}

void WmfRecords::RoundRect(RecordReader& r) {
  const double h = r.I16(), w = r.I16();
  const LogicalRect b = ReversedRect(r);
  if (r.Ok()) Canvas.RoundRect(b, w, h);
}

void WmfRecords::PatBlt(RecordReader& r) {
  const uint32_t rop = r.U32();
  const double h = r.I16(), w = r.I16(), y = r.I16(), x = r.I16();
  // The record gives a size, while the canvas takes edges: x 10 and width 30 become left 10 and
  // right 40.
  if (r.Ok()) Canvas.PatBlt({x, y, x + w, y + h}, rop);
}

void WmfRecords::SetPixel(RecordReader& r) {
  const uint32_t c = r.U32();
  const Pt p = ReversedPoint(r);
  if (r.Ok()) Canvas.SetPixel(p, c & 0xFFFFFF);
}

// META_FLOODFILL (up to a border) and META_EXTFLOODFILL (with its mode
// first): the colour, then the start point.
template <bool Extended>
void WmfRecords::FloodFill(RecordReader& r) {
  // Only the extended record carries a mode word. Reading it for the plain one would shift the
  // colour and the point.
  const uint16_t mode = Extended ? r.U16() : 0;
  const uint32_t c = r.U32();
  const Pt p = ReversedPoint(r);
  if (r.Ok()) Canvas.FloodFill(p, c & 0xFFFFFF, mode == 1);
}

// POLYGON and POLYLINE.
void WmfRecords::Poly(RecordReader& r) {
  const int16_t count = r.I16();
  // A negative count becomes an empty list. A count larger than the record fails the reader, so
  // nothing is drawn below.
  const std::vector<Pt> pts = Points(r, uint32_t(std::max<int16_t>(count, 0)));
  if (!r.Ok()) return;
  if (Function == META_POLYGON)
    Canvas.Polygon(pts);
  else
    Canvas.Polyline(pts);
}

void WmfRecords::PolyPolygon(RecordReader& r) {
  const uint16_t polys = r.U16();
  // Checks that the count words fit before the vectors are sized from a number in the file.
  if (polys > r.Remaining() / 2) return;
  std::vector<uint16_t> counts(polys);
  for (uint16_t& c : counts) c = r.U16();
  std::vector<std::vector<Pt>> groups;
  // All the counts come first, then the points of each polygon in the same order. One polygon that
  // runs past the record fails the reader, and none of them is drawn.
  for (uint16_t c : counts) groups.push_back(Points(r, c));
  if (r.Ok()) Canvas.PolyPolygon(groups);
}

// FILLREGION, and FRAMEREGION with its frame size.
void WmfRecords::FillRegion(RecordReader& r) {
  const uint16_t region = r.U16(), brush = r.U16();
  double h = 1, w = 1;
  // Only FRAMEREGION stores a frame size, height first; FILLREGION ends after the two indices.
  if (Function == META_FRAMEREGION) h = r.I16(), w = r.I16();
  const RegionSpec* rg = RegionAt(region);
  GdiObject* b = Slot(brush);
  const BrushSpec* spec = b ? std::get_if<BrushSpec>(b) : nullptr;
  // Both indices must name the right kind of object: a region in the first and a brush in the
  // second. Otherwise the record has no effect.
  if (!r.Ok() || !rg || !spec) return;
  if (Function == META_FILLREGION)
    Canvas.FillRegion(*rg, *spec);
  else
    Canvas.FrameRegion(*rg, *spec, w, h);
}

void WmfRecords::SelectObject(RecordReader& r) {
  const uint16_t i = r.U16();
  GdiObject* o = r.Ok() ? Slot(i) : nullptr;
  if (!o) return;
  DcState& s = State();
  // The object is copied into the DC state, so deleting it or reusing its slot does not change the
  // selected pen, brush or font. An empty slot or a palette matches no branch and changes nothing.
  if (auto* p = std::get_if<PenSpec>(o))
    s.pen = *p;
  else if (auto* b = std::get_if<BrushSpec>(o))
    s.brush = *b;
  else if (auto* f = std::get_if<FontSpec>(o))
    s.font = *f;
  else if (auto* rg = std::get_if<RegionSpec>(o))
    Canvas.SelectClipRegion(rg, 5);
}

// DIBBITBLT, DIBSTRETCHBLT and STRETCHDIB.
void WmfRecords::Bitmap(RecordReader& r) {
  // For DIBBITBLT, 0x0940, the high byte is 9, so a record of 9 + 3 = 12 words has no bitmap and
  // is painted with the brush alone.
  const uint32_t rop = r.U32();
  // Records without a bitmap are exactly the fixed size given by the high
  // byte of the function number (in words, with the header).
  const bool noBitmap = Words == size_t(Function >> 8) + 3u;
  double srcW = 0, srcH = 0, sy = 0, sx = 0, dh, dw, dy, dx;
  uint16_t usage = 0;
  if (Function == META_STRETCHDIB) usage = r.U16();
  // Both reads hang on this one condition through the comma. DIBBITBLT stores no source size,
  // because it does not scale.
  if (Function == META_DIBSTRETCHBLT || Function == META_STRETCHDIB) srcH = r.I16(), srcW = r.I16();
  sy = r.I16(), sx = r.I16();
  // The form without a bitmap has an unused word here; without the skip, the destination fields
  // would be read one word early.
  if (noBitmap) r.Skip(2);
  dh = r.I16(), dw = r.I16(), dy = r.I16(), dx = r.I16();
  if (Function == META_DIBBITBLT) srcW = dw, srcH = dh;
  if (!r.Ok()) return;
  const LogicalRect dest{dx, dy, dx + dw, dy + dh};
  if (noBitmap) {
    Canvas.PatBlt(dest, rop);
    return;
  }
  DibImage image;
  if (!DecodePackedDib(r.Sub(r.Position(), r.Remaining()), usage, image)) return;
  // A second reader looks at the height field, 8 bytes into the bitmap header, whose sign gives
  // the row order: positive means the bottom row is stored first.
  RecordReader probe = r.Sub(r.Position(), r.Remaining());
  probe.Skip(8);
  const bool bottomUp = probe.I32() > 0;
  // Here sy counts from the bottom of the image and is turned into a distance from the top: height
  // 100, sy 10 and srcH 30 give 60.
  if (Function == META_STRETCHDIB && bottomUp) sy = image.height - sy - srcH;
  Canvas.DrawDib(dest, image, sx, sy, srcW, srcH, rop);
}

void WmfRecords::SetDibToDevice(RecordReader& r) {
  const uint16_t usage = r.U16();
  r.U16(), r.U16();  // scan count and start
  const double sy = r.I16(), sx = r.I16(), h = r.I16(), w = r.I16(), dy = r.I16(), dx = r.I16();
  DibImage image;
  if (r.Ok() && DecodePackedDib(r.Sub(r.Position(), r.Remaining()), usage, image))
    Canvas.DrawDib({dx, dy, dx + w, dy + h}, image, sx, image.height - sy - h, w, h, 0x00CC0020);
}

void WmfRecords::CreatePenIndirect(RecordReader& r) {
  PenSpec pen;
  pen.style = r.U16();
  pen.width = r.I16();
  // The width is stored as a point; its y part is unused but must be read to reach the colour.
  r.I16();
  pen.color = r.U32() & 0xFFFFFF;
  // The style was read from 16 bits, so this bit cannot come from the file. It marks pens with a
  // real width; width 0 leaves the style as stored.
  if (pen.width > 0) pen.style |= 0x10000;
  Create(pen);  // created even when truncated: the slot numbering must hold
}

void WmfRecords::CreateBrushIndirect(RecordReader& r) {
  BrushSpec brush;
  const uint16_t style = r.U16();
  brush.color = r.U32() & 0xFFFFFF;
  brush.hatch = r.U16();
  // Every style other than 1 and 2 becomes solid, including the 0 that a truncated record reads
  // as.
  brush.kind = style == 1 ? BrushSpec::Kind::Null : style == 2 ? BrushSpec::Kind::Hatched : BrushSpec::Kind::Solid;
  Create(brush);
}

void WmfRecords::DibCreatePatternBrush(RecordReader& r) {
  const uint16_t style = r.U16();
  const uint16_t usage = r.U16();
  BrushSpec brush;
  // Shared ownership lets the brush in the slot and the copy selected into the DC state use the
  // same pixels.
  auto image = std::make_shared<DibImage>();
  if (DecodePackedDib(r.Sub(r.Position(), r.Remaining()), usage, *image)) {
    brush.kind = BrushSpec::Kind::Pattern;
    brush.pattern = image;
    // Only a BS_PATTERN bitmap takes the text and background colours; a
    // BS_DIBPATTERN one keeps its own colour table.
    brush.usesDcColors = image->monochrome && style == 3;
  }
  // Runs even when the bitmap could not be decoded, with a default brush, so that the numbering of
  // later objects holds.
  Create(brush);
}

void WmfRecords::CreateFontIndirect(RecordReader& r) {
  FontSpec font;
  font.height = r.I16(), font.width = r.I16(), font.escapement = r.I16();
  r.I16();
  font.weight = r.I16();
  // The character set has to be known before the face name is decoded below.
  font.italic = r.U8(), font.underline = r.U8(), font.strikeout = r.U8(), font.charset = r.U8();
  r.Skip(4);
  // The name field may be cut short, so at most 32 bytes are taken and fewer when the record ends
  // early.
  const size_t n = std::min<size_t>(32, r.Remaining());
  const uint8_t* face = r.Bytes(n);
  if (face) {
    // Stops at the first zero byte; a name without one uses all `n` bytes.
    const size_t len = size_t(std::find(face, face + n, 0) - face);
    font.face = Utf16ToUtf8(DecodeCharset(face, len, font.charset));
  }
  Create(font);
}

}  // namespace

// Declared ahead because ParseWmfHeader falls back on it, while its body needs the playback that
// follows.
bool MeasureDrawing(const RecordReader& file, WmfHeader& h);

bool ParseWmfHeader(const RecordReader& file, WmfHeader& h) {
  RecordReader r = file;
  size_t start = 0;
  // In a plain file these four bytes belong to the ordinary header; headerAt seeks back to 0 and
  // reads them again.
  if (r.U32() == kPlaceableKey) {
    r.U16();
    const int16_t left = r.I16(), top = r.I16(), right = r.I16(), bottom = r.I16();
    const uint16_t inch = r.U16();
    // The box and the units per inch are used as divisors later, so an empty box or zero units
    // rejects the file.
    if (!r.Ok() || inch == 0 || left == right || top == bottom) return false;
    h.placeable = true;
    h.left = std::min(left, right), h.top = std::min(top, bottom);
    // The difference is taken in int, so even -32768 to 32767 gives 65535 without overflow.
    h.width = std::abs(right - left), h.height = std::abs(bottom - top);
    h.dpi = inch;
    // The 16 bytes read so far and 6 more that are not looked at.
    start = 22;
  }
  // Tests for an ordinary header at `at` and notes its object count. Reader failure is sticky, so
  // once a read has passed the end of the file a second try fails too.
  auto headerAt = [&](size_t at) {
    r.Seek(at);
    const uint16_t type = r.U16(), headerWords = r.U16(), version = r.U16();
    r.U32();
    h.objects = r.U16();
    return r.Ok() && (type == 1 || type == 2) && headerWords == 9 && (version == 0x100 || version == 0x300);
  };
  // Placeable headers embedded in EMF+ images are sometimes padded to 24 bytes.
  if (!headerAt(start) && !(h.placeable && headerAt(start += 2))) return false;
  // The header is 9 words, so records start at 18 in a plain file, at 40 after a placeable header
  // and at 42 after a padded one.
  h.recordsStart = start + 18;
  if (h.placeable) return true;
  // A plain file's frame is its first window: origin and extent set before
  // anything is drawn.
  bool haveExtent = false;
  size_t offset = h.recordsStart;
  for (int n = 0; n < 64 && offset + 6 <= file.Size(); ++n) {
    r.Seek(offset);
    const uint32_t words = r.U32();
    const uint16_t function = r.U16();
    // A bad size only ends this search; PlayWmf meets the same record again and rejects the file
    // there.
    if (words < 3 || words > (file.Size() - offset) / 2 || function == META_EOF) break;
    if (function == META_SETWINDOWORG || function == META_SETWINDOWEXT) {
      const double y = r.I16(), x = r.I16();
      if (function == META_SETWINDOWORG) {
        h.left = x, h.top = y;
      } else if (x != 0 && y != 0) {
        h.width = x, h.height = y;  // signed: a negative extent flips the axis
        haveExtent = true;
      }
    }
    offset += size_t(words) * 2;
  }
  h.dpi = 96;
  return haveExtent || MeasureDrawing(file, h);
}

// A plain file without a window: the frame is the bounds of what it draws,
// found by playing it 1:1 onto an unbounded recording surface.
bool MeasureDrawing(const RecordReader& file, WmfHeader& h) {
  // A 1 x 1 window on a 1 x 1 output maps one logical unit to one unit of the recording, so the
  // extents found below are logical coordinates.
  h.left = h.top = 0, h.width = h.height = 1;
  CairoSurface surface{cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)};
  CairoContext cr{cairo_create(surface.get())};
  // Recording rasterises nothing; its work is the records' own.
  DrawingWork unbounded(std::numeric_limits<double>::infinity(), kDecodeLimits.MetafileRecords);
  // The drawing work is unlimited here, but the record limit still applies. A file that cannot be
  // played to its end gives no frame.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS || !PlayWmf(file, h, cr.get(), 1, 1, unbounded)) return false;
  double x = 0, y = 0, w = 0, ht = 0;
  cairo_recording_surface_ink_extents(surface.get(), &x, &y, &w, &ht);
  // The sum is finite only if all four values are, so one test covers them.
  if (!std::isfinite(x + y + w + ht) || w < 1 || ht < 1) return false;
  // Rounds outwards to whole units: x 2.3 and width 10.2 give left 2, right 13 and width 11.
  h.left = std::floor(x), h.top = std::floor(y);
  h.width = std::ceil(x + w) - h.left, h.height = std::ceil(y + ht) - h.top;
  return true;
}

bool PlayWmf(const RecordReader& file, const WmfHeader& header, cairo_t* cr, int outWidth, int outHeight,
             DrawingWork& work) {
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  // Units per inch become units per millimetre: 1440 / 25.4 is about 56.7.
  GdiCanvas canvas(cr, identity, {header.dpi / 25.4, header.dpi / 25.4}, work);
  DcState& s = canvas.State();
  // The window starts as the frame and maps onto the whole picture.
  s.mapMode = MM_ANISOTROPIC;
  // With left 100, width 2000 and an output 500 wide, logical x 1100 lands at (1100 - 100) * 500 /
  // 2000 = 250.
  s.winOrg = {header.left, header.top};
  s.winExt = {header.width, header.height};
  // The viewport records have no handler, so the output rectangle set here stays in force and
  // window records only change which part of the logical space fills it.
  s.vpOrg = {0, 0};
  s.vpExt = {double(outWidth), double(outHeight)};
  WmfRecords records(canvas, header.objects);
  RecordReader r = file;
  size_t offset = header.recordsStart;
  while (offset < file.Size()) {
    // Charged before the record is looked at, so skipped functions count against the limit too.
    if (!work.ChargeRecord()) return false;
    // A leftover tail too short for a record header makes the file malformed, unlike a clean stop
    // at the very end.
    if (file.Size() - offset < 6) return false;
    r.Seek(offset);
    const uint32_t words = r.U32();
    const uint16_t function = r.U16();
    // Three words is the header alone. Comparing with half the remaining bytes also keeps the
    // doubling below within the file.
    if (words < 3 || words > (file.Size() - offset) / 2) return false;  // truncated or bad size
    if (function == META_EOF) return true;
    // Hands over the parameters only: a record of 8 words passes 16 - 6 = 10 bytes. A handler
    // cannot read into the next record.
    records.Play(function, file.Sub(offset + 6, size_t(words) * 2 - 6));
    // Advances by the stated size, not by what the handler read, so a skipped or partly read
    // record does not upset the ones after it.
    offset += size_t(words) * 2;
  }
  return true;  // ends on a record boundary without an end record: accepted
}

}  // namespace vellumark::metafile
