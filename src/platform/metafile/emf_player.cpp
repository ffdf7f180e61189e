// Enhanced metafile (EMF) playback: the header, the record loop with its
// size checks, objects and every drawing record, with EMF+ taken in.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/metafile/dib.h"
#include "platform/metafile/emf_plus.h"
#include "platform/metafile/gdi_canvas.h"
#include "platform/metafile/players.h"
#include "platform/metafile/record_table.h"
#include "platform/metafile/text_encoding.h"

namespace vellumark::metafile {

namespace {

// Reads an EMF header and plays the file's records onto a Cairo context. ParseEmfHeader comes
// first: it checks the header, derives the resolution and looks for EMF+ data in the next record.
// PlayEmf then walks the records in file order, charges each to the work budget, and hands EMF+
// payloads to one player and GDI records to EmfRecords. Both players draw on one shared GdiCanvas,
// so device state and the draw count carry over between them. EmfRecords finds a handler by record
// type; it reads the fields, checks the reader, and then changes state, stores an object or draws.
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// Upper bound for the object table, whatever handle count the header gives.
constexpr size_t kMaxHandles = 65536;

// Enumerators without a value count on from the one before, so the order is part of the file
// format: an insertion in the middle renumbers what follows. Explicit values restart the count
// after gaps, as at 53, 70 and 108.
enum Emr : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER,
  EMR_POLYGON,
  EMR_POLYLINE,
  EMR_POLYBEZIERTO,
  EMR_POLYLINETO,
  EMR_POLYPOLYLINE,
  EMR_POLYPOLYGON,
  EMR_SETWINDOWEXTEX,
  EMR_SETWINDOWORGEX,
  EMR_SETVIEWPORTEXTEX,
  EMR_SETVIEWPORTORGEX,
  EMR_SETBRUSHORGEX,
  EMR_EOF,
  EMR_SETPIXELV,
  EMR_SETMAPPERFLAGS,
  EMR_SETMAPMODE,
  EMR_SETBKMODE,
  EMR_SETPOLYFILLMODE,
  EMR_SETROP2,
  EMR_SETSTRETCHBLTMODE,
  EMR_SETTEXTALIGN,
  EMR_SETCOLORADJUSTMENT,
  EMR_SETTEXTCOLOR,
  EMR_SETBKCOLOR,
  EMR_OFFSETCLIPRGN,
  EMR_MOVETOEX,
  EMR_SETMETARGN,
  EMR_EXCLUDECLIPRECT,
  EMR_INTERSECTCLIPRECT,
  EMR_SCALEVIEWPORTEXTEX,
  EMR_SCALEWINDOWEXTEX,
  EMR_SAVEDC,
  EMR_RESTOREDC,
  EMR_SETWORLDTRANSFORM,
  EMR_MODIFYWORLDTRANSFORM,
  EMR_SELECTOBJECT,
  EMR_CREATEPEN,
  EMR_CREATEBRUSHINDIRECT,
  EMR_DELETEOBJECT,
  EMR_ANGLEARC,
  EMR_ELLIPSE,
  EMR_RECTANGLE,
  EMR_ROUNDRECT,
  EMR_ARC,
  EMR_CHORD,
  EMR_PIE,
  EMR_SELECTPALETTE,
  EMR_CREATEPALETTE,
  EMR_EXTFLOODFILL = 53,
  EMR_LINETO = 54,
  EMR_ARCTO,
  EMR_POLYDRAW,
  EMR_SETARCDIRECTION,
  EMR_SETMITERLIMIT,
  EMR_BEGINPATH,
  EMR_ENDPATH,
  EMR_CLOSEFIGURE,
  EMR_FILLPATH,
  EMR_STROKEANDFILLPATH,
  EMR_STROKEPATH,
  EMR_FLATTENPATH,
  EMR_WIDENPATH,
  EMR_SELECTCLIPPATH,
  EMR_ABORTPATH,
  EMR_GDICOMMENT = 70,
  EMR_FILLRGN,
  EMR_FRAMERGN,
  EMR_INVERTRGN,
  EMR_PAINTRGN,
  EMR_EXTSELECTCLIPRGN,
  EMR_BITBLT,
  EMR_STRETCHBLT,
  EMR_MASKBLT,
  EMR_PLGBLT,
  EMR_SETDIBITSTODEVICE,
  EMR_STRETCHDIBITS,
  EMR_EXTCREATEFONTINDIRECTW,
  EMR_EXTTEXTOUTA,
  EMR_EXTTEXTOUTW,
  // The five single-figure 16-bit types stand in the same order as their 32-bit forms from
  // EMR_POLYBEZIER on. Polys depends on this to map one to the other by a fixed difference.
  EMR_POLYBEZIER16,
  EMR_POLYGON16,
  EMR_POLYLINE16,
  EMR_POLYBEZIERTO16,
  EMR_POLYLINETO16,
  EMR_POLYPOLYLINE16,
  EMR_POLYPOLYGON16,
  EMR_POLYDRAW16,
  EMR_CREATEMONOBRUSH,
  EMR_CREATEDIBPATTERNBRUSHPT,
  EMR_EXTCREATEPEN,
  EMR_POLYTEXTOUTA,
  EMR_POLYTEXTOUTW,
  EMR_SMALLTEXTOUT = 108,
  EMR_ALPHABLEND = 114,
  EMR_TRANSPARENTBLT = 116,
  EMR_GRADIENTFILL = 118,
};

// The source half shared by the blit records: position, the source DC's
// transform and the bitmap.
struct BlitSource {
  // Upper left corner in the source DC's logical units; SourcePixels takes it through the
  // transform below to reach bitmap pixels.
  double x = 0, y = 0;
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  // Offsets count from the start of the record, and a cbBmi of 0 means the record carries no
  // bitmap.
  uint32_t usage = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
};

// Consumes 56 bytes in record order and leaves the reader just behind them, where callers go on
// with source extents or mask fields. It does not test the reader, so the caller has to check Ok()
// before using the result.
BlitSource ReadBlitSource(RecordReader& r) {
  BlitSource s;
  s.x = r.I32(), s.y = r.I32();
  s.m11 = r.F32(), s.m12 = r.F32(), s.m21 = r.F32(), s.m22 = r.F32(), s.dx = r.F32(), s.dy = r.F32();
  r.U32();  // background colour
  s.usage = r.U32(), s.offBmi = r.U32(), s.cbBmi = r.U32(), s.offBits = r.U32(), s.cbBits = r.U32();
  return s;
}

// The area of `cx` x `cy` source units in the bitmap's pixels, cut to the
// bitmap: a source larger than its bitmap shows the whole bitmap, as office
// suites play it, not an edge colour smeared over the rest.
struct SourceArea {
  // Upper left corner and size in bitmap pixels; SourcePixels returns only areas whose w and h are
  // above zero.
  double x, y, w, h;
};
// Transforms the corner, scales the extents by m11 and m22, then cuts the area to the bitmap. For
// a bitmap 100 pixels wide, a source at x = 50 with cx = 80 and an identity transform spans 50 to
// 130, which is cut to 100 and gives w = 50.
std::optional<SourceArea> SourcePixels(const BlitSource& s, double cx, double cy, const DibImage& image) {
  // One test covers all six values, because an infinity or NaN in any term leaves the sum
  // non-finite.
  if (!std::isfinite(s.m11 + s.m12 + s.m21 + s.m22 + s.dx + s.dy)) return std::nullopt;
  const double x0 = s.x * s.m11 + s.y * s.m21 + s.dx, y0 = s.x * s.m12 + s.y * s.m22 + s.dy;
  double l = x0, t = y0, r = x0 + cx * s.m11, b = y0 + cy * s.m22;
  // Negative extents or scales put the edges in reverse order; the cut below and the emptiness
  // test need l <= r and t <= b.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  l = std::max(l, 0.0), t = std::max(t, 0.0), r = std::min(r, double(image.width)),
  b = std::min(b, double(image.height));
  // Reached with nothing left both for a zero extent and for a source lying wholly outside the
  // bitmap.
  if (r <= l || b <= t) return std::nullopt;
  return SourceArea{l, t, r - l, b - t};
}

// Reads `count` points of 4 bytes (16-bit coordinates) or 8 bytes (32-bit). When the record is too
// short it returns an empty list and a failed reader, so callers must test r.Ok() before they use
// the points.
std::vector<Pt> ReadPoints(RecordReader& r, uint32_t count, bool small) {
  std::vector<Pt> pts;
  // Compared by division, so that a huge count can neither overflow a product nor reach reserve().
  // With 40 bytes left, at most 5 points of 8 bytes or 10 of 4 bytes pass.
  if (count > r.Remaining() / (small ? 4 : 8)) {
    r.Skip(r.Remaining() + 1);  // fails the reader
    return pts;
  }
  pts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (small)
      pts.push_back({double(r.I16()), double(r.I16())});
    else
      pts.push_back({double(r.I32()), double(r.I32())});
  }
  return pts;
}

