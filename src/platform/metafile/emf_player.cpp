// Enhanced metafile (EMF) playback: the header, the record loop with its
// size checks, objects and every drawing record, with EMF+ taken in.
#include <algorithm>
#include <cmath>

#include "platform/metafile/dib.h"
#include "platform/metafile/emf_plus.h"
#include "platform/metafile/gdi_canvas.h"
#include "platform/metafile/players.h"
#include "platform/metafile/text_encoding.h"

namespace vellumark::metafile {

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kMaxHandles = 65536;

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
};

std::vector<Pt> ReadPoints(RecordReader& r, uint32_t count, bool small) {
  std::vector<Pt> pts;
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

LogicalRect ReadRect(RecordReader& r) {
  LogicalRect rect;
  rect.left = r.I32(), rect.top = r.I32(), rect.right = r.I32(), rect.bottom = r.I32();
  return rect;
}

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
      return std::monostate{};
  }
}

class EmfRecords {
 public:
  EmfRecords(GdiCanvas& canvas, const EmfHeader& header)
      : canvas_(canvas), objects_(std::min<size_t>(std::max<uint32_t>(header.handles, 1), kMaxHandles)) {}
  void Play(uint32_t type, RecordReader r);

 private:
  GdiObject* Slot(uint32_t index) { return index > 0 && index < objects_.size() ? &objects_[index] : nullptr; }
  void Select(uint32_t index);
  void Store(uint32_t index, GdiObject object) {
    if (GdiObject* slot = Slot(index)) *slot = std::move(object);
  }
  void Polys(uint32_t type, RecordReader& r, bool small);
  void PolyPolys(uint32_t type, RecordReader& r, bool small);
  void Text(RecordReader& r, const RecordReader& record, bool wide, size_t emrTextAt);
  void Blit(uint32_t type, RecordReader& r, const RecordReader& record);
  bool ReadDib(const RecordReader& record, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
               uint32_t usage, DibImage& out);
  RegionSpec ReadRegion(RecordReader r);

  GdiCanvas& canvas_;
  std::vector<GdiObject> objects_;
};

void EmfRecords::Select(uint32_t index) {
  GdiObject stock;
  const GdiObject* object = nullptr;
  if (index & 0x80000000u) {
    stock = StockObject(index & 0x7FFFFFFF);
    object = &stock;
  } else {
    object = Slot(index);
  }
  if (!object) return;
  DcState& s = canvas_.State();
  if (auto* p = std::get_if<PenSpec>(object))
    s.pen = *p;
  else if (auto* b = std::get_if<BrushSpec>(object))
    s.brush = *b;
  else if (auto* f = std::get_if<FontSpec>(object))
    s.font = *f;
}

bool EmfRecords::ReadDib(const RecordReader& record, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                         uint32_t usage, DibImage& out) {
  const RecordReader info = record.Sub(offBmi, cbBmi), bits = record.Sub(offBits, cbBits);
  return cbBmi > 0 && info.Ok() && bits.Ok() && DecodeDib(info, bits, usage, out);
}

RegionSpec EmfRecords::ReadRegion(RecordReader r) {
  // RGNDATAHEADER: size, type, count, region size, bounds; then rectangles
  // in device units.
  RegionSpec region;
  const uint32_t headerSize = r.U32();
  r.U32();
  const uint32_t count = r.U32();
  r.Seek(headerSize >= 32 ? headerSize : 32);
  if (!r.Ok() || count > r.Remaining() / 16) return region;
  for (uint32_t i = 0; i < count; ++i) {
    const double l = r.I32(), t = r.I32(), rr = r.I32(), b = r.I32();
    region.rects.push_back(canvas_.DeviceRectToOutput(l, t, rr, b));
  }
  return region;
}

void EmfRecords::Polys(uint32_t type, RecordReader& r, bool small) {
  r.Skip(16);  // bounds
  const uint32_t count = r.U32();
  const std::vector<Pt> pts = ReadPoints(r, count, small);
  if (!r.Ok()) return;
  switch (small ? type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : type) {
    case EMR_POLYBEZIER:
      canvas_.PolyBezier(pts);
      break;
    case EMR_POLYGON:
      canvas_.Polygon(pts);
      break;
    case EMR_POLYLINE:
      canvas_.Polyline(pts);
      break;
    case EMR_POLYBEZIERTO:
      canvas_.PolyBezierTo(pts);
      break;
    case EMR_POLYLINETO:
      canvas_.PolylineTo(pts);
      break;
    default:
      break;
  }
}

