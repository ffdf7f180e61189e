// Windows metafile (WMF) playback, placeable and plain: headers, the frame of
// a plain file, the object table and the drawing records.
#include <algorithm>
#include <cmath>

#include "platform/metafile/dib.h"
#include "platform/metafile/gdi_canvas.h"
#include "platform/metafile/players.h"
#include "platform/metafile/text_encoding.h"

namespace vellumark::metafile {

namespace {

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

// Record boundaries: offset of the first record, then each record's size.
struct WmfRecordView {
  uint16_t function = 0;
  RecordReader params;  // after the six-byte record header
};

class WmfRecords {
 public:
  WmfRecords(GdiCanvas& canvas, uint16_t objects) : canvas_(canvas), objects_(std::max<uint16_t>(objects, 1)) {}
  void Play(uint16_t function, RecordReader r);

 private:
  void Create(GdiObject object) {
    // A new object takes the lowest free slot; with none free it is lost.
    for (GdiObject& slot : objects_)
      if (std::holds_alternative<std::monostate>(slot)) {
        slot = std::move(object);
        return;
      }
  }
  GdiObject* Slot(uint16_t i) { return i < objects_.size() ? &objects_[i] : nullptr; }
  const RegionSpec* RegionAt(uint16_t i) {
    GdiObject* o = Slot(i);
    return o ? std::get_if<RegionSpec>(o) : nullptr;
  }
  std::vector<Pt> Points(RecordReader& r, uint32_t count) {
    std::vector<Pt> pts;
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
  // Rectangle stored bottom, right, top, left.
  static LogicalRect ReversedRect(RecordReader& r) {
    LogicalRect rect;
    rect.bottom = r.I16(), rect.right = r.I16(), rect.top = r.I16(), rect.left = r.I16();
    return rect;
  }
  void Text(RecordReader& r, bool extended);
  void Bitmap(uint16_t function, RecordReader& r, size_t words);
  RegionSpec ReadRegion(RecordReader& r);

  GdiCanvas& canvas_;
  std::vector<GdiObject> objects_;
};

RegionSpec WmfRecords::ReadRegion(RecordReader& r) {
  // Region object: header, bounds, then scans of (count, top, bottom,
  // count / 2 (left, right) pairs, count).
  RegionSpec region;
  r.Skip(2 + 2 + 4 + 2);
  const uint16_t scans = r.I16();
  r.Skip(2 + 8);
  const cairo_matrix_t m = canvas_.LogicalToOutput();
  for (uint16_t s = 0; s < scans && r.Ok(); ++s) {
    const uint16_t count = r.U16();
    const double top = r.I16(), bottom = r.I16();
    for (uint16_t k = 0; k + 1 < count && r.Ok(); k += 2) {
      double l = r.I16(), rr = r.I16(), t = top, b = bottom;
      cairo_matrix_transform_point(&m, &l, &t);
      cairo_matrix_transform_point(&m, &rr, &b);
      region.rects.push_back({std::min(l, rr), std::min(t, b), std::fabs(rr - l), std::fabs(b - t)});
    }
    r.U16();
  }
  return region;
}

void WmfRecords::Text(RecordReader& r, bool extended) {
  TextCall call;
  size_t count;
  const uint8_t* bytes;
  if (!extended) {
    count = size_t(std::max<int16_t>(r.I16(), 0));
    bytes = r.Bytes(count);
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
    if (r.Ok() && r.Remaining() >= count * 2)
      for (size_t i = 0; i < count; ++i) call.dx.push_back(r.I16());
  }
  if (!r.Ok() || !bytes) return;
  call.text = DecodeCharset(bytes, count, canvas_.State().font.charset);
  if (call.dx.size() != call.text.size()) call.dx.clear();  // multi-byte text: the font's own advances
  canvas_.TextOut(call);
}

void WmfRecords::Bitmap(uint16_t function, RecordReader& r, size_t words) {
  const uint32_t rop = r.U32();
  // Records without a bitmap are exactly the fixed size given by the high
  // byte of the function number (in words, with the header).
  const bool noBitmap = words == size_t(function >> 8) + 3u;
  double srcW = 0, srcH = 0, sy = 0, sx = 0, dh, dw, dy, dx;
  uint16_t usage = 0;
  if (function == META_STRETCHDIB) usage = r.U16();
  if (function == META_DIBSTRETCHBLT || function == META_STRETCHDIB) srcH = r.I16(), srcW = r.I16();
  sy = r.I16(), sx = r.I16();
  if (noBitmap) r.Skip(2);
  dh = r.I16(), dw = r.I16(), dy = r.I16(), dx = r.I16();
  if (function == META_DIBBITBLT) srcW = dw, srcH = dh;
  if (!r.Ok()) return;
  const LogicalRect dest{dx, dy, dx + dw, dy + dh};
  if (noBitmap) {
    canvas_.PatBlt(dest, rop);
    return;
  }
  DibImage image;
  if (!DecodePackedDib(r.Sub(r.Position(), r.Remaining()), usage, image)) return;
  RecordReader probe = r.Sub(r.Position(), r.Remaining());
  probe.Skip(8);
  const bool bottomUp = probe.I32() > 0;
  if (function == META_STRETCHDIB && bottomUp) sy = image.height - sy - srcH;
  canvas_.DrawDib(dest, image, sx, sy, srcW, srcH, rop);
}

void WmfRecords::Play(uint16_t function, RecordReader r) {
  const size_t words = r.Size() / 2 + 3;
  DcState& s = canvas_.State();
  switch (function) {
    case META_SETBKCOLOR:
      if (const uint32_t c = r.U32(); r.Ok()) s.bkColor = c & 0xFFFFFF;
      break;
    case META_SETTEXTCOLOR:
      if (const uint32_t c = r.U32(); r.Ok()) s.textColor = c & 0xFFFFFF;
      break;
    case META_SETBKMODE:
      if (const uint16_t m = r.U16(); r.Ok()) s.bkMode = m;
      break;
    case META_SETMAPMODE:
      // The frame maps the window onto the picture; only the isotropic
      // constraint of the mapping modes applies.
      if (const uint16_t m = r.U16(); r.Ok()) s.mapMode = m == MM_ISOTROPIC ? MM_ISOTROPIC : MM_ANISOTROPIC;
      break;
    case META_SETROP2:
      if (const uint16_t m = r.U16(); r.Ok()) s.rop2 = m;
      break;
    case META_SETPOLYFILLMODE:
      if (const uint16_t m = r.U16(); r.Ok()) s.polyFillMode = m;
      break;
    case META_SETTEXTALIGN:
      if (const uint16_t m = r.U16(); r.Ok()) s.textAlign = m;
      break;
    case META_SETWINDOWORG: {
      const double y = r.I16(), x = r.I16();
      if (r.Ok()) s.winOrg = {x, y};
      break;
    }
    case META_SETWINDOWEXT: {
      const double y = r.I16(), x = r.I16();
      if (r.Ok() && x != 0 && y != 0) s.winExt = {x, y};
      break;
    }
    case META_OFFSETWINDOWORG: {
      const double y = r.I16(), x = r.I16();
      if (r.Ok()) s.winOrg = {s.winOrg.x + x, s.winOrg.y + y};
      break;
    }
    case META_SCALEWINDOWEXT: {
      const double yDen = r.I16(), yNum = r.I16(), xDen = r.I16(), xNum = r.I16();
      if (r.Ok() && xDen && yDen && xNum && yNum) s.winExt = {s.winExt.x * xNum / xDen, s.winExt.y * yNum / yDen};
      break;
    }
    case META_LINETO:
    case META_MOVETO: {
      const double y = r.I16(), x = r.I16();
      if (!r.Ok()) break;
      if (function == META_LINETO)
        canvas_.LineTo({x, y});
      else
        canvas_.MoveTo({x, y});
      break;
    }
    case META_EXCLUDECLIPRECT:
      if (const LogicalRect c = ReversedRect(r); r.Ok()) canvas_.ExcludeClipRect(c);
      break;
    case META_INTERSECTCLIPRECT:
      if (const LogicalRect c = ReversedRect(r); r.Ok()) canvas_.IntersectClipRect(c);
      break;
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
      const double ey = r.I16(), ex = r.I16(), sy = r.I16(), sx = r.I16();
      const LogicalRect box = ReversedRect(r);
      const auto kind = function == META_ARC   ? GdiCanvas::ArcKind::Arc
                        : function == META_PIE ? GdiCanvas::ArcKind::Pie
                                               : GdiCanvas::ArcKind::Chord;
      if (r.Ok()) canvas_.Arc(kind, box, {sx, sy}, {ex, ey});
      break;
    }
    case META_ELLIPSE:
      if (const LogicalRect b = ReversedRect(r); r.Ok()) canvas_.Ellipse(b);
      break;
    case META_RECTANGLE:
      if (const LogicalRect b = ReversedRect(r); r.Ok()) canvas_.Rectangle(b);
      break;
    case META_ROUNDRECT: {
      const double h = r.I16(), w = r.I16();
      const LogicalRect b = ReversedRect(r);
      if (r.Ok()) canvas_.RoundRect(b, w, h);
      break;
    }
    case META_PATBLT: {
      const uint32_t rop = r.U32();
      const double h = r.I16(), w = r.I16(), y = r.I16(), x = r.I16();
      if (r.Ok()) canvas_.PatBlt({x, y, x + w, y + h}, rop);
      break;
    }
    case META_SAVEDC:
      canvas_.SaveDC();
      break;
    case META_RESTOREDC:
      if (const int16_t n = r.I16(); r.Ok()) canvas_.RestoreDC(n);
      break;
    case META_SETPIXEL: {
      const uint32_t c = r.U32();
      const double y = r.I16(), x = r.I16();
      if (r.Ok()) canvas_.SetPixel({x, y}, c & 0xFFFFFF);
      break;
    }
    case META_OFFSETCLIPRGN: {
      const double y = r.I16(), x = r.I16();
      if (r.Ok()) canvas_.OffsetClip(x, y);
      break;
    }
    case META_TEXTOUT:
      Text(r, false);
      break;
    case META_EXTTEXTOUT:
      Text(r, true);
      break;
    case META_POLYGON:
    case META_POLYLINE: {
      const int16_t count = r.I16();
      const std::vector<Pt> pts = Points(r, uint32_t(std::max<int16_t>(count, 0)));
      if (!r.Ok()) break;
      if (function == META_POLYGON)
        canvas_.Polygon(pts);
      else
        canvas_.Polyline(pts);
      break;
    }
    case META_POLYPOLYGON: {
      const uint16_t polys = r.U16();
      if (polys > r.Remaining() / 2) break;
      std::vector<uint16_t> counts(polys);
      for (uint16_t& c : counts) c = r.U16();
      std::vector<std::vector<Pt>> groups;
      for (uint16_t c : counts) groups.push_back(Points(r, c));
      if (r.Ok()) canvas_.PolyPolygon(groups);
      break;
    }
    case META_FILLREGION:
    case META_FRAMEREGION: {
      const uint16_t region = r.U16(), brush = r.U16();
      double h = 1, w = 1;
      if (function == META_FRAMEREGION) h = r.I16(), w = r.I16();
      const RegionSpec* rg = RegionAt(region);
      GdiObject* b = Slot(brush);
      const BrushSpec* spec = b ? std::get_if<BrushSpec>(b) : nullptr;
      if (!r.Ok() || !rg || !spec) break;
      if (function == META_FILLREGION)
        canvas_.FillRegion(*rg, *spec);
      else
        canvas_.FrameRegion(*rg, *spec, w, h);
      break;
    }
    case META_PAINTREGION:
      if (const uint16_t region = r.U16(); r.Ok() && RegionAt(region)) canvas_.FillRegion(*RegionAt(region), s.brush);
      break;
    case META_SELECTCLIPREGION:
      // A region that is not one (or index 0 in the usual writers' sense of
      // "no region") resets the clip.
      if (const uint16_t region = r.U16(); r.Ok()) canvas_.SelectClipRegion(RegionAt(region), 5);
      break;
    case META_SELECTOBJECT: {
      const uint16_t i = r.U16();
      GdiObject* o = r.Ok() ? Slot(i) : nullptr;
      if (!o) break;
      if (auto* p = std::get_if<PenSpec>(o))
        s.pen = *p;
      else if (auto* b = std::get_if<BrushSpec>(o))
        s.brush = *b;
      else if (auto* f = std::get_if<FontSpec>(o))
        s.font = *f;
      else if (auto* rg = std::get_if<RegionSpec>(o))
        canvas_.SelectClipRegion(rg, 5);
      break;
    }
    case META_DELETEOBJECT:
      if (GdiObject* o = Slot(r.U16()); r.Ok() && o) *o = std::monostate{};
      break;
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB:
      Bitmap(function, r, words);
      break;
    case META_SETDIBTODEV: {
      const uint16_t usage = r.U16();
      r.U16(), r.U16();  // scan count and start
      const double sy = r.I16(), sx = r.I16(), h = r.I16(), w = r.I16(), dy = r.I16(), dx = r.I16();
      DibImage image;
      if (r.Ok() && DecodePackedDib(r.Sub(r.Position(), r.Remaining()), usage, image))
        canvas_.DrawDib({dx, dy, dx + w, dy + h}, image, sx, image.height - sy - h, w, h, 0x00CC0020);
      break;
    }
    case META_CREATEPENINDIRECT: {
      PenSpec pen;
      pen.style = r.U16();
      pen.width = r.I16();
      r.I16();
      pen.color = r.U32() & 0xFFFFFF;
      if (pen.width > 0) pen.style |= 0x10000;
      Create(pen);  // created even when truncated: the slot numbering must hold
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      BrushSpec brush;
      const uint16_t style = r.U16();
      brush.color = r.U32() & 0xFFFFFF;
      brush.hatch = r.U16();
      brush.kind = style == 1 ? BrushSpec::Kind::Null : style == 2 ? BrushSpec::Kind::Hatched : BrushSpec::Kind::Solid;
      Create(brush);
      break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
      r.U16();  // style
      const uint16_t usage = r.U16();
      BrushSpec brush;
      auto image = std::make_shared<DibImage>();
      if (DecodePackedDib(r.Sub(r.Position(), r.Remaining()), usage, *image)) {
        brush.kind = BrushSpec::Kind::Pattern;
        brush.pattern = image;
        brush.usesDcColors = image->monochrome;
      }
      Create(brush);
      break;
    }
    case META_CREATEPATTERNBRUSH: {
      BrushSpec brush;
      brush.color = 0x808080;  // device-dependent bitmap: drawn as a mid grey
      Create(brush);
      break;
    }
    case META_CREATEFONTINDIRECT: {
      FontSpec font;
      font.height = r.I16(), font.width = r.I16(), font.escapement = r.I16();
      r.I16();
      font.weight = r.I16();
      font.italic = r.U8(), font.underline = r.U8(), font.strikeout = r.U8(), font.charset = r.U8();
      r.Skip(4);
      const size_t n = std::min<size_t>(32, r.Remaining());
      const uint8_t* face = r.Bytes(n);
      if (face) {
        const size_t len = size_t(std::find(face, face + n, 0) - face);
        font.face = Utf16ToUtf8(DecodeCharset(face, len, font.charset));
      }
      Create(font);
      break;
    }
    case META_CREATEPALETTE:
      Create(PaletteSpec{});
      break;
    case META_CREATEREGION:
      Create(ReadRegion(r));
      break;
    default:
      break;  // escapes, palettes, text spacing and unknown records
  }
}

}  // namespace

bool ParseWmfHeader(const RecordReader& file, WmfHeader& h) {
  RecordReader r = file;
  size_t start = 0;
  if (r.U32() == kPlaceableKey) {
    r.U16();
    const int16_t left = r.I16(), top = r.I16(), right = r.I16(), bottom = r.I16();
    const uint16_t inch = r.U16();
    if (!r.Ok() || inch == 0 || left == right || top == bottom) return false;
    h.placeable = true;
    h.left = std::min(left, right), h.top = std::min(top, bottom);
    h.width = std::abs(right - left), h.height = std::abs(bottom - top);
    h.dpi = inch;
    start = 22;
  }
  auto headerAt = [&](size_t at) {
    r.Seek(at);
    const uint16_t type = r.U16(), headerWords = r.U16(), version = r.U16();
    r.U32();
    h.objects = r.U16();
    return r.Ok() && (type == 1 || type == 2) && headerWords == 9 && (version == 0x100 || version == 0x300);
  };
  // Placeable headers embedded in EMF+ images are sometimes padded to 24 bytes.
  if (!headerAt(start) && !(h.placeable && headerAt(start += 2))) return false;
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
  return haveExtent;
}

bool PlayWmf(const RecordReader& file, const WmfHeader& header, cairo_t* cr, int outWidth, int outHeight) {
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  GdiCanvas canvas(cr, identity, {header.dpi / 25.4, header.dpi / 25.4});
  DcState& s = canvas.State();
  // The window starts as the frame and maps onto the whole picture.
  s.mapMode = MM_ANISOTROPIC;
  s.winOrg = {header.left, header.top};
  s.winExt = {header.width, header.height};
  s.vpOrg = {0, 0};
  s.vpExt = {double(outWidth), double(outHeight)};
  WmfRecords records(canvas, header.objects);
  RecordReader r = file;
  size_t offset = header.recordsStart;
  while (offset < file.Size()) {
    if (file.Size() - offset < 6) return false;
    r.Seek(offset);
    const uint32_t words = r.U32();
    const uint16_t function = r.U16();
    if (words < 3 || words > (file.Size() - offset) / 2) return false;  // truncated or bad size
    if (function == META_EOF) return true;
    records.Play(function, file.Sub(offset + 6, size_t(words) * 2 - 6));
    offset += size_t(words) * 2;
  }
  return true;  // ends on a record boundary without an end record: accepted
}

}  // namespace vellumark::metafile