// Edges are kept as stored, without sorting left and right or top and bottom.
LogicalRect ReadRect(RecordReader& r) {
  LogicalRect rect;
  rect.left = r.I32(), rect.top = r.I32(), rect.right = r.I32(), rect.bottom = r.I32();
  return rect;
}

// The braces matter: list initialisation evaluates left to right, so x is read before y. Plain
// function arguments would have no such guarantee.
Pt ReadPoint(RecordReader& r) { return {double(r.I32()), double(r.I32())}; }

// The stock objects (index with the high bit set).
GdiObject StockObject(uint32_t index) {
  auto brush = [](BrushSpec::Kind k, ColorRef c) {
    BrushSpec b;
    b.kind = k, b.color = c;
    return GdiObject(b);
  };
  auto pen = [](uint32_t style, ColorRef c) {
    PenSpec p;
    p.style = style, p.color = c;
    return GdiObject(p);
  };
  switch (index) {
    case 0:
      return brush(BrushSpec::Kind::Solid, 0xFFFFFF);
    case 1:
      return brush(BrushSpec::Kind::Solid, 0xC0C0C0);
    case 2:
      return brush(BrushSpec::Kind::Solid, 0x808080);
    case 3:
      return brush(BrushSpec::Kind::Solid, 0x404040);
    case 4:
      return brush(BrushSpec::Kind::Solid, 0x000000);
    case 5:
      return brush(BrushSpec::Kind::Null, 0);
    case 6:
      return pen(0, 0xFFFFFF);
    case 7:
      return pen(0, 0x000000);
    case 8:
      // Pen style 5 is the null pen; ExtCreatePen sets the same style for a null brush.
      return pen(5, 0);
    case 10:
    case 11:
    case 16: {
      FontSpec f;
      f.face = "Courier New";
      f.height = 12;
      return f;
    }
    case 12:
    case 13:
    case 14:
    case 17: {
      FontSpec f;
      f.face = "Arial";
      f.height = 16;
      return f;
    }
    case 18:
      return brush(BrushSpec::Kind::Solid, 0xFFFFFF);
    case 19:
      return pen(0, 0x000000);
    default:
      // Indices 9, 15 and those above 19 give an empty object. SelectObject finds no pen, brush or
      // font in it and leaves the state alone.
      return std::monostate{};
  }
}

// Plays the GDI records of one file: each record type has its handler in the
// table of Play, and the handler reads the fields after the record's type
// and size from the reader it is given.
class EmfRecords {
 public:
  // At least one slot is made even for a handle count of 0. The table keeps this size for the
  // whole playback, so pointers into it stay valid.
  EmfRecords(GdiCanvas& canvas, const EmfHeader& header)
      : Canvas(canvas), Objects(std::min<size_t>(std::max<uint32_t>(header.handles, 1), kMaxHandles)) {}
  void Play(uint32_t type, RecordReader record);

 private:
  using Handler = void (EmfRecords::*)(RecordReader& r);

  DcState& State() { return Canvas.State(); }
  // Slot 0 is never handed out, since EMF reserves index 0 for the metafile itself. An index
  // beyond the table gives null.
  GdiObject* Slot(uint32_t index) { return index > 0 && index < Objects.size() ? &Objects[index] : nullptr; }
  // A stock object (high bit set) or a slot of the object table; null for an empty index.
  const GdiObject* Object(uint32_t index, GdiObject& stock);
  // Replaces whatever the slot held. Index 0 and indices beyond the table are dropped without an
  // error, so playback goes on.
  void Store(uint32_t index, GdiObject object) {
    if (GdiObject* slot = Slot(index)) *slot = std::move(object);
  }
  // Draws one string. `emrTextAt` counts from the start of the record, not from the reader's
  // position. Advances are optional: a missing or short array still draws the text, and for byte
  // strings the advances are dropped when the decoded length differs from the byte count.
  void Text(RecordReader& r, bool wide, size_t emrTextAt);
  bool ReadDib(uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, uint32_t usage, DibImage& out);
  RegionSpec ReadRegion(RecordReader r);

  // ---- Handlers, in the order of the record types ----
  template <bool Small>
  void Polys(RecordReader& r);
  template <bool Small>
  void PolyPolys(RecordReader& r);
  void PolyDraw(RecordReader& r);
  void SetExtent(RecordReader& r);
  void SetOrigin(RecordReader& r);
  void ScaleExtent(RecordReader& r);
  void SetPixel(RecordReader& r) {
    // The pattern of the small handlers: read every field first, then test Ok() once in the
    // condition. A record that is too short thus changes nothing.
    const Pt p = ReadPoint(r);
    if (const uint32_t c = r.U32(); r.Ok()) Canvas.SetPixel(p, c);
  }
  // EMR_EXTFLOODFILL: start, colour, FLOODFILLBORDER (0) or SURFACE (1).
  void ExtFloodFill(RecordReader& r) {
    const Pt p = ReadPoint(r);
    const uint32_t colour = r.U32(), mode = r.U32();
    if (r.Ok()) Canvas.FloodFill(p, colour, mode == 1);
  }
  // Goes through the canvas, while the mode setters below write their field of State() directly.
  void SetMapMode(RecordReader& r) {
    if (const uint32_t m = r.U32(); r.Ok()) Canvas.SetMapMode(int(m));
  }
  void SetBkMode(RecordReader& r) {
    if (const uint32_t m = r.U32(); r.Ok()) State().bkMode = int(m);
  }
  void SetPolyFillMode(RecordReader& r) {
    if (const uint32_t m = r.U32(); r.Ok()) State().polyFillMode = int(m);
  }
  void SetRop2(RecordReader& r) {
    if (const uint32_t m = r.U32(); r.Ok()) State().rop2 = int(m);
  }
  void SetTextAlign(RecordReader& r) {
    if (const uint32_t m = r.U32(); r.Ok()) State().textAlign = m;
  }
  void SetTextColor(RecordReader& r) {
    // The top byte is cleared, leaving a plain 0x00BBGGRR colour; pens and brushes are masked the
    // same way.
    if (const uint32_t c = r.U32(); r.Ok()) State().textColor = c & 0xFFFFFF;
  }
  void SetBkColor(RecordReader& r) {
    if (const uint32_t c = r.U32(); r.Ok()) State().bkColor = c & 0xFFFFFF;
  }
  void OffsetClipRgn(RecordReader& r) {
    if (const Pt p = ReadPoint(r); r.Ok()) Canvas.OffsetClip(p.x, p.y);
  }
  void MoveTo(RecordReader& r) {
    if (const Pt p = ReadPoint(r); r.Ok()) Canvas.MoveTo(p);
  }
  void ExcludeClipRect(RecordReader& r) {
    if (const LogicalRect c = ReadRect(r); r.Ok()) Canvas.ExcludeClipRect(c);
  }
  void IntersectClipRect(RecordReader& r) {
    if (const LogicalRect c = ReadRect(r); r.Ok()) Canvas.IntersectClipRect(c);
  }
  void SaveDC(RecordReader&) { Canvas.SaveDC(); }
  // Read as signed because GDI gives relative levels as negative numbers: -1 names the most recent
  // save.
  void RestoreDC(RecordReader& r) {
    if (const int32_t n = r.I32(); r.Ok()) Canvas.RestoreDC(n);
  }
  void WorldTransform(RecordReader& r);
  void SelectObject(RecordReader& r);
  // Only empties the table slot. SelectObject copies objects into the state, so a pen or brush in
  // use survives its deletion. A stock index has its high bit set, lies beyond the table and is
  // ignored by Store.
  void DeleteObject(RecordReader& r) {
    if (const uint32_t i = r.U32(); r.Ok()) Store(i, std::monostate{});
  }
  void CreatePen(RecordReader& r);
  void CreateBrushIndirect(RecordReader& r);
  void AngleArc(RecordReader& r);
  void Ellipse(RecordReader& r) {
    if (const LogicalRect b = ReadRect(r); r.Ok()) Canvas.Ellipse(b);
  }
  void Rectangle(RecordReader& r) {
    if (const LogicalRect b = ReadRect(r); r.Ok()) Canvas.Rectangle(b);
  }
  void RoundRect(RecordReader& r);
  void Arc(RecordReader& r);
  // Keeps no colours, but puts a palette into the slot in place of any earlier object. Selecting
  // that index later then matches no pen, brush or font.
  void CreatePalette(RecordReader& r) {
    if (const uint32_t i = r.U32(); r.Ok()) Store(i, PaletteSpec{});
  }
  void LineTo(RecordReader& r) {
    if (const Pt p = ReadPoint(r); r.Ok()) Canvas.LineTo(p);
  }
  void SetArcDirection(RecordReader& r) {
    // 2 is AD_CLOCKWISE; any other value counts as counterclockwise.
    if (const uint32_t d = r.U32(); r.Ok()) State().clockwise = d == 2;
  }
  void SetMiterLimit(RecordReader& r) {
    if (const uint32_t m = r.U32(); r.Ok()) State().miterLimit = std::min<double>(m, 1000);
  }
  void BeginPath(RecordReader&) { Canvas.BeginPath(); }
  void EndPath(RecordReader&) { Canvas.EndPath(); }
  void CloseFigure(RecordReader&) { Canvas.CloseFigure(); }
  void FillPath(RecordReader&) { Canvas.FillPath(); }
  void StrokeAndFillPath(RecordReader&) { Canvas.StrokeAndFillPath(); }
  void StrokePath(RecordReader&) { Canvas.StrokePath(); }
  void SelectClipPath(RecordReader& r) {
    if (const uint32_t m = r.U32(); r.Ok()) Canvas.SelectClipPath(int(m));
  }
  void AbortPath(RecordReader&) { Canvas.AbortPath(); }
  void PaintRegion(RecordReader& r);
  void ExtSelectClipRgn(RecordReader& r);
  void Blit(RecordReader& r);
  void MaskBlit(RecordReader& r);
  void ParallelogramBlit(RecordReader& r);
  void DibBlit(RecordReader& r);
  void AlphaBlend(RecordReader& r);
  void TransparentBlit(RecordReader& r);
  void GradientFill(RecordReader& r);
  void ExtCreateFontIndirect(RecordReader& r);
  // EMRTEXT begins at byte 36: 8 bytes of type and size, 16 of bounds, 4 of graphics mode and 8 of
  // scales.
  void ExtTextOut(RecordReader& r) { Text(r, Type == EMR_EXTTEXTOUTW, 8 + 28); }
  void CreatePatternBrush(RecordReader& r);
  void ExtCreatePen(RecordReader& r);
  void PolyTextOut(RecordReader& r);
  void SmallTextOut(RecordReader& r);