void EmfRecords::PolyPolys(uint32_t type, RecordReader& r, bool small) {
  r.Skip(16);
  const uint32_t polys = r.U32(), total = r.U32();
  if (!r.Ok() || polys > r.Remaining() / 4) return;
  std::vector<uint32_t> counts(polys);
  uint64_t sum = 0;
  for (uint32_t& c : counts) sum += (c = r.U32());
  if (sum != total) return;
  const std::vector<Pt> pts = ReadPoints(r, total, small);
  if (!r.Ok()) return;
  std::vector<std::vector<Pt>> groups;
  size_t at = 0;
  for (uint32_t c : counts) {
    groups.emplace_back(pts.begin() + long(at), pts.begin() + long(at + c));
    at += c;
  }
  if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
    canvas_.PolyPolygon(groups);
  else
    canvas_.PolyPolyline(groups);
}

// EMRTEXT at `emrTextAt` of the record: reference, count, string offset,
// options, rectangle, advances offset (offsets from the record start).
void EmfRecords::Text(RecordReader& r, const RecordReader& record, bool wide, size_t emrTextAt) {
  r.Seek(emrTextAt);
  TextCall call;
  call.reference = ReadPoint(r);
  const uint32_t chars = r.U32(), offString = r.U32();
  call.options = r.U32();
  call.rect = ReadRect(r);
  call.hasRect = call.rect.right != call.rect.left && call.rect.bottom != call.rect.top;
  const uint32_t offDx = r.U32();
  if (!r.Ok() || chars > (1u << 16)) return;
  RecordReader text = record.Sub(offString, size_t(chars) * (wide ? 2 : 1));
  if (!text.Ok()) return;
  if (wide) {
    for (uint32_t i = 0; i < chars; ++i) call.text.push_back(char16_t(text.U16()));
  } else {
    call.text = DecodeCharset(text.Data(), chars, canvas_.State().font.charset);
  }
  const bool pairs = call.options & 0x2000;  // ETO_PDY: x and y advances
  RecordReader dx = record.Sub(offDx, size_t(chars) * (pairs ? 8 : 4));
  if (offDx != 0 && dx.Ok()) {
    for (uint32_t i = 0; i < chars; ++i) {
      call.dx.push_back(dx.I32());
      if (pairs) dx.I32();
    }
    // Multi-byte strings give one advance per byte; fold them onto characters.
    if (!wide && call.dx.size() != call.text.size()) call.dx.clear();
  }
  canvas_.TextOut(call);
}

void EmfRecords::Blit(uint32_t type, RecordReader& r, const RecordReader& record) {
  r.Skip(16);  // bounds
  DibImage image;
  if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
    const double xDest = r.I32(), yDest = r.I32(), xSrc = r.I32(), ySrc = r.I32(), cxSrc = r.I32(), cySrc = r.I32();
    const uint32_t offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32(), usage = r.U32();
    uint32_t rop = 0x00CC0020;
    double cxDest = cxSrc, cyDest = cySrc;
    if (type == EMR_STRETCHDIBITS) rop = r.U32(), cxDest = r.I32(), cyDest = r.I32();
    if (!r.Ok() || !ReadDib(record, offBmi, cbBmi, offBits, cbBits, usage, image)) return;
    // Source rectangles of bottom-up DIBs count their y from the bottom row.
    RecordReader probe = record.Sub(offBmi, cbBmi);
    probe.Skip(8);
    const bool bottomUp = probe.I32() > 0;
    const double sy = bottomUp ? image.height - ySrc - cySrc : ySrc;
    canvas_.DrawDib({xDest, yDest, xDest + cxDest, yDest + cyDest}, image, xSrc, sy, cxSrc, cySrc, rop);
    return;
  }
  // BITBLT and STRETCHBLT.
  const double xDest = r.I32(), yDest = r.I32(), cxDest = r.I32(), cyDest = r.I32();
  const uint32_t rop = r.U32();
  const double xSrc = r.I32(), ySrc = r.I32();
  r.Skip(24 + 4);  // source transform, background colour
  const uint32_t usage = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(), cbBits = r.U32();
  double cxSrc = cxDest, cySrc = cyDest;
  if (type == EMR_STRETCHBLT) cxSrc = r.I32(), cySrc = r.I32();
  if (!r.Ok()) return;
  const LogicalRect dest{xDest, yDest, xDest + cxDest, yDest + cyDest};
  if (cbBmi == 0) {
    canvas_.PatBlt(dest, rop);
    return;
  }
  if (ReadDib(record, offBmi, cbBmi, offBits, cbBits, usage, image))
    canvas_.DrawDib(dest, image, xSrc, ySrc, cxSrc, cySrc, rop);
}

void EmfRecords::Play(uint32_t type, RecordReader r) {
  const RecordReader record = r;
  r.Seek(8);
  DcState& s = canvas_.State();
  switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
      Polys(type, r, false);
      break;
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      Polys(type, r, true);
      break;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
      PolyPolys(type, r, false);
      break;
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
      PolyPolys(type, r, true);
      break;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
      r.Skip(16);
      const uint32_t count = r.U32();
      const std::vector<Pt> pts = ReadPoints(r, count, type == EMR_POLYDRAW16);
      const uint8_t* types = r.Bytes(count);
      if (r.Ok() && types) canvas_.PolyDraw(pts, std::vector<uint8_t>(types, types + count));
      break;
    }
    case EMR_SETWINDOWEXTEX: {
      const Pt e = ReadPoint(r);
      if (r.Ok() && canvas_.ExtentsSettable() && e.x != 0 && e.y != 0) s.winExt = e;
      break;
    }
    case EMR_SETWINDOWORGEX:
      if (const Pt p = ReadPoint(r); r.Ok()) s.winOrg = p;
      break;
    case EMR_SETVIEWPORTEXTEX: {
      const Pt e = ReadPoint(r);
      if (r.Ok() && canvas_.ExtentsSettable() && e.x != 0 && e.y != 0) s.vpExt = e;
      break;
    }
    case EMR_SETVIEWPORTORGEX:
      if (const Pt p = ReadPoint(r); r.Ok()) s.vpOrg = p;
      break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      const double xNum = r.I32(), xDen = r.I32(), yNum = r.I32(), yDen = r.I32();
      if (!r.Ok() || xDen == 0 || yDen == 0 || xNum == 0 || yNum == 0 || !canvas_.ExtentsSettable()) break;
      Pt& e = type == EMR_SCALEVIEWPORTEXTEX ? s.vpExt : s.winExt;
      e = {e.x * xNum / xDen, e.y * yNum / yDen};
      break;
    }
    case EMR_SETPIXELV: {
      const Pt p = ReadPoint(r);
      const uint32_t c = r.U32();
      if (r.Ok()) canvas_.SetPixel(p, c);
      break;
    }
    case EMR_SETMAPMODE:
      if (const uint32_t m = r.U32(); r.Ok()) canvas_.SetMapMode(int(m));
      break;
    case EMR_SETBKMODE:
      if (const uint32_t m = r.U32(); r.Ok()) s.bkMode = int(m);
      break;
    case EMR_SETPOLYFILLMODE:
      if (const uint32_t m = r.U32(); r.Ok()) s.polyFillMode = int(m);
      break;
    case EMR_SETROP2:
      if (const uint32_t m = r.U32(); r.Ok()) s.rop2 = int(m);
      break;
    case EMR_SETTEXTALIGN:
      if (const uint32_t m = r.U32(); r.Ok()) s.textAlign = m;
      break;
    case EMR_SETTEXTCOLOR:
      if (const uint32_t c = r.U32(); r.Ok()) s.textColor = c & 0xFFFFFF;
      break;
    case EMR_SETBKCOLOR:
      if (const uint32_t c = r.U32(); r.Ok()) s.bkColor = c & 0xFFFFFF;
      break;
    case EMR_SETARCDIRECTION:
      if (const uint32_t d = r.U32(); r.Ok()) s.clockwise = d == 2;
      break;
    case EMR_SETMITERLIMIT:
      if (const uint32_t m = r.U32(); r.Ok()) s.miterLimit = std::min<double>(m, 1000);
      break;
    case EMR_OFFSETCLIPRGN:
      if (const Pt p = ReadPoint(r); r.Ok()) canvas_.OffsetClip(p.x, p.y);
      break;
    case EMR_MOVETOEX:
      if (const Pt p = ReadPoint(r); r.Ok()) canvas_.MoveTo(p);
      break;
    case EMR_LINETO:
      if (const Pt p = ReadPoint(r); r.Ok()) canvas_.LineTo(p);
      break;
    case EMR_EXCLUDECLIPRECT:
      if (const LogicalRect c = ReadRect(r); r.Ok()) canvas_.ExcludeClipRect(c);
      break;
    case EMR_INTERSECTCLIPRECT:
      if (const LogicalRect c = ReadRect(r); r.Ok()) canvas_.IntersectClipRect(c);
      break;
    case EMR_SAVEDC:
      canvas_.SaveDC();
      break;
    case EMR_RESTOREDC:
      if (const int32_t n = r.I32(); r.Ok()) canvas_.RestoreDC(n);
      break;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
      cairo_matrix_t m;
      m.xx = r.F32(), m.yx = r.F32(), m.xy = r.F32(), m.yy = r.F32(), m.x0 = r.F32(), m.y0 = r.F32();
      const uint32_t mode = type == EMR_SETWORLDTRANSFORM ? 4 : r.U32();
      if (!r.Ok() || !std::isfinite(m.xx + m.yx + m.xy + m.yy + m.x0 + m.y0)) break;
      cairo_matrix_t result;
      switch (mode) {
        case 1:
          cairo_matrix_init_identity(&s.world);
          break;
        case 2:
          cairo_matrix_multiply(&result, &m, &s.world), s.world = result;
          break;
        case 3:
          cairo_matrix_multiply(&result, &s.world, &m), s.world = result;
          break;
        case 4:
          s.world = m;
          break;
        default:
          break;
      }
      break;
    }
    case EMR_SELECTOBJECT:
      if (const uint32_t i = r.U32(); r.Ok()) Select(i);
      break;
    case EMR_DELETEOBJECT:
      if (const uint32_t i = r.U32(); r.Ok()) Store(i, std::monostate{});
      break;
    case EMR_CREATEPEN: {
      const uint32_t index = r.U32();
      PenSpec pen;
      pen.style = r.U32();
      pen.width = r.I32();
      r.I32();
      pen.color = r.U32() & 0xFFFFFF;
      if (pen.width > 0) pen.style |= 0x10000;  // a nonzero width is in logical units
      if (r.Ok()) Store(index, pen);
      break;
    }
    case EMR_EXTCREATEPEN: {
      const uint32_t index = r.U32();
      r.Skip(16);  // bitmap of a pattern pen: drawn with the pen colour
      PenSpec pen;
      pen.style = r.U32();
      pen.width = r.U32();
      const uint32_t brushStyle = r.U32();
      pen.color = r.U32() & 0xFFFFFF;
      r.U32();
      const uint32_t entries = r.U32();
      if (brushStyle == 1) pen.style = (pen.style & ~0xFu) | 5;  // BS_NULL
      for (uint32_t i = 0; i < entries && i < 64 && r.Ok(); ++i) pen.dashes.push_back(r.U32());
      if (r.Ok() || entries > 0) Store(index, pen);
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      const uint32_t index = r.U32();
      const uint32_t style = r.U32();
      BrushSpec brush;
      brush.color = r.U32() & 0xFFFFFF;
      brush.hatch = static_cast<int>(r.U32());
      brush.kind = style == 1 ? BrushSpec::Kind::Null : style == 2 ? BrushSpec::Kind::Hatched : BrushSpec::Kind::Solid;
      if (r.Ok()) Store(index, brush);
      break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      const uint32_t index = r.U32(), usage = r.U32(), offBmi = r.U32(), cbBmi = r.U32(), offBits = r.U32(),
                     cbBits = r.U32();
      auto image = std::make_shared<DibImage>();
      BrushSpec brush;
      if (r.Ok() && ReadDib(record, offBmi, cbBmi, offBits, cbBits, usage, *image)) {
        brush.kind = BrushSpec::Kind::Pattern;
        brush.pattern = image;
        brush.usesDcColors = type == EMR_CREATEMONOBRUSH;
      }
      Store(index, brush);
      break;
    }
    case EMR_CREATEPALETTE:
      if (const uint32_t i = r.U32(); r.Ok()) Store(i, PaletteSpec{});
      break;
    case EMR_EXTCREATEFONTINDIRECTW: {
      const uint32_t index = r.U32();
      FontSpec font;
      font.height = r.I32(), font.width = r.I32(), font.escapement = r.I32();
      r.I32();
      font.weight = r.I32();
      font.italic = r.U8(), font.underline = r.U8(), font.strikeout = r.U8(), font.charset = r.U8();
      r.Skip(4);
      std::u16string face;
      for (int i = 0; i < 32; ++i) {
        const char16_t c = char16_t(r.U16());
        if (c == 0) break;
        face.push_back(c);
      }
      font.face = Utf16ToUtf8(face);
      if (r.Ok() || !face.empty()) Store(index, font);
      break;
    }
    case EMR_ANGLEARC: {
      const Pt c = ReadPoint(r);
      const double radius = r.U32(), start = r.F32(), sweep = r.F32();
      if (r.Ok() && std::isfinite(start + sweep)) canvas_.AngleArc(c, radius, start, sweep);
      break;
    }
    case EMR_ELLIPSE:
      if (const LogicalRect b = ReadRect(r); r.Ok()) canvas_.Ellipse(b);
      break;
    case EMR_RECTANGLE:
      if (const LogicalRect b = ReadRect(r); r.Ok()) canvas_.Rectangle(b);
      break;
    case EMR_ROUNDRECT: {
      const LogicalRect b = ReadRect(r);
      const Pt corner = ReadPoint(r);
      if (r.Ok()) canvas_.RoundRect(b, corner.x, corner.y);
      break;
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: {
      const LogicalRect b = ReadRect(r);
      const Pt start = ReadPoint(r), end = ReadPoint(r);
      const auto kind = type == EMR_ARC     ? GdiCanvas::ArcKind::Arc
                        : type == EMR_CHORD ? GdiCanvas::ArcKind::Chord
                        : type == EMR_PIE   ? GdiCanvas::ArcKind::Pie
                                            : GdiCanvas::ArcKind::ArcTo;
      if (r.Ok()) canvas_.Arc(kind, b, start, end);
      break;
    }
    case EMR_BEGINPATH:
      canvas_.BeginPath();
      break;
    case EMR_ENDPATH:
      canvas_.EndPath();
      break;
    case EMR_ABORTPATH:
      canvas_.AbortPath();
      break;
    case EMR_CLOSEFIGURE:
      canvas_.CloseFigure();
      break;
    case EMR_FILLPATH:
      canvas_.FillPath();
      break;
    case EMR_STROKEPATH:
      canvas_.StrokePath();
      break;
    case EMR_STROKEANDFILLPATH:
      canvas_.StrokeAndFillPath();
      break;
    case EMR_SELECTCLIPPATH:
      if (const uint32_t m = r.U32(); r.Ok()) canvas_.SelectClipPath(int(m));
      break;
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
    case EMR_PAINTRGN: {
      r.Skip(16);
      const uint32_t size = r.U32();
      uint32_t brushIndex = 0;
      Pt frame;
      if (type != EMR_PAINTRGN) brushIndex = r.U32();
      if (type == EMR_FRAMERGN) frame = ReadPoint(r);
      if (!r.Ok()) break;
      const RegionSpec region = ReadRegion(r.Sub(r.Position(), std::min<size_t>(size, r.Remaining())));
      BrushSpec brush = s.brush;
      if (type != EMR_PAINTRGN) {
        GdiObject stock = StockObject(brushIndex & 0x7FFFFFFF);
        const GdiObject* object = (brushIndex & 0x80000000u) ? &stock : Slot(brushIndex);
        const BrushSpec* b = object ? std::get_if<BrushSpec>(object) : nullptr;
        if (!b) break;
        brush = *b;
      }
      if (type == EMR_FRAMERGN)
        canvas_.FrameRegion(region, brush, frame.x, frame.y);
      else
        canvas_.FillRegion(region, brush);
      break;
    }
    case EMR_EXTSELECTCLIPRGN: {
      const uint32_t size = r.U32(), mode = r.U32();
      if (!r.Ok()) break;
      if (size == 0) {
        canvas_.SelectClipRegion(nullptr, int(mode));
        break;
      }
      const RegionSpec region = ReadRegion(r.Sub(r.Position(), std::min<size_t>(size, r.Remaining())));
      canvas_.SelectClipRegion(&region, int(mode));
      break;
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS:
      Blit(type, r, record);
      break;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
      Text(r, record, type == EMR_EXTTEXTOUTW, 8 + 28);
      break;
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: {
      r.Skip(28);
      const uint32_t strings = r.U32();
      for (uint32_t i = 0; i < strings && i < 4096 && r.Ok(); ++i)
        Text(r, record, type == EMR_POLYTEXTOUTW, 8 + 32 + i * 40);
      break;
    }
    case EMR_SMALLTEXTOUT: {
      TextCall call;
      call.reference = ReadPoint(r);
      const uint32_t chars = r.U32();
      call.options = r.U32();
      r.Skip(12);                                                                 // graphics mode and scales
      if (!(call.options & 0x100)) call.rect = ReadRect(r), call.hasRect = true;  // no ETO_NO_RECT
      const bool small = call.options & 0x200;                                    // ETO_SMALL_CHARS
      const uint8_t* text = r.Bytes(size_t(chars) * (small ? 1 : 2));
      if (!r.Ok() || !text) break;
      if (small)
        call.text = DecodeCharset(text, chars, s.font.charset);
      else
        for (uint32_t i = 0; i < chars; ++i) call.text.push_back(char16_t(text[2 * i] | text[2 * i + 1] << 8));
      canvas_.TextOut(call);
      break;
    }
    default:
      break;  // palettes, colour management, hints and unknown records
  }
}

}  // namespace