  // Held by reference and shared with the EMF+ player that PlayEmf builds on the same canvas.
  GdiCanvas& Canvas;
  // Indexed by the handle numbers in the file. An empty slot holds std::monostate.
  std::vector<GdiObject> Objects;
  // The record being played: its type, and all of it (offsets in a record
  // count from its start).
  uint32_t Type = 0;
  // Separate from the reader a handler receives, whose position moves on as fields are read. Text
  // and ReadDib cut strings, advances and bitmaps out of this one by offset.
  RecordReader Record;
};

// Looks up the handler and calls it with a reader placed at the first field. It reports no
// failure: a handler that finds its record malformed returns without drawing, and the next record
// is played as usual. A new record type needs an entry in this table, and a handler serving
// several types tells them apart by Type.
void EmfRecords::Play(uint32_t type, RecordReader record) {
  using E = EmfRecords;
  static constexpr auto kHandlers = MakeRecordTable<uint32_t, Handler>({
      {EMR_POLYBEZIER, &E::Polys<false>},
      {EMR_POLYGON, &E::Polys<false>},
      {EMR_POLYLINE, &E::Polys<false>},
      {EMR_POLYBEZIERTO, &E::Polys<false>},
      {EMR_POLYLINETO, &E::Polys<false>},
      {EMR_POLYPOLYLINE, &E::PolyPolys<false>},
      {EMR_POLYPOLYGON, &E::PolyPolys<false>},
      {EMR_SETWINDOWEXTEX, &E::SetExtent},
      {EMR_SETWINDOWORGEX, &E::SetOrigin},
      {EMR_SETVIEWPORTEXTEX, &E::SetExtent},
      {EMR_SETVIEWPORTORGEX, &E::SetOrigin},
      {EMR_SETPIXELV, &E::SetPixel},
      {EMR_EXTFLOODFILL, &E::ExtFloodFill},
      {EMR_SETMAPMODE, &E::SetMapMode},
      {EMR_SETBKMODE, &E::SetBkMode},
      {EMR_SETPOLYFILLMODE, &E::SetPolyFillMode},
      {EMR_SETROP2, &E::SetRop2},
      {EMR_SETTEXTALIGN, &E::SetTextAlign},
      {EMR_SETTEXTCOLOR, &E::SetTextColor},
      {EMR_SETBKCOLOR, &E::SetBkColor},
      {EMR_OFFSETCLIPRGN, &E::OffsetClipRgn},
      {EMR_MOVETOEX, &E::MoveTo},
      {EMR_EXCLUDECLIPRECT, &E::ExcludeClipRect},
      {EMR_INTERSECTCLIPRECT, &E::IntersectClipRect},
      {EMR_SCALEVIEWPORTEXTEX, &E::ScaleExtent},
      {EMR_SCALEWINDOWEXTEX, &E::ScaleExtent},
      {EMR_SAVEDC, &E::SaveDC},
      {EMR_RESTOREDC, &E::RestoreDC},
      {EMR_SETWORLDTRANSFORM, &E::WorldTransform},
      {EMR_MODIFYWORLDTRANSFORM, &E::WorldTransform},
      {EMR_SELECTOBJECT, &E::SelectObject},
      {EMR_CREATEPEN, &E::CreatePen},
      {EMR_CREATEBRUSHINDIRECT, &E::CreateBrushIndirect},
      {EMR_DELETEOBJECT, &E::DeleteObject},
      {EMR_ANGLEARC, &E::AngleArc},
      {EMR_ELLIPSE, &E::Ellipse},
      {EMR_RECTANGLE, &E::Rectangle},
      {EMR_ROUNDRECT, &E::RoundRect},
      {EMR_ARC, &E::Arc},
      {EMR_CHORD, &E::Arc},
      {EMR_PIE, &E::Arc},
      {EMR_CREATEPALETTE, &E::CreatePalette},
      {EMR_LINETO, &E::LineTo},
      {EMR_ARCTO, &E::Arc},
      {EMR_POLYDRAW, &E::PolyDraw},
      {EMR_SETARCDIRECTION, &E::SetArcDirection},
      {EMR_SETMITERLIMIT, &E::SetMiterLimit},
      {EMR_BEGINPATH, &E::BeginPath},
      {EMR_ENDPATH, &E::EndPath},
      {EMR_CLOSEFIGURE, &E::CloseFigure},
      {EMR_FILLPATH, &E::FillPath},
      {EMR_STROKEANDFILLPATH, &E::StrokeAndFillPath},
      {EMR_STROKEPATH, &E::StrokePath},
      {EMR_SELECTCLIPPATH, &E::SelectClipPath},
      {EMR_ABORTPATH, &E::AbortPath},
      {EMR_FILLRGN, &E::PaintRegion},
      {EMR_FRAMERGN, &E::PaintRegion},
      {EMR_PAINTRGN, &E::PaintRegion},
      {EMR_EXTSELECTCLIPRGN, &E::ExtSelectClipRgn},
      {EMR_BITBLT, &E::Blit},
      {EMR_STRETCHBLT, &E::Blit},
      {EMR_MASKBLT, &E::MaskBlit},
      {EMR_PLGBLT, &E::ParallelogramBlit},
      {EMR_ALPHABLEND, &E::AlphaBlend},
      {EMR_TRANSPARENTBLT, &E::TransparentBlit},
      {EMR_GRADIENTFILL, &E::GradientFill},
      {EMR_SETDIBITSTODEVICE, &E::DibBlit},
      {EMR_STRETCHDIBITS, &E::DibBlit},
      {EMR_EXTCREATEFONTINDIRECTW, &E::ExtCreateFontIndirect},
      {EMR_EXTTEXTOUTA, &E::ExtTextOut},
      {EMR_EXTTEXTOUTW, &E::ExtTextOut},
      {EMR_POLYBEZIER16, &E::Polys<true>},
      {EMR_POLYGON16, &E::Polys<true>},
      {EMR_POLYLINE16, &E::Polys<true>},
      {EMR_POLYBEZIERTO16, &E::Polys<true>},
      {EMR_POLYLINETO16, &E::Polys<true>},
      {EMR_POLYPOLYLINE16, &E::PolyPolys<true>},
      {EMR_POLYPOLYGON16, &E::PolyPolys<true>},
      {EMR_POLYDRAW16, &E::PolyDraw},
      {EMR_CREATEMONOBRUSH, &E::CreatePatternBrush},
      {EMR_CREATEDIBPATTERNBRUSHPT, &E::CreatePatternBrush},
      {EMR_EXTCREATEPEN, &E::ExtCreatePen},
      {EMR_POLYTEXTOUTA, &E::PolyTextOut},
      {EMR_POLYTEXTOUTW, &E::PolyTextOut},
      {EMR_SMALLTEXTOUT, &E::SmallTextOut},
  });
  // Records without a handler (palettes, colour management, hints and
  // unknown types) are skipped.
  const Handler handler = kHandlers.Find(type);
  if (handler == nullptr) return;
  // Type and Record have to be set before the call, because the shared handlers and the offset
  // lookups read them.
  Type = type;
  Record = record;
  RecordReader fields = record;
  // Past the type and size, which PlayEmf has already read and checked.
  fields.Seek(8);
  (this->*handler)(fields);
}