bool ParseEmfHeader(const RecordReader& file, EmfHeader& h) {
  RecordReader r = file;
  const uint32_t type = r.U32(), size = r.U32();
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
  if (!r.Ok() || h.devicePixels.x <= 0 || h.devicePixels.y <= 0 || h.deviceMillimetres.x <= 0 ||
      h.deviceMillimetres.y <= 0)
    return false;
  if (h.frameRight <= h.frameLeft || h.frameBottom <= h.frameTop) return false;
  h.dpiX = h.devicePixels.x * 25.4 / h.deviceMillimetres.x;
  h.dpiY = h.devicePixels.y * 25.4 / h.deviceMillimetres.y;
  if (h.bytes < size) return false;
  // The first comment after the header tells whether EMF+ records follow.
  if (size + 16 <= file.Size()) {
    RecordReader next = file;
    next.Seek(size);
    const uint32_t nextType = next.U32(), nextSize = next.U32();
    if (nextType == EMR_GDICOMMENT && nextSize >= 16 + 28 && nextSize <= file.Size() - size) {
      const RecordReader payload = EmfPlusPayload(file.Sub(size, nextSize));
      RecordReader p = payload;
      if (payload.Ok() && p.U16() == 0x4001) {
        const uint16_t flags = p.U16();
        p.Skip(8);
        p.U32();  // version
        p.U32();  // EMF+ flags
        const uint32_t dpiX = p.U32(), dpiY = p.U32();
        if (p.Ok()) {
          h.emfPlus = true;
          h.dual = flags & 1;
          h.plusDpiX = dpiX, h.plusDpiY = dpiY;
        }
      }
    }
  }
  return true;
}