// A stock object is built into the caller's `stock`, so the returned pointer lives only as long as
// that variable. For example 0x80000005 yields the null brush. An unused slot within the table
// gives a pointer to an empty object, not null, so callers must still test which kind it holds.
const GdiObject* EmfRecords::Object(uint32_t index, GdiObject& stock) {
  if (!(index & 0x80000000u)) return Slot(index);
  stock = StockObject(index & 0x7FFFFFFF);
  return &stock;
}

// Cuts the header and the rows out of the current record by their offsets and decodes them. False
// covers an absent bitmap (cbBmi of 0), a range outside the record and a bitmap that cannot be
// decoded alike; callers do not learn which.
bool EmfRecords::ReadDib(uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits, uint32_t usage,
                         DibImage& out) {
  const RecordReader info = Record.Sub(offBmi, cbBmi), bits = Record.Sub(offBits, cbBits);
  return cbBmi > 0 && info.Ok() && bits.Ok() && DecodeDib(info, bits, usage, out);
}

// Expects a reader that starts at the region data, since the header size is used as a position in
// it. Malformed data gives a region without rectangles, not an error.
RegionSpec EmfRecords::ReadRegion(RecordReader r) {
  // RGNDATAHEADER: size, type, count, region size, bounds; then rectangles
  // in device units.
  RegionSpec region;
  const uint32_t headerSize = r.U32();
  r.U32();
  const uint32_t count = r.U32();
  // The declared header size is followed when it is larger, but the rectangles never start before
  // the 32 bytes of the standard header.
  r.Seek(headerSize >= 32 ? headerSize : 32);
  // Each rectangle takes 16 bytes, so 64 bytes behind the header allow a count of at most 4.
  if (!r.Ok() || count > r.Remaining() / 16) return region;
  for (uint32_t i = 0; i < count; ++i) {
    const double l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
    region.rects.push_back(Canvas.DeviceRectToOutput(l, t, rr, b));
  }
  return region;
}

// EMRTEXT at `emrTextAt` of the record: reference, count, string offset,
// options, rectangle, advances offset (offsets from the record start).
void EmfRecords::Text(RecordReader& r, bool wide, size_t emrTextAt) {
  r.Seek(emrTextAt);
  TextCall call;
  call.reference = ReadPoint(r);
  const uint32_t chars = r.U32(), offString = r.U32();
  call.options = r.U32();
  call.rect = ReadRect(r);
  // A rectangle without width or height counts as none; one with reversed edges still counts.
  call.hasRect = call.rect.right != call.rect.left && call.rect.bottom != call.rect.top;
  const uint32_t offDx = r.U32();
  // The cap of 65536 characters bounds the loops and the byte sizes computed from `chars` below.
  if (!r.Ok() || chars > (1u << 16)) return;
  RecordReader text = Record.Sub(offString, size_t(chars) * (wide ? 2 : 1));
  if (!text.Ok()) return;
  if (wide) {
    for (uint32_t i = 0; i < chars; ++i) call.text.push_back(char16_t(text.U16()));
  } else {
    // Bytes are decoded with the charset of the font selected at this moment, so a font has to be
    // selected before the text that relies on it.
    call.text = DecodeCharset(text.Data(), chars, State().font.charset);
  }
  const bool pairs = call.options & 0x2000;  // ETO_PDY: x and y advances
  // Each character has 4 bytes of advance, or 8 when x and y come in pairs.
  RecordReader dx = Record.Sub(offDx, size_t(chars) * (pairs ? 8 : 4));
  // An offset of 0 means that no advances are given, although a range at 0 could lie within the
  // record.
  if (offDx != 0 && dx.Ok()) {
    for (uint32_t i = 0; i < chars; ++i) {
      call.dx.push_back(dx.I32());
      // The vertical advance is read and discarded, to keep the reader in step with the pairs.
      if (pairs) dx.I32();
    }
    // Multi-byte strings give one advance per byte; fold them onto characters.
    if (!wide && call.dx.size() != call.text.size()) call.dx.clear();
  }
  Canvas.TextOut(call);
}

// Serves the ten records that hold a single list of points; Small selects 16-bit coordinates. The
// whole list is read and checked before the canvas is called.
template <bool Small>
void EmfRecords::Polys(RecordReader& r) {
  r.Skip(16);  // bounds
  const uint32_t count = r.U32();
  const std::vector<Pt> pts = ReadPoints(r, count, Small);
  if (!r.Ok()) return;
  // Moves the 16-bit types down onto their 32-bit forms, so that one switch serves both. The
  // difference is 85 - 2 = 83, which turns EMR_POLYGON16 (86) into EMR_POLYGON (3).
  switch (Small ? Type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : Type) {
    case EMR_POLYBEZIER:
      Canvas.PolyBezier(pts);
      break;
    case EMR_POLYGON:
      Canvas.Polygon(pts);
      break;
    case EMR_POLYLINE:
      Canvas.Polyline(pts);
      break;
    case EMR_POLYBEZIERTO:
      Canvas.PolyBezierTo(pts);
      break;
    case EMR_POLYLINETO:
      Canvas.PolylineTo(pts);
      break;
    default:
      break;
  }
}