bool PlayEmf(const RecordReader& file, const EmfHeader& header, cairo_t* cr, const cairo_matrix_t& deviceToOutput,
             int depth, ExactImage* exact) {
  // A file shorter than its header says is truncated.
  if (file.Size() < header.bytes) return false;
  const uint32_t end = header.bytes;
  bool plus = header.emfPlus;
  if (plus && header.dual) {
    const EmfPlusSurvey survey = SurveyEmfPlus(file, end);
    plus = survey.allKnown || !survey.gdiDrawing;
  }
  GdiCanvas canvas(
      cr, deviceToOutput,
      {header.devicePixels.x / header.deviceMillimetres.x, header.devicePixels.y / header.deviceMillimetres.y});
  EmfRecords records(canvas, header);
  EmfPlusPlayer plusPlayer(canvas, header, deviceToOutput, depth, plus ? exact : nullptr);
  RecordReader r = file;
  size_t offset = 0;
  while (offset + 8 <= end) {
    r.Seek(offset);
    const uint32_t type = r.U32(), size = r.U32();
    if (size < 8 || size % 4 != 0 || size > end - offset) return false;
    const RecordReader record = file.Sub(offset, size);
    offset += size;
    if (type == EMR_EOF) {
      if (exact && exact->drawCountAfter != canvas.DrawCount()) exact->pixels.reset();
      return true;
    }
    if (type == EMR_HEADER) continue;
    if (type == EMR_GDICOMMENT) {
      const RecordReader payload = EmfPlusPayload(record);
      if (payload.Ok()) {
        if (plus) plusPlayer.Play(payload);
        continue;
      }
    }
    if (plus && !plusPlayer.GdiEnabled()) continue;
    records.Play(type, record);
  }
  return false;  // no end-of-file record: truncated
}

}  // namespace vellumark::metafile