// The record holds the number of figures, the total number of points, one count per figure and
// then all points in a row. The points are read as one list and cut into groups by the counts.
template <bool Small>
void EmfRecords::PolyPolys(RecordReader& r) {
  r.Skip(16);
  const uint32_t polys = r.U32(), total = r.U32();
  // Each count takes 4 bytes, so the vector below can not grow larger than the record supports.
  if (!r.Ok() || polys > r.Remaining() / 4) return;
  std::vector<uint32_t> counts(polys);
  // 64 bits wide, so that large 32-bit counts can not wrap round to a sum that happens to equal
  // `total`.
  uint64_t sum = 0;
  for (uint32_t& c : counts) sum += (c = r.U32());
  // The equality keeps the slices below inside the point list.
  if (sum != total) return;
  const std::vector<Pt> pts = ReadPoints(r, total, Small);
  // Needed before slicing, because a failed ReadPoints returns an empty list.
  if (!r.Ok()) return;
  std::vector<std::vector<Pt>> groups;
  size_t at = 0;
  for (uint32_t c : counts) {
    // Counts of 3 and 4 give the ranges 0 to 3 and 3 to 7.
    groups.emplace_back(pts.begin() + long(at), pts.begin() + long(at + c));
    at += c;
  }
  if (Type == EMR_POLYPOLYGON || Type == EMR_POLYPOLYGON16)
    Canvas.PolyPolygon(groups);
  else
    Canvas.PolyPolyline(groups);
}

void EmfRecords::PolyDraw(RecordReader& r) {
  r.Skip(16);
  const uint32_t count = r.U32();
  const std::vector<Pt> pts = ReadPoints(r, count, Type == EMR_POLYDRAW16);
  // One type byte per point follows the whole point array, so it can be read only after the
  // points.
  const uint8_t* types = r.Bytes(count);
  if (r.Ok() && types) Canvas.PolyDraw(pts, std::vector<uint8_t>(types, types + count));
}

// SETWINDOWEXTEX and SETVIEWPORTEXTEX.
void EmfRecords::SetExtent(RecordReader& r) {
  const Pt e = ReadPoint(r);
  // GDI lets extents be set only in the isotropic and anisotropic mapping modes. In the others, or
  // with a zero on either axis, the previous extents stay.
  if (!r.Ok() || !Canvas.ExtentsSettable() || e.x == 0 || e.y == 0) return;
  (Type == EMR_SETWINDOWEXTEX ? State().winExt : State().vpExt) = e;
}

// SETWINDOWORGEX and SETVIEWPORTORGEX.
void EmfRecords::SetOrigin(RecordReader& r) {
  if (const Pt p = ReadPoint(r); r.Ok()) (Type == EMR_SETWINDOWORGEX ? State().winOrg : State().vpOrg) = p;
}

// SCALEVIEWPORTEXTEX and SCALEWINDOWEXTEX.
void EmfRecords::ScaleExtent(RecordReader& r) {
  const double xNum = r.I32(), xDen = r.I32(), yNum = r.I32(), yDen = r.I32();
  // A zero numerator is refused along with a zero denominator, since it would leave an extent of
  // 0, which SetExtent does not accept either.
  if (!r.Ok() || xDen == 0 || yDen == 0 || xNum == 0 || yNum == 0 || !Canvas.ExtentsSettable()) return;
  Pt& e = Type == EMR_SCALEVIEWPORTEXTEX ? State().vpExt : State().winExt;
  // Computed in doubles, so fractions survive: an extent of 25 scaled by 1/2 becomes 12.5.
  e = {e.x * xNum / xDen, e.y * yNum / yDen};
}

// SETWORLDTRANSFORM, and MODIFYWORLDTRANSFORM with its mode.
void EmfRecords::WorldTransform(RecordReader& r) {
  cairo_matrix_t m;
  // The file stores M11, M12, M21, M22, Dx, Dy. Cairo names the second of them yx and the third
  // xy, hence the order of the assignments.
  m.xx = r.F32(), m.yx = r.F32(), m.xy = r.F32(), m.yy = r.F32(), m.x0 = r.F32(), m.y0 = r.F32();
  // SETWORLDTRANSFORM has no mode field and is treated as mode 4, which replaces the transform.
  const uint32_t mode = Type == EMR_SETWORLDTRANSFORM ? 4 : r.U32();
  if (!r.Ok() || !std::isfinite(m.xx + m.yx + m.xy + m.yy + m.x0 + m.y0)) return;
  cairo_matrix_t& world = State().world;
  cairo_matrix_t result;
  switch (mode) {
    case 1:
      cairo_matrix_init_identity(&world);
      break;
    case 2:
      // cairo_matrix_multiply applies its first matrix first, so here the new transform acts
      // before the current one. With a world that scales by 2 and a new shift of 10, x = 1 becomes
      // 11 and then 22.
      cairo_matrix_multiply(&result, &m, &world), world = result;
      break;
    case 3:
      // The reverse order: the current transform acts first. In the same example x = 1 becomes 2
      // and then 12.
      cairo_matrix_multiply(&result, &world, &m), world = result;
      break;
    case 4:
      world = m;
      break;
    default:
      break;
  }
}

// Copies the object into the state, so later changes to its slot do not affect drawing until it is
// selected again. Empty slots and palettes match no branch and change nothing.
void EmfRecords::SelectObject(RecordReader& r) {
  const uint32_t index = r.U32();
  if (!r.Ok()) return;
  GdiObject stock;
  const GdiObject* object = Object(index, stock);
  if (!object) return;
  DcState& s = State();
  if (auto* p = std::get_if<PenSpec>(object))
    s.pen = *p;
  else if (auto* b = std::get_if<BrushSpec>(object))
    s.brush = *b;
  else if (auto* f = std::get_if<FontSpec>(object))
    s.font = *f;
}

void EmfRecords::CreatePen(RecordReader& r) {
  const uint32_t index = r.U32();
  PenSpec pen;
  pen.style = r.U32();
  pen.width = r.I32();
  // The pen width is stored as a point, of which only x is used.
  r.I32();
  pen.color = r.U32() & 0xFFFFFF;
  if (pen.width > 0) pen.style |= 0x10000;  // a nonzero width is in logical units
  // A record that is too short leaves the slot as it was.
  if (r.Ok()) Store(index, pen);
}

void EmfRecords::ExtCreatePen(RecordReader& r) {
  const uint32_t index = r.U32();
  r.Skip(16);  // bitmap of a pattern pen: drawn with the pen colour
  PenSpec pen;
  pen.style = r.U32();
  pen.width = r.U32();
  const uint32_t brushStyle = r.U32();
  pen.color = r.U32() & 0xFFFFFF;
  r.U32();
  const uint32_t entries = r.U32();
  // The low four bits hold the line style and the rest of the value is kept: 0x00010002 becomes
  // 0x00010005.
  if (brushStyle == 1) pen.style = (pen.style & ~0xFu) | 5;  // BS_NULL
  // Takes at most 64 dash lengths and stops once the record runs out, so a large count can not
  // prolong the loop.
  for (uint32_t i = 0; i < entries && i < 64 && r.Ok(); ++i) pen.dashes.push_back(r.U32());
  // A record that breaks off within its dash list still creates the pen, since the fields before
  // the list have been read by then.
  if (r.Ok() || entries > 0) Store(index, pen);
}

void EmfRecords::CreateBrushIndirect(RecordReader& r) {
  const uint32_t index = r.U32();
  const uint32_t style = r.U32();
  BrushSpec brush;
  brush.color = r.U32() & 0xFFFFFF;
  brush.hatch = static_cast<int>(r.U32());
  // Styles other than 1 and 2 are drawn as a solid brush in the given colour.
  brush.kind = style == 1 ? BrushSpec::Kind::Null : style == 2 ? BrushSpec::Kind::Hatched : BrushSpec::Kind::Solid;
  if (r.Ok()) Store(index, brush);
}

// CREATEMONOBRUSH and CREATEDIBPATTERNBRUSHPT.
void EmfRecords::CreatePatternBrush(RecordReader& r) {
  const uint32_t index = r.U32(), usage = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(),
                 cbBits = r.U32();
  auto image = std::make_shared<DibImage>();
  BrushSpec brush;
  if (r.Ok() && ReadDib(offBmi, cbBmi, offBits, cbBits, usage, *image)) {
    brush.kind = BrushSpec::Kind::Pattern;
    // Held through a shared pointer, so selecting the brush, which copies it, does not duplicate
    // the pixels.
    brush.pattern = image;
    // Marks brushes from CREATEMONOBRUSH, which GDI paints in the DC's text and background colours
    // instead of the bitmap's own.
    brush.usesDcColors = Type == EMR_CREATEMONOBRUSH;
  }
  // Stored even when the bitmap could not be read. The slot then holds a default brush instead of
  // whatever object had the index before.
  Store(index, brush);
}

void EmfRecords::ExtCreateFontIndirect(RecordReader& r) {
  const uint32_t index = r.U32();
  FontSpec font;
  font.height = r.I32(), font.width = r.I32(), font.escapement = r.I32();
  r.I32();
  font.weight = r.I32();
  font.italic = r.U8(), font.underline = r.U8(), font.strikeout = r.U8(), font.charset = r.U8();
  r.Skip(4);
  std::u16string face;
  // The name field is 32 UTF-16 units long and ends early at a zero, so a name that fills it has
  // no terminator.
  for (int i = 0; i < 32; ++i) {
    const char16_t c = char16_t(r.U16());
    if (c == 0) break;
    face.push_back(c);
  }
  font.face = Utf16ToUtf8(face);
  // A record that ends within the face name still creates the font, provided at least one
  // character of the name was read.
  if (r.Ok() || !face.empty()) Store(index, font);
}

void EmfRecords::AngleArc(RecordReader& r) {
  const Pt c = ReadPoint(r);
  const double radius = r.U32(), start = r.F32(), sweep = r.F32();
  // The sum is non-finite as soon as either angle is, so one test rejects both.
  if (r.Ok() && std::isfinite(start + sweep)) Canvas.AngleArc(c, radius, start, sweep);
}

void EmfRecords::RoundRect(RecordReader& r) {
  const LogicalRect b = ReadRect(r);
  const Pt corner = ReadPoint(r);
  if (r.Ok()) Canvas.RoundRect(b, corner.x, corner.y);
}

// ARC, CHORD, PIE and ARCTO.
void EmfRecords::Arc(RecordReader& r) {
  const LogicalRect b = ReadRect(r);
  const Pt start = ReadPoint(r), end = ReadPoint(r);
  // The handler table sends only four types here, so the last branch stands for EMR_ARCTO; any
  // further type added there would be drawn as one too.
  const auto kind = Type == EMR_ARC     ? GdiCanvas::ArcKind::Arc
                    : Type == EMR_CHORD ? GdiCanvas::ArcKind::Chord
                    : Type == EMR_PIE   ? GdiCanvas::ArcKind::Pie
                                        : GdiCanvas::ArcKind::ArcTo;
  if (r.Ok()) Canvas.Arc(kind, b, start, end);
}

// FILLRGN and FRAMERGN with their brush, PAINTRGN with the current one.
void EmfRecords::PaintRegion(RecordReader& r) {
  r.Skip(16);
  const uint32_t size = r.U32();
  uint32_t brushIndex = 0;
  Pt frame;
  // The optional fields come in this order: FILLRGN and FRAMERGN have a brush index, and FRAMERGN
  // alone has the frame's width and height after it.
  if (Type != EMR_PAINTRGN) brushIndex = r.U32();
  if (Type == EMR_FRAMERGN) frame = ReadPoint(r);
  if (!r.Ok()) return;
  // The region gets a reader of its own because ReadRegion counts positions from the start of the
  // region data. A declared size beyond the record is cut to what is left.
  const RegionSpec region = ReadRegion(r.Sub(r.Position(), std::min<size_t>(size, r.Remaining())));
  BrushSpec brush = State().brush;
  if (Type != EMR_PAINTRGN) {
    GdiObject stock;
    const GdiObject* object = Object(brushIndex, stock);
    const BrushSpec* b = object ? std::get_if<BrushSpec>(object) : nullptr;
    // An unused index or an object that is no brush skips the record; the current brush is not
    // used in its place.
    if (!b) return;
    brush = *b;
  }
  if (Type == EMR_FRAMERGN)
    Canvas.FrameRegion(region, brush, frame.x, frame.y);
  else
    Canvas.FillRegion(region, brush);
}

void EmfRecords::ExtSelectClipRgn(RecordReader& r) {
  const uint32_t size = r.U32(), mode = r.U32();
  if (!r.Ok()) return;
  // No region data is passed on as a null pointer, which the canvas can tell from a region without
  // rectangles. Malformed data arrives as the latter.
  if (size == 0) {
    Canvas.SelectClipRegion(nullptr, int(mode));
    return;
  }
  const RegionSpec region = ReadRegion(r.Sub(r.Position(), std::min<size_t>(size, r.Remaining())));
  Canvas.SelectClipRegion(&region, int(mode));
}

// BITBLT and STRETCHBLT: a bitmap through a raster operation, or a pattern
// fill when the record carries no bitmap.
void EmfRecords::Blit(RecordReader& r) {
  r.Skip(16);  // bounds
  const double xDest = r.I32(), yDest = r.I32(), cxDest = r.I32(), cyDest = r.I32();
  const uint32_t rop = r.U32();
  const BlitSource source = ReadBlitSource(r);
  // BITBLT stores no source size and takes that of the destination; STRETCHBLT appends its own
  // behind the shared source fields.
  double cxSrc = cxDest, cySrc = cyDest;
  if (Type == EMR_STRETCHBLT) cxSrc = r.I32(), cySrc = r.I32();
  if (!r.Ok()) return;
  // Negative extents are kept, leaving right below left or bottom below top.
  const LogicalRect dest{xDest, yDest, xDest + cxDest, yDest + cyDest};
  if (source.cbBmi == 0) {
    Canvas.PatBlt(dest, rop);
    return;
  }
  DibImage image;
  if (!ReadDib(source.offBmi, source.cbBmi, source.offBits, source.cbBits, source.usage, image)) return;
  if (const auto a = SourcePixels(source, cxSrc, cySrc, image))
    Canvas.DrawDib(dest, image, a->x, a->y, a->w, a->h, rop);
}

// Raster operation of one ternary index (the high byte of a MASKBLT ROP4).
uint32_t RopOfIndex(uint32_t index) {
  // Full operation codes, whose upper word is the ternary index searched for: 0xAA finds
  // 0x00AA0029. An index that is not listed falls back to a plain copy.
  static constexpr uint32_t kRops[] = {0x00CC0020, 0x00AA0029, 0x008800C6, 0x00EE0086, 0x00660046,
                                       0x00330008, 0x00F00021, 0x00000042, 0x00FF0062, 0x00550009};
  for (uint32_t rop : kRops)
    if ((rop >> 16) == index) return rop;
  return 0x00CC0020;
}

// MASKBLT: the foreground operation where the mask is set, the background
// one (high byte) where it is clear.
void EmfRecords::MaskBlit(RecordReader& r) {
  r.Skip(16);
  const double xDest = r.I32(), yDest = r.I32(), cxDest = r.I32(), cyDest = r.I32();
  const uint32_t rop4 = r.U32();
  const BlitSource source = ReadBlitSource(r);
  const double xMask = r.I32(), yMask = r.I32();
  const uint32_t usageMask = r.U32(), offBmiMask = r.U32(), cbBmiMask = r.U32(), offBitsMask = r.U32(),
                 cbBitsMask = r.U32();
  if (!r.Ok()) return;
  const LogicalRect dest{xDest, yDest, xDest + cxDest, yDest + cyDest};
  // For example 0xAACC0020 splits into a foreground copy, 0x00CC0020, and the index 0xAA, which
  // leaves the destination unchanged.
  const uint32_t fore = rop4 & 0x00FFFFFF, back = RopOfIndex(rop4 >> 24);
  DibImage image, mask;
  if (!ReadDib(source.offBmi, source.cbBmi, source.offBits, source.cbBits, source.usage, image)) return;
  // MASKBLT has no source extents of its own, so the destination's are used.
  const auto a = SourcePixels(source, cxDest, cyDest, image);
  if (!a) return;
  // Without a readable monochrome mask the foreground operation applies to the whole area.
  if (!ReadDib(offBmiMask, cbBmiMask, offBitsMask, cbBitsMask, usageMask, mask) || !mask.monochrome) {
    Canvas.DrawDib(dest, image, a->x, a->y, a->w, a->h, fore);
    return;
  }
  // Mask pixel (x - sx + xMask, y - sy + yMask) decides for source pixel (x, y).
  const auto select = [&](bool set) {
    // Works on a copy of the image and clears the pixels whose mask bit differs from `set`. Each
    // source pixel thus survives in exactly one of the two passes below.
    DibImage part = image;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        // With the source area starting at 10 and xMask = 4, source pixel 12 looks up mask pixel
        // 6.
        const long mx = long(x - a->x + xMask), my = long(y - a->y + yMask);
        // Pixels that fall outside the mask count as clear and go to the background operation.
        const bool inMask = mx >= 0 && my >= 0 && mx < mask.width && my < mask.height;
        const bool bit = inMask && mask.bits[size_t(my) * size_t(mask.width) + size_t(mx)];
        if (bit != set) part.pixels[size_t(y) * size_t(image.width) + size_t(x)] = 0;
      }
    return part;
  };
  // 0x00AA0029 leaves the destination as it is, so a pass with it, and its copy of the image, can
  // be left out.
  if (back != 0x00AA0029) Canvas.DrawDib(dest, select(false), a->x, a->y, a->w, a->h, back);
  if (fore != 0x00AA0029) Canvas.DrawDib(dest, select(true), a->x, a->y, a->w, a->h, fore);
}

// PLGBLT: the bitmap onto a parallelogram (the mask, when present, keeps
// the pixels its set bits cover).
void EmfRecords::ParallelogramBlit(RecordReader& r) {
  r.Skip(16);
  Pt corners[3];
  for (Pt& p : corners) p = {double(r.I32()), double(r.I32())};
  const double xSrc = r.I32(), ySrc = r.I32(), cxSrc = r.I32(), cySrc = r.I32();
  r.Skip(24 + 4);  // source transform, background colour
  const uint32_t usage = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  const double xMask = r.I32(), yMask = r.I32();
  const uint32_t usageMask = r.U32(), offBmiMask = r.U32(), cbBmiMask = r.U32(), offBitsMask = r.U32(),
                 cbBitsMask = r.U32();
  DibImage image, mask;
  if (!r.Ok() || !ReadDib(offBmi, cbBmi, offBits, cbBits, usage, image)) return;
  // Clears the pixels whose mask bit is clear, and those lying outside the mask as well. An absent
  // or coloured mask leaves the image whole.
  if (ReadDib(offBmiMask, cbBmiMask, offBitsMask, cbBitsMask, usageMask, mask) && mask.monochrome)
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const long mx = long(x - xSrc + xMask), my = long(y - ySrc + yMask);
        if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height ||
            !mask.bits[size_t(my) * size_t(mask.width) + size_t(mx)])
          image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = 0;
      }
  Canvas.DrawDibParallelogram(corners, image, xSrc, ySrc, cxSrc, cySrc);
}

// SETDIBITSTODEVICE and STRETCHDIBITS.
void EmfRecords::DibBlit(RecordReader& r) {
  r.Skip(16);  // bounds
  const double xDest = r.I32(), yDest = r.I32(), xSrc = r.I32(), ySrc = r.I32(), cxSrc = r.I32(), cySrc = r.I32();
  const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32(), usage = r.U32();
  uint32_t rop = 0x00CC0020;
  // SETDIBITSTODEVICE draws one to one with a plain copy; STRETCHDIBITS then overrides the
  // operation and both sizes.
  double cxDest = cxSrc, cyDest = cySrc;
  if (Type == EMR_STRETCHDIBITS) rop = r.U32(), cxDest = r.I32(), cyDest = r.I32();
  DibImage image;
  if (!r.Ok() || !ReadDib(offBmi, cbBmi, offBits, cbBits, usage, image)) return;
  // Source rectangles of bottom-up DIBs count their y from the bottom row.
  RecordReader probe = Record.Sub(offBmi, cbBmi);
  // Steps over the header size and the width to reach the height, whose positive sign marks a
  // bottom-up bitmap.
  probe.Skip(8);
  const bool bottomUp = probe.I32() > 0;
  // Turns a y counted from the bottom into one counted from the top: with a height of 100, ySrc =
  // 10 and cySrc = 30, the area starts at row 60.
  const double sy = bottomUp ? image.height - ySrc - cySrc : ySrc;
  Canvas.DrawDib({xDest, yDest, xDest + cxDest, yDest + cyDest}, image, xSrc, sy, cxSrc, cySrc, rop);
}

// ALPHABLEND: BLENDFUNCTION's constant alpha times, with AC_SRC_ALPHA, the
// bitmap's own premultiplied alpha.
void EmfRecords::AlphaBlend(RecordReader& r) {
  r.Skip(16);
  const double xDest = r.I32(), yDest = r.I32(), cxDest = r.I32(), cyDest = r.I32();
  r.U8(), r.U8();  // blend operation and flags
  const uint32_t constantAlpha = r.U8(), format = r.U8();
  const BlitSource source = ReadBlitSource(r);
  const double cxSrc = r.I32(), cySrc = r.I32();
  DibImage image;
  if (!r.Ok() || !ReadDib(source.offBmi, source.cbBmi, source.offBits, source.cbBits, source.usage, image)) return;
  // The bitmap's own alpha counts only if the record asks for it and the decoder supplied a value
  // for every pixel; otherwise the pixels are taken as opaque.
  const bool perPixel = (format & 1) && image.alpha.size() == image.pixels.size();
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t p = image.pixels[i], a = perPixel ? image.alpha[i] : 255;
    // Premultiplied channels can not exceed their alpha.
    const auto channel = [&](int shift) {
      const uint32_t c = std::min<uint32_t>(p >> shift & 0xFF, a);
      // Adding 127 rounds to the nearest value. For a channel of 200 and a constant alpha of 128,
      // (25600 + 127) / 255 gives 100. The shift comes after the division.
      return (c * constantAlpha + 127) / 255 << shift;
    };
    // Colour and alpha are scaled by the same constant, so the pixel stays premultiplied.
    image.pixels[i] = ((a * constantAlpha + 127) / 255) << 24 | channel(16) | channel(8) | channel(0);
  }
  const auto a = SourcePixels(source, cxSrc, cySrc, image);
  if (a) Canvas.DrawDib({xDest, yDest, xDest + cxDest, yDest + cyDest}, image, a->x, a->y, a->w, a->h, 0x00CC0020);
}

// TRANSPARENTBLT: the bitmap without the pixels of one colour.
void EmfRecords::TransparentBlit(RecordReader& r) {
  r.Skip(16);
  const double xDest = r.I32(), yDest = r.I32(), cxDest = r.I32(), cyDest = r.I32();
  const ColorRef key = r.U32() & 0xFFFFFF;
  const BlitSource source = ReadBlitSource(r);
  const double cxSrc = r.I32(), cySrc = r.I32();
  DibImage image;
  if (!r.Ok() || !ReadDib(source.offBmi, source.cbBmi, source.offBits, source.cbBits, source.usage, image)) return;
  // The key is stored as 0x00BBGGRR, the pixels as opaque ARGB, so red and blue change places:
  // 0x0000FF becomes 0xFFFF0000.
  const uint32_t keyArgb = 0xFF000000u | (key & 0xFF) << 16 | (key & 0xFF00) | key >> 16;
  for (uint32_t& p : image.pixels)
    if (p == keyArgb) p = 0;
  const auto a = SourcePixels(source, cxSrc, cySrc, image);
  if (a) Canvas.DrawDib({xDest, yDest, xDest + cxDest, yDest + cyDest}, image, a->x, a->y, a->w, a->h, 0x00CC0020);
}

// GRADIENTFILL: TRIVERTEX entries, then rectangles (index pairs) or
// triangles (index triples).
void EmfRecords::GradientFill(RecordReader& r) {
  r.Skip(16);
  const uint32_t vertexCount = r.U32(), shapeCount = r.U32(), mode = r.U32();
  // Each vertex takes 16 bytes: two 32-bit coordinates and four 16-bit channels. The check has to
  // come before the vector is allocated.
  if (!r.Ok() || mode > 2 || vertexCount > r.Remaining() / 16) return;
  std::vector<GdiCanvas::GradientVertex> vertices(vertexCount);
  for (auto& v : vertices) {
    v.at = {double(r.I32()), double(r.I32())};
    // COLOR16: 0xFF00 is full intensity.
    const auto channel = [&] { return std::min(1.0, r.U16() / 65280.0); };
    // Each call consumes the next 16 bits, so the order red, green, blue has to stay. 0x8000 gives
    // 32768 / 65280, about 0.502, and values above 0xFF00 are held at 1.
    v.red = channel(), v.green = channel(), v.blue = channel();
    r.U16();  // alpha: GDI fills opaque
  }
  const size_t perShape = mode == 2 ? 3 : 2;
  // Bounds the index count by the bytes left, at 12 per triangle or 8 per rectangle, before memory
  // is allocated for it.
  if (shapeCount > r.Remaining() / (4 * perShape)) return;
  std::vector<uint32_t> indices(shapeCount * perShape);
  for (uint32_t& i : indices) i = r.U32();
  if (r.Ok()) Canvas.GradientFill(vertices, indices, int(mode));
}

void EmfRecords::PolyTextOut(RecordReader& r) {
  // Bounds, graphics mode and scales, in front of the number of strings.
  r.Skip(28);
  const uint32_t strings = r.U32();
  // The text entries follow one another from byte 40 at 40 bytes each: 40, 80, 120. Text seeks to
  // each by itself, and the loop ends early once the reader has failed.
  for (uint32_t i = 0; i < strings && i < 4096 && r.Ok(); ++i) Text(r, Type == EMR_POLYTEXTOUTW, 8 + 32 + i * 40);
}

void EmfRecords::SmallTextOut(RecordReader& r) {
  TextCall call;
  call.reference = ReadPoint(r);
  const uint32_t chars = r.U32();
  call.options = r.U32();
  r.Skip(12);                                                                 // graphics mode and scales
  if (!(call.options & 0x100)) call.rect = ReadRect(r), call.hasRect = true;  // no ETO_NO_RECT
  const bool small = call.options & 0x200;                                    // ETO_SMALL_CHARS
  // The characters follow the fields directly instead of being found by an offset, one byte each
  // or two in little-endian order. The record gives no advances, so call.dx stays empty.
  const uint8_t* text = r.Bytes(size_t(chars) * (small ? 1 : 2));
  if (!r.Ok() || !text) return;
  if (small)
    call.text = DecodeCharset(text, chars, State().font.charset);
  else
    for (uint32_t i = 0; i < chars; ++i) call.text.push_back(char16_t(text[2 * i] | text[2 * i + 1] << 8));
  Canvas.TextOut(call);
}

}  // namespace

// Fills `h` from the fixed part of the header. On false it may already be partly written and must
// not be used. The reader is copied, so the caller's position does not move.
bool ParseEmfHeader(const RecordReader& file, EmfHeader& h) {
  RecordReader r = file;
  const uint32_t type = r.U32(), size = r.U32();
  // 88 bytes is the size of the basic header; longer ones with extensions are accepted as long as
  // they fit in the file.
  if (type != EMR_HEADER || size < 88 || size > file.Size()) return false;
  r.Skip(16);  // bounds
  h.frameLeft = r.I32(), h.frameTop = r.I32(), h.frameRight = r.I32(), h.frameBottom = r.I32();
  if (r.U32() != kEmfSignature) return false;
  r.U32();  // version
  h.bytes = r.U32();
  r.U32();  // records
  h.handles = r.U16();
  r.U16();
  r.Skip(12);  // description, palette entries
  h.devicePixels = {double(r.I32()), double(r.I32())};
  h.deviceMillimetres = {double(r.I32()), double(r.I32())};
  // These values are divisors below and in PlayEmf, so zero or negative sizes are refused here.
  if (!r.Ok() || h.devicePixels.x <= 0 || h.devicePixels.y <= 0 || h.deviceMillimetres.x <= 0 ||
      h.deviceMillimetres.y <= 0)
    return false;
  // A frame without area, or with reversed edges, makes the file invalid.
  if (h.frameRight <= h.frameLeft || h.frameBottom <= h.frameTop) return false;
  // Pixels per inch: 1920 pixels across 508 mm give 1920 x 25.4 / 508 = 96.
  h.dpiX = h.devicePixels.x * 25.4 / h.deviceMillimetres.x;
  h.dpiY = h.devicePixels.y * 25.4 / h.deviceMillimetres.y;
  if (h.bytes < size) return false;
  // The first comment after the header tells whether EMF+ records follow.
  if (size + 16 <= file.Size()) {
    RecordReader next = file;
    next.Seek(size);
    const uint32_t nextType = next.U32(), nextSize = next.U32();
    // The smallest comment that can hold the EMF+ header: 16 bytes up to and including its
    // identifier, then the 28 bytes of the header record read below.
    if (nextType == EMR_GDICOMMENT && nextSize >= 16 + 28 && nextSize <= file.Size() - size) {
      const RecordReader payload = EmfPlusPayload(file.Sub(size, nextSize));
      RecordReader p = payload;
      if (payload.Ok() && p.U16() == 0x4001) {
        const uint16_t flags = p.U16();
        p.Skip(8);
        p.U32();  // version
        p.U32();  // EMF+ flags
        const uint32_t dpiX = p.U32(), dpiY = p.U32();
        // The EMF+ fields are set together, and only once the whole header record has been read;
        // without them the file still counts as valid plain EMF.
        if (p.Ok()) {
          h.emfPlus = true;
          // The low flag bit marks a dual file, which describes its drawing both in EMF+ and in
          // GDI records.
          h.dual = flags & 1;
          h.plusDpiX = dpiX, h.plusDpiY = dpiY;
        }
      }
    }
  }
  return true;
}

// Plays records until the end-of-file record and returns true only there. A truncated file, an
// invalid record size or an exhausted record budget gives false, and whatever was drawn before
// that stays on `cr`.
bool PlayEmf(const RecordReader& file, const EmfHeader& header, cairo_t* cr, const cairo_matrix_t& deviceToOutput,
             int depth, ExactImage* exact, DrawingWork& work) {
  // A file shorter than its header says is truncated.
  if (file.Size() < header.bytes) return false;
  // Anything in the file beyond the size given in the header is ignored.
  const uint32_t end = header.bytes;
  bool plus = header.emfPlus;
  if (plus && header.dual) {
    // A dual file is played through EMF+ if all of its EMF+ records are known, or if there is no
    // GDI drawing to fall back on. Otherwise its GDI records are played.
    const EmfPlusSurvey survey = SurveyEmfPlus(file, end);
    plus = survey.allKnown || !survey.gdiDrawing;
  }
  GdiCanvas canvas(
      cr, deviceToOutput,
      {header.devicePixels.x / header.deviceMillimetres.x, header.devicePixels.y / header.deviceMillimetres.y}, work);
  EmfRecords records(canvas, header);
  EmfPlusPlayer plusPlayer(canvas, header, deviceToOutput, depth, plus ? exact : nullptr);
  RecordReader r = file;
  size_t offset = 0;
  while (offset + 8 <= end) {
    // Charged for every record, including comments and those without a handler, so that a file of
    // many tiny records ends as well.
    if (!work.ChargeRecord()) return false;
    r.Seek(offset);
    const uint32_t type = r.U32(), size = r.U32();
    // A size below 8 could keep the loop from moving forward. The subtraction can not wrap, since
    // the loop condition has offset + 8 <= end.
    if (size < 8 || size % 4 != 0 || size > end - offset) return false;
    const RecordReader record = file.Sub(offset, size);
    offset += size;
    if (type == EMR_EOF) {
      // The exact pixels stand for the result only if nothing was drawn after they were taken; a
      // different draw count discards them.
      if (exact && exact->drawCountAfter != canvas.DrawCount()) exact->pixels.reset();
      return true;
    }
    if (type == EMR_HEADER) continue;
    if (type == EMR_GDICOMMENT) {
      const RecordReader payload = EmfPlusPayload(record);
      if (payload.Ok()) {
        if (plus) plusPlayer.Play(payload);
        // EMF+ comments end here even when the GDI side is played, while other comments fall
        // through to Play, which has no handler for them.
        continue;
      }
    }
    // During EMF+ playback GDI records take effect only while the EMF+ player allows them;
    // otherwise the same content could be drawn twice.
    if (plus && !plusPlayer.GdiEnabled()) continue;
    records.Play(type, record);
  }
  return false;  // no end-of-file record: truncated
}

}  // namespace vellumark::metafile
