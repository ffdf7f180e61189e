// The EMF+ player: objects by id, the drawing records (shapes, paths,
// images, strings) with their brushes and pens, world and page transforms,
// save/restore and clipping.
#include "platform/metafile/emf_plus.h"

#include <algorithm>
#include <cmath>

#include "platform/drawing/cairo_handles.h"
#include "platform/metafile/dib.h"
#include "platform/metafile/record_table.h"

namespace vellumark::metafile {

namespace {

// Plays EMF+ records carried in EMF comments: EmfPlusPayload cuts the record stream out of a
// comment, Play walks it, and Record picks a handler by type. Object records fill numbered slots
// (brushes, pens, paths, images, fonts, regions, string formats) that later drawing records refer
// to, so the order of records matters. Most drawing handlers read and check their data, then pass
// a callback that builds a path to Fill, Stroke or Paint, which prepare the cairo context.
// Coordinates pass through the world, container, page and device-to-output matrices in that order.
// Save and the container records push state_ on one stack, and Restore brings it back.
constexpr uint32_t kEmfPlusId = 0x2B464D45;  // "EMF+"
constexpr double kPi = 3.14159265358979323846;

enum PlusRecord : uint16_t {
  kHeader = 0x4001,
  kEndOfFile = 0x4002,
  kComment = 0x4003,
  kGetDC = 0x4004,
  kObject = 0x4008,
  kClear = 0x4009,
  kFillRects = 0x400A,
  kDrawRects = 0x400B,
  kFillPolygon = 0x400C,
  kDrawLines = 0x400D,
  kFillEllipse = 0x400E,
  kDrawEllipse = 0x400F,
  kFillPie = 0x4010,
  kDrawPie = 0x4011,
  kDrawArc = 0x4012,
  kFillRegion = 0x4013,
  kFillPath = 0x4014,
  kDrawPath = 0x4015,
  kFillClosedCurve = 0x4016,
  kDrawClosedCurve = 0x4017,
  kDrawCurve = 0x4018,
  kDrawBeziers = 0x4019,
  kDrawImage = 0x401A,
  kDrawImagePoints = 0x401B,
  kDrawString = 0x401C,
  kSetRenderingOrigin = 0x401D,
  kSetAntiAliasMode = 0x401E,
  kSave = 0x4025,
  kRestore = 0x4026,
  kBeginContainer = 0x4027,
  kBeginContainerNoParams = 0x4028,
  kEndContainer = 0x4029,
  kSetWorldTransform = 0x402A,
  kResetWorldTransform = 0x402B,
  kMultiplyWorldTransform = 0x402C,
  kTranslateWorldTransform = 0x402D,
  kScaleWorldTransform = 0x402E,
  kRotateWorldTransform = 0x402F,
  kSetPageTransform = 0x4030,
  kResetClip = 0x4031,
  kSetClipRect = 0x4032,
  kSetClipPath = 0x4033,
  kSetClipRegion = 0x4034,
  kOffsetClip = 0x4035,
  kDrawDriverString = 0x4036,
};

// Every record up to DrawDriverString; not StrokeFillPath, serializable
// objects (image effects) nor the terminal-server records.
bool IsKnown(uint16_t type) {
  // A range test with three holes, so values inside the range that the enum does not name, such as
  // 0x4020, count as known too. Record finds no handler for those and passes over them.
  return type >= kHeader && type <= kDrawDriverString && type != 0x4005 && type != 0x4006 && type != 0x4007;
}

// Calls f(type, flags, data) for each record of a payload; stops at the
// first malformed one.
template <typename F>
void ForEachRecord(RecordReader payload, F&& f) {
  // A record header takes 12 bytes: two 16-bit and two 32-bit fields. A shorter tail is ignored.
  while (payload.Remaining() >= 12) {
    const size_t start = payload.Position();
    const uint16_t type = payload.U16(), flags = payload.U16();
    const uint32_t size = payload.U32(), dataSize = payload.U32();
    // The size includes the header, and Remaining() has already dropped by 12, hence the + 12. A
    // size of at least 12 also makes the loop move forward and keeps size - 12 from wrapping.
    if (size < 12 || size > payload.Remaining() + 12 || dataSize > size - 12) return;
    // The callback gets a reader of its own, so a handler that reads too little or too much does
    // not shift the next record. With size 28 and dataSize 14 it sees 14 bytes, and the walk
    // resumes 28 bytes after start.
    f(type, flags, payload.Sub(start + 12, dataSize));
    payload.Seek(start + size);
  }
}

// A rectangle of a drawing record: int16 when compressed, else float.
std::array<double, 4> ReadRect(RecordReader& r, bool compressed) {
  // Braced lists are evaluated left to right, so the four reads come in the stored order; the
  // arguments of an ordinary function call would not promise that.
  if (compressed) return {double(r.I16()), double(r.I16()), double(r.I16()), double(r.I16())};
  return {r.F32(), r.F32(), r.F32(), r.F32()};
}

// Draws a unit circle under a matrix that stretches it to the box. Cairo transforms path points as
// they are added, so restoring the matrix leaves the ellipse in place and a later stroke keeps an
// even width.
void AddEllipse(cairo_t* cr, double x, double y, double w, double h) {
  // A zero scale cannot be inverted and would put the cairo context into an error state, which
  // would stop the drawing that follows.
  if (w == 0 || h == 0) return;
  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  // Without a new sub-path cairo_arc would draw a line from the current point to the start of the
  // circle.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// An arc of the ellipse in (x, y, w, h) from `start` sweeping `sweep`
// degrees clockwise; `pie` joins its ends through the centre.
void AddArc(cairo_t* cr, const std::array<double, 4>& box, double start, double sweep, bool pie) {
  const auto [x, y, w, h] = box;
  if (w == 0 || h == 0) return;
  // More than a full turn adds nothing to the outline, so a sweep of 800 becomes 360.
  sweep = std::clamp(sweep, -360.0, 360.0);
  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_new_sub_path(cr);
  // In the scaled space the centre is (0, 0). cairo_arc then adds the line from there to the start
  // of the arc, and closing the path adds the line back.
  if (pie) cairo_move_to(cr, 0, 0);
  const double a0 = start * kPi / 180, a1 = (start + sweep) * kPi / 180;
  // cairo_arc raises an end angle that lies below the start by full turns, so a sweep of -90 from
  // 0 would come out as the other 270 degrees. The negative variant walks backwards instead.
  sweep >= 0 ? cairo_arc(cr, 0, 0, 1, a0, a1) : cairo_arc_negative(cr, 0, 0, 1, a0, a1);
  if (pie) cairo_close_path(cr);
  cairo_restore(cr);
}

}  // namespace

// Returns the EMF+ records inside one EMF comment, or a failed reader when the comment is too
// short or has another identifier. Callers tell the two apart with Ok(), as SurveyEmfPlus does.
RecordReader EmfPlusPayload(const RecordReader& comment) {
  // EMR_COMMENT: type, size, data size, then the identifier.
  RecordReader r = comment;
  r.Seek(8);
  const uint32_t dataSize = r.U32();
  // The data size counts the four identifier bytes, so it cannot be below 4. The order of the
  // tests matters: Remaining() is compared before U32() consumes the identifier.
  if (!r.Ok() || dataSize < 4 || dataSize > r.Remaining() || r.U32() != kEmfPlusId) {
    // A range that starts one byte past the end stands for failure.
    RecordReader bad = comment.Sub(comment.Size() + 1, 0);
    return bad;
  }
  // The records start after type, size, data size and identifier, 4 bytes each. A data size of 40
  // therefore leaves 36 bytes from offset 16.
  return comment.Sub(16, dataSize - 4);
}

// Walks the EMF records up to `end` without drawing and gathers two facts: whether the EMF+ record
// types are all known, and whether plain GDI records from the list below occur beside them.
EmfPlusSurvey SurveyEmfPlus(const RecordReader& file, uint32_t end) {
  EmfPlusSurvey survey;
  RecordReader r = file;
  size_t offset = 0;
  while (offset + 8 <= end) {
    r.Seek(offset);
    const uint32_t type = r.U32(), size = r.U32();
    // A record holds at least its type and size. Refusing less than 8 also keeps a size of zero
    // from looping forever.
    if (size < 8 || size > end - offset) break;
    if (type == 70) {
      const RecordReader payload = EmfPlusPayload(file.Sub(offset, size));
      // A comment that is not EMF+ is skipped and counts neither as unknown nor as drawing.
      // Through &= one unknown type settles allKnown for the whole file.
      if (payload.Ok())
        ForEachRecord(payload, [&](uint16_t t, uint16_t, RecordReader) { survey.allKnown &= IsKnown(t); });
    } else if ((type >= 2 && type <= 8) || (type >= 41 && type <= 47) || type == 54 || type == 55 || type == 56 ||
               (type >= 62 && type <= 64) || (type >= 71 && type <= 81) || (type >= 83 && type <= 92) || type == 96 ||
               type == 97 || type == 108 || type == 114 || type == 116 || type == 118) {
      survey.gdiDrawing = true;
    }
    // This type ends the walk even when bytes remain before `end`; it is tested after the record
    // itself has been looked at.
    if (type == 14) break;
    offset += size;
  }
  return survey;
}

// A resolution that is zero, negative or not a number falls back to 96 dpi, which keeps the
// factors of PixelsPerUnit above zero. `exact` may be null; DrawImage tests it before use.
EmfPlusPlayer::EmfPlusPlayer(GdiCanvas& canvas, const EmfHeader& header, const cairo_matrix_t& deviceToOutput,
                             int depth, ExactImage* exact)
    : canvas_(canvas),
      deviceToOutput_(deviceToOutput),
      dpiX_(header.plusDpiX > 0 ? header.plusDpiX : 96),
      dpiY_(header.plusDpiY > 0 ? header.plusDpiY : 96),
      depth_(depth),
      exact_(exact) {}

void EmfPlusPlayer::Play(RecordReader payload) {
  ForEachRecord(payload, [&](uint16_t type, uint16_t flags, RecordReader data) {
    // This leaves the lambda, not the loop: the remaining records are still walked, and each asks
    // for its charge again.
    if (!canvas_.Work().ChargeRecord()) return;  // the file is past its drawing work
    // Cleared before each record, so a value set by a handler lasts until the next EMF+ record
    // that is played.
    gdiEnabled_ = false;
    Record(type, flags, data);
  });
}

// Hatch cells lie on pixels of the reference device from the rendering
// origin, as GDI+ draws them, but on output pixels where those are larger:
// a picture drawn smaller then shows the pattern, neither a moire nor a
// flat blend.
cairo_matrix_t EmfPlusPlayer::WorldToHatch() const {
  cairo_matrix_t m;
  const cairo_matrix_t world = World();
  // World and page alone lead to pixels of the reference device; deviceToOutput_ is left out so
  // that the pattern does not grow with the output.
  cairo_matrix_multiply(&m, &world, &page_);
  m.x0 -= originX_, m.y0 -= originY_;
  const cairo_matrix_t& d = deviceToOutput_;
  // The root of the determinant is the mean linear scale, whatever the rotation. Scales of 0.5 in
  // both directions give sqrt(0.25) = 0.5.
  const double outputPerDevice = std::sqrt(std::fabs(d.xx * d.yy - d.xy * d.yx));
  // At 0.5 a point at device pixel 16 gets hatch position 8, which is its distance in output
  // pixels. A scale of 1 or more, or a degenerate matrix with scale 0, keeps device pixels.
  if (outputPerDevice < 1 && outputPerDevice > 0) {
    cairo_matrix_t scale, scaled;
    cairo_matrix_init_scale(&scale, outputPerDevice, outputPerDevice);
    cairo_matrix_multiply(&scaled, &m, &scale);
    return scaled;
  }
  return m;
}

// cairo_matrix_multiply applies its second argument first and its third afterwards, so points go
// through world, then page, then device to output.
cairo_matrix_t EmfPlusPlayer::WorldToOutput() const {
  cairo_matrix_t worldPage, all;
  const cairo_matrix_t world = World();
  cairo_matrix_multiply(&worldPage, &world, &page_);
  cairo_matrix_multiply(&all, &worldPage, &deviceToOutput_);
  return all;
}

void EmfPlusPlayer::Record(uint16_t type, uint16_t flags, RecordReader r) {
  using P = EmfPlusPlayer;
  // Built at compile time and shared by all players. EndContainer maps to Restore because the
  // containers push their state on the same stack as Save, under an index from the file.
  static constexpr auto kHandlers = MakeRecordTable<uint16_t, Handler>({
      {kGetDC, &P::GetDC},
      {kObject, &P::Object},
      {kClear, &P::Clear},
      {kFillRects, &P::FillRects},
      {kDrawRects, &P::DrawRects},
      {kFillPolygon, &P::FillPolygon},
      {kDrawLines, &P::DrawLines},
      {kFillEllipse, &P::FillEllipse},
      {kDrawEllipse, &P::DrawEllipse},
      {kFillPie, &P::Pie<true>},
      {kDrawPie, &P::Pie<false>},
      {kDrawArc, &P::DrawArc},
      {kFillRegion, &P::FillRegion},
      {kFillPath, &P::FillPath},
      {kFillClosedCurve, &P::FillClosedCurve},
      {kDrawClosedCurve, &P::DrawClosedCurve},
      {kDrawCurve, &P::DrawCurve},
      {kDrawBeziers, &P::DrawBeziers},
      {kDrawPath, &P::DrawPath},
      {kDrawImage, &P::DrawImageRecord<false>},
      {kDrawImagePoints, &P::DrawImageRecord<true>},
      {kSetRenderingOrigin, &P::SetRenderingOrigin},
      {kSetAntiAliasMode, &P::SetAntiAliasMode},
      {kDrawString, &P::DrawString},
      {kSave, &P::Save},
      {kRestore, &P::Restore},
      {kBeginContainer, &P::BeginContainer},
      {kBeginContainerNoParams, &P::BeginContainerNoParams},
      {kEndContainer, &P::Restore},
      {kSetWorldTransform, &P::SetWorldTransform},
      {kResetWorldTransform, &P::ResetWorldTransform},
      {kMultiplyWorldTransform, &P::MultiplyWorldTransform},
      {kTranslateWorldTransform, &P::TranslateWorldTransform},
      {kScaleWorldTransform, &P::ScaleWorldTransform},
      {kRotateWorldTransform, &P::RotateWorldTransform},
      {kSetPageTransform, &P::SetPageTransform},
      {kResetClip, &P::ResetClip},
      {kSetClipRect, &P::SetClipRect},
      {kSetClipPath, &P::SetClipPath},
      {kSetClipRegion, &P::SetClipRegion},
      {kOffsetClip, &P::OffsetClip},
      {kDrawDriverString, &P::DrawDriverString},
  });
  // The header, end of file, comments and rendering hints have no handler.
  if (const Handler handler = kHandlers.Find(type)) (this->*handler)(flags, r);
}

// Flag 0x2000 applies the new matrix after the current one, otherwise it comes first. With a world
// that doubles and a translation by 10, x = 1 becomes 12 with the flag (2, then + 10) and 22
// without it (11, then doubled).
void EmfPlusPlayer::CombineWorld(uint16_t flags, const cairo_matrix_t& m) {
  // One infinite or undefined element would spoil the later products too, so such a matrix is
  // dropped and the old world kept.
  if (!Finite(m)) return;
  cairo_matrix_t result;
  if (flags & 0x2000)
    cairo_matrix_multiply(&result, &state_.world, &m);
  else
    cairo_matrix_multiply(&result, &m, &state_.world);
  state_.world = result;
}

void EmfPlusPlayer::SetWorldTransform(uint16_t, RecordReader& r) {
  const cairo_matrix_t m = ReadMatrix(r);
  // Replaces the world part alone; the container matrix stays, so a file cannot leave its
  // container this way.
  if (r.Ok() && Finite(m)) state_.world = m;
}

void EmfPlusPlayer::MultiplyWorldTransform(uint16_t flags, RecordReader& r) {
  const cairo_matrix_t m = ReadMatrix(r);
  if (r.Ok()) CombineWorld(flags, m);
}

void EmfPlusPlayer::TranslateWorldTransform(uint16_t flags, RecordReader& r) {
  cairo_matrix_t m;
  const double dx = r.F32(), dy = r.F32();
  cairo_matrix_init_translate(&m, dx, dy);
  // The matrix is built before the read is checked, which is harmless because state_ changes only
  // in CombineWorld.
  if (r.Ok()) CombineWorld(flags, m);
}

void EmfPlusPlayer::ScaleWorldTransform(uint16_t flags, RecordReader& r) {
  cairo_matrix_t m;
  const double sx = r.F32(), sy = r.F32();
  cairo_matrix_init_scale(&m, sx, sy);
  if (r.Ok()) CombineWorld(flags, m);
}

void EmfPlusPlayer::RotateWorldTransform(uint16_t flags, RecordReader& r) {
  cairo_matrix_t m;
  // The record holds degrees, cairo takes radians. With y pointing down, a positive angle turns
  // clockwise.
  cairo_matrix_init_rotate(&m, r.F32() * kPi / 180);
  if (r.Ok()) CombineWorld(flags, m);
}

std::pair<double, double> EmfPlusPlayer::PixelsPerUnit(uint32_t unit) const {
  switch (unit) {
    case 3:
      return {dpiX_ / 72, dpiY_ / 72};  // point
    case 4:
      return {dpiX_, dpiY_};  // inch
    case 5:
      return {dpiX_ / 300, dpiY_ / 300};  // document
    case 6:
      return {dpiX_ / 25.4, dpiY_ / 25.4};  // millimetre
    default:
      return {1, 1};  // world, display, pixel
  }
}

// The page unit (low byte of the flags) and scale.
void EmfPlusPlayer::SetPageTransform(uint16_t flags, RecordReader& r) {
  const double scale = r.F32();
  if (!r.Ok() || !std::isfinite(scale)) return;
  const auto [ux, uy] = PixelsPerUnit(flags & 0xFF);
  // Replaces the page matrix instead of combining with it. Inches at 96 dpi with scale 0.5 give 48
  // pixels per page unit.
  cairo_matrix_init_scale(&page_, ux * scale, uy * scale);
}

void EmfPlusPlayer::SetRenderingOrigin(uint16_t, RecordReader& r) {
  const int32_t x = r.I32(), y = r.I32();
  // Both values are read before either is stored, so a truncated record leaves the old origin.
  // WorldToHatch subtracts it to place the hatch cells.
  if (r.Ok()) originX_ = x, originY_ = y;
}

void EmfPlusPlayer::Save(uint16_t, RecordReader& r) {
  const uint32_t index = r.U32();
  // The index is a label chosen by the file, not a position in the stack. The cap of 4096 bounds
  // the memory that a file full of saves can take; further saves are dropped.
  if (r.Ok() && saved_.size() < 4096) saved_.push_back({index, state_});
}

// Searches from the newest entry down, so the latest save wins when an index occurs twice. The
// entry found and those above it are discarded: with 1, 2, 3 saved, restoring 2 leaves just 1. An
// unknown index changes nothing.
void EmfPlusPlayer::Restore(uint16_t, RecordReader& r) {
  const uint32_t index = r.U32();
  // The decrement sits in the condition because size_t cannot go below zero; the body sees size -
  // 1 down to 0.
  for (size_t i = saved_.size(); r.Ok() && i-- > 0;)
    if (saved_[i].first == index) {
      // Copied before the resize, which destroys the entry.
      state_ = saved_[i].second;
      saved_.resize(i);
      return;
    }
}

// ---- Clipping and containers ----

cairo_matrix_t EmfPlusPlayer::World() const {
  // The world transform set inside a container applies first, then the matrix that leads out of
  // the container.
  cairo_matrix_t world;
  cairo_matrix_multiply(&world, &state_.world, &state_.container);
  return world;
}

// state_.inner is the clip set since the innermost container began and state_.outer the one it
// inherited. Clip records change inner alone, so even a replace cannot reach outside the
// container.
void EmfPlusPlayer::CombineClip(const ClipArea& area, int mode) {
  const int w = canvas_.OutputWidth(), h = canvas_.OutputHeight();
  state_.inner.Combine(area, mode, w, h, canvas_.Work());
  // Rebuilt from outer rather than narrowed from the old clip, since a union or replace can make
  // inner larger again.
  state_.clip = state_.outer;
  state_.clip.Combine(state_.inner, ClipArea::kIntersect, w, h, canvas_.Work());
}

// Builds a path in output pixels without painting; the 1 by 1 surface is there because cairo needs
// a target for a context. The result no longer depends on the transforms, so later changes to them
// do not move a clip made from it.
DevicePath EmfPlusPlayer::OutputPath(const std::function<void(cairo_t*)>& addPath) const {
  const cairo_matrix_t m = WorldToOutput();
  cairo_matrix_t check = m;
  // The inversion overwrites its argument, hence the copy. A matrix that cannot be inverted would
  // put the context into an error state, so it yields an empty path.
  if (!Finite(m) || cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return {};
  CairoSurface scratch{cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)};
  CairoContext cr{cairo_create(scratch.get())};
  cairo_set_matrix(cr.get(), &m);
  addPath(cr.get());
  return CurrentDevicePath(cr.get());
}

// Turns a region tree into an area of the output, under the transforms in force now and not those
// at the time the object was stored.
ClipArea EmfPlusPlayer::RegionArea(const PlusRegion& region, int index, int depth) const {
  using Kind = PlusRegion::Node::Kind;
  // Child indices may point outside the list or form a very deep chain. Both end as an empty area
  // instead of a bad access or endless recursion.
  if (index < 0 || size_t(index) >= region.nodes.size() || depth > 64) return ClipArea::Nothing();
  const PlusRegion::Node& node = region.nodes[size_t(index)];
  switch (node.kind) {
    case Kind::Combine: {
      ClipArea area = RegionArea(region, node.left, depth + 1);
      // The left child is the starting area and the right one is combined into it. The order
      // counts for modes that are not symmetric, such as an exclusion.
      area.Combine(RegionArea(region, node.right, depth + 1), node.mode, canvas_.OutputWidth(), canvas_.OutputHeight(),
                   canvas_.Work());
      return area;
    }
    case Kind::Rect:
      return ClipArea::Inside(
          OutputPath([&](cairo_t* cr) { cairo_rectangle(cr, node.rect[0], node.rect[1], node.rect[2], node.rect[3]); }),
          CAIRO_FILL_RULE_WINDING);
    case Kind::Path:
      return ClipArea::Inside(OutputPath([&](cairo_t* cr) { AddPlusPath(cr, node.path); }), CAIRO_FILL_RULE_EVEN_ODD);
    // A default ClipArea means no limit, which ResetClip and the containers rely on as well.
    case Kind::Infinite:
      return ClipArea();
    default:
      return ClipArea::Nothing();
  }
}

// The combine mode of the clip records is in bits 8-11 of their flags.
void EmfPlusPlayer::SetClipRect(uint16_t flags, RecordReader& r) {
  const double x = r.F32(), y = r.F32(), w = r.F32(), h = r.F32();
  // One check covers all four: an infinity or NaN in any of them makes the sum infinite or NaN,
  // while finite floats added as doubles cannot overflow.
  if (!r.Ok() || !std::isfinite(x + y + w + h)) return;
  CombineClip(
      ClipArea::Inside(OutputPath([&](cairo_t* cr) { cairo_rectangle(cr, x, y, w, h); }), CAIRO_FILL_RULE_WINDING),
      (flags >> 8) & 0xF);
}

void EmfPlusPlayer::SetClipPath(uint16_t flags, RecordReader&) {
  const uint8_t id = flags & 0xFF;
  // The low byte can reach 255, but the object table has 64 slots.
  if (id >= 64) return;
  CombineClip(ClipArea::Inside(OutputPath([&](cairo_t* cr) { AddPlusPath(cr, paths_[id]); }), CAIRO_FILL_RULE_EVEN_ODD),
              (flags >> 8) & 0xF);
}

void EmfPlusPlayer::SetClipRegion(uint16_t flags, RecordReader&) {
  const uint8_t id = flags & 0xFF;
  // Node 0 is the root of the tree. An empty slot leaves the clip as it was.
  if (id < 64 && !regions_[id].nodes.empty()) CombineClip(RegionArea(regions_[id], 0, 0), (flags >> 8) & 0xF);
}

// Replaces the inner clip with an unlimited one; inside a container the inherited clip still
// holds.
void EmfPlusPlayer::ResetClip(uint16_t, RecordReader&) { CombineClip(ClipArea(), ClipArea::kReplace); }

// OffsetClip: dx, dy in world units.
void EmfPlusPlayer::OffsetClip(uint16_t, RecordReader& r) {
  double dx = r.F32(), dy = r.F32();
  if (!r.Ok() || !std::isfinite(dx + dy)) return;
  const cairo_matrix_t m = WorldToOutput();
  // Transforms a distance, so the translation of the matrix is left out; just scale and rotation
  // turn the offset into output pixels.
  cairo_matrix_transform_distance(&m, &dx, &dy);
  // A second check, since finite offsets can still overflow under a large matrix.
  if (!std::isfinite(dx + dy)) return;
  state_.inner.Translate(dx, dy);
  // Intersecting with an unlimited area leaves inner as it is. The call serves to rebuild
  // state_.clip from outer and the moved inner.
  CombineClip(ClipArea(), ClipArea::kIntersect);
}

// BeginContainer: a destination and a source rectangle (the destination in
// the page unit of the flags' low byte) and the state's index. Inside, the
// world transform starts anew, mapping the source onto the destination,
// and the clip starts as the one outside.
void EmfPlusPlayer::BeginContainer(uint16_t flags, RecordReader& r) {
  double v[8];
  for (double& d : v) d = r.F32();
  const uint32_t index = r.U32();
  const auto [dx, dy, dw, dh, sx, sy, sw, sh] = v;
  // The source size is a divisor below, so zero is refused.
  if (!r.Ok() || !std::isfinite(dx + dy + dw + dh + sx + sy + sw + sh) || sw == 0 || sh == 0) return;
  const uint32_t unit = flags & 0xFF;
  // Destination units in world units of the page.
  const auto [ux, uy] = unit == 0 ? std::pair{1.0, 1.0} : PixelsPerUnit(unit);
  // Goes from the given unit to pixels and back through the page scale. With a page in inches at
  // 96 dpi and a destination in points, kx is (96 / 72) / 96 = 1 / 72. A page scale of zero gives
  // a matrix that the Finite test rejects.
  const double kx = unit == 0 ? 1 : ux / page_.xx, ky = unit == 0 ? 1 : uy / page_.yy;
  cairo_matrix_t container{dw / sw * kx, 0, 0, dh / sh * ky, 0, 0};
  // Places the source origin on the destination origin. Destination x 10, width 100 and source x
  // 20, width 200 give scale 0.5 and x0 = 10 - 20 * 0.5 = 0, so source 20 lands on 10 and source
  // 220 on 110.
  container.x0 = dx * kx - sx * container.xx, container.y0 = dy * ky - sy * container.yy;
  if (!Finite(container) || saved_.size() >= 4096) return;
  // Saved before anything changes, since EndContainer brings back this copy, transforms and clips
  // included.
  saved_.push_back({index, state_});
  // Taken before the container and world matrices are overwritten, because World() is made from
  // both.
  const cairo_matrix_t outside = World();
  cairo_matrix_multiply(&state_.container, &container, &outside);
  cairo_matrix_init_identity(&state_.world);
  // The current clip becomes the inherited one and inner starts unlimited. state_.clip needs no
  // update, as their intersection is what it already holds.
  state_.outer = state_.clip, state_.inner = ClipArea();
}

void EmfPlusPlayer::BeginContainerNoParams(uint16_t, RecordReader& r) {
  const uint32_t index = r.U32();
  if (!r.Ok() || saved_.size() >= 4096) return;
  saved_.push_back({index, state_});
  // The old world moves into the container matrix and the world becomes identity, so nothing
  // shifts at first. It has to come before the reset, which would lose the old world.
  state_.container = World();
  cairo_matrix_init_identity(&state_.world);
  state_.outer = state_.clip, state_.inner = ClipArea();
}

void EmfPlusPlayer::Clear(uint16_t, RecordReader& r) {
  const uint32_t argb = r.U32();
  if (!r.Ok()) return;
  // A single pixel of the colour is stretched over the output, so clearing takes the same route as
  // a picture and respects the clip.
  DibImage dot;
  dot.width = dot.height = 1;
  dot.pixels = {Premultiply(argb)};
  cairo_matrix_t huge;
  cairo_matrix_init_scale(&huge, 1e6, 1e6);
  // The matrix is in output pixels and skips the world transform. The pixel's unit square covers
  // -500000 to 500000 both ways.
  huge.x0 = huge.y0 = -5e5;
  canvas_.DrawImageMatrix(dot, huge, 0, 0, 1, 1, Clip());
}

void EmfPlusPlayer::FillRects(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32(), count = r.U32();
  Brush colour;
  // The pointer may refer to `colour`, so that variable has to live as long as the brush is used.
  const Brush* b = FillBrush(flags, brush, colour);
  if (!b) return;
  const bool compressed = flags & 0x4000;
  // Compares the count with the bytes left, 8 per rectangle as int16 and 16 as float, before any
  // loop runs. Dividing avoids the overflow that count * 16 could have.
  if (!r.Ok() || count > r.Remaining() / (compressed ? 8 : 16)) return;
  // Gradients, hatches and textures need a brush source, so the rectangles go to Fill as one path.
  // Solid colours take the pixel route below.
  if (b->kind != Brush::Kind::Solid) {
    std::vector<std::array<double, 4>> rects;
    for (uint32_t i = 0; i < count; ++i) rects.push_back(ReadRect(r, compressed));
    Fill(*b, [&](cairo_t* cr) {
      for (const auto& [x, y, w, h] : rects) cairo_rectangle(cr, x, y, w, h);
    });
    return;
  }
  const uint32_t argb = b->argb;
  DibImage dot;
  dot.width = dot.height = 1;
  dot.pixels = {Premultiply(argb)};
  const cairo_matrix_t m = WorldToOutput();
  for (uint32_t i = 0; i < count; ++i) {
    double x, y, w, h;
    if (compressed)
      x = r.I16(), y = r.I16(), w = r.I16(), h = r.I16();
    else
      x = r.F32(), y = r.F32(), w = r.F32(), h = r.F32();
    // A zero side would give a matrix that cannot be inverted. The values are already read, so
    // skipping one rectangle does not disturb the next.
    if (!std::isfinite(x + y + w + h) || w == 0 || h == 0) continue;
    // Maps the unit square of the single pixel onto the rectangle: (0, 0) goes to (x, y) and (1,
    // 1) to (x + w, y + h).
    cairo_matrix_t rect{w, 0, 0, h, x, y}, full;
    cairo_matrix_multiply(&full, &rect, &m);
    canvas_.DrawImageMatrix(dot, full, 0, 0, 1, 1, Clip());
  }
}

// DrawImage (a destination rectangle) and DrawImagePoints (three points).
template <bool Points>
void EmfPlusPlayer::DrawImageRecord(uint16_t flags, RecordReader& r) {
  const bool compressed = flags & 0x4000;
  // Not used, but it has to be read to reach the fields after it.
  r.U32();  // image attributes
  const int32_t unit = r.I32();
  const double sx = r.F32(), sy = r.F32(), sw = r.F32(), sh = r.F32();
  double p[6];
  if (!Points) {
    double x, y, w, h;
    if (compressed)
      x = r.I16(), y = r.I16(), w = r.I16(), h = r.I16();
    else
      x = r.F32(), y = r.F32(), w = r.F32(), h = r.F32();
    // The same order as the three points of DrawImagePoints: top left, top right, bottom left. The
    // fourth corner follows from them, so one computation serves both records.
    p[0] = x, p[1] = y, p[2] = x + w, p[3] = y, p[4] = x, p[5] = y + h;
  } else {
    if (r.U32() != 3 || (flags & 0x0800)) return;  // three points, absolute
    for (double& v : p) v = compressed ? r.I16() : r.F32();
  }
  if (!r.Ok() || unit != 2 /* UnitPixel */ || sw == 0 || sh == 0) return;
  if (!std::isfinite(sx + sy + sw + sh + p[0] + p[1] + p[2] + p[3] + p[4] + p[5])) return;
  // Source rectangle corners onto the three destination points.
  cairo_matrix_t srcToWorld{(p[2] - p[0]) / sw, (p[3] - p[1]) / sw, (p[4] - p[0]) / sh, (p[5] - p[1]) / sh, 0, 0};
  // Moves the source corner (sx, sy) onto the first point. Source x 10, width 20 drawn at x 100,
  // width 40 gives a scale of 2 and x0 = 100 - 2 * 10 = 80, so 10 lands on 100 and 30 on 140.
  srcToWorld.x0 = p[0] - srcToWorld.xx * sx - srcToWorld.xy * sy;
  srcToWorld.y0 = p[1] - srcToWorld.yx * sx - srcToWorld.yy * sy;
  DrawImage(static_cast<uint8_t>(flags & 0xFF), srcToWorld, sx, sy, sw, sh);
}

// Stores an object, first joining it when it is split over several records. The pieces gather in
// pending_ until the announced total is reached; an object in one record goes straight to
// StoreObject.
void EmfPlusPlayer::Object(uint16_t flags, RecordReader& r) {
  const uint8_t id = flags & 0xFF, kind = (flags >> 8) & 0x7F;
  const bool continued = flags & 0x8000;
  if (id >= 64) return;
  if (continued) {
    // Continued pieces start with the size of the whole object, which is not part of its data.
    const uint32_t total = r.U32();
    if (!r.Ok() || total > (uint32_t(1) << 30)) return;
    // Another id or total means a new object has begun, so the unfinished one is dropped.
    if (pendingId_ != id || pendingTotal_ != total) pending_.clear();
    pendingId_ = id, pendingTotal_ = total;
    const size_t n = r.Remaining();
    // More data than announced: the pieces do not belong together, and the object is given up.
    if (pending_.size() + n > total) {
      pending_.clear(), pendingId_ = -1;
      return;
    }
    const uint8_t* bytes = r.Bytes(n);
    pending_.insert(pending_.end(), bytes, bytes + n);
    // With a total of 100 and pieces of 60 and 40, the first piece returns here and the second
    // goes on to be stored.
    if (pending_.size() < total) return;
  } else if (pendingId_ == id) {
    // The last piece may come without the continuation flag, and then has no total in front of its
    // data.
    const size_t n = r.Remaining();
    const uint8_t* bytes = r.Bytes(n);
    if (pending_.size() + n <= pendingTotal_) pending_.insert(pending_.end(), bytes, bytes + n);
  } else {
    StoreObject(id, kind, r);
    return;
  }
  // Moved to a local that outlives the call below, because the reader points into these bytes. The
  // explicit clear is needed since a moved-from vector has no guaranteed content.
  const std::vector<uint8_t> whole = std::move(pending_);
  pending_.clear(), pendingId_ = -1;
  StoreObject(id, kind, RecordReader(whole.data(), whole.size()));
}

void EmfPlusPlayer::StoreObject(uint8_t id, uint8_t kind, RecordReader r) {
  // An id names one object whatever its kind, so the slots of all kinds are emptied first.
  // Otherwise a pen stored over a path with the same id would leave the old path drawable.
  images_[id] = {};
  brushes_[id] = {}, pens_[id] = {}, paths_[id].clear();
  fonts_[id] = {}, formats_[id] = {}, hasFormat_[id] = false, regions_[id] = {};
  if (kind == 1) {
    ReadPlusBrush(r, brushes_[id]);
    return;
  }
  if (kind == 2) {
    ReadPlusPen(r, pens_[id]);
    return;
  }
  if (kind == 3) {
    // A path that fails halfway is emptied, so FillPath and DrawPath skip it.
    if (!ReadPlusPath(r, paths_[id])) paths_[id].clear();
    return;
  }
  if (kind == 4) {
    ReadPlusRegion(r, regions_[id]);
    return;
  }
  if (kind == 6) {
    ReadPlusFont(r, fonts_[id]);
    return;
  }
  if (kind == 7) {
    // Remembers whether the slot holds a usable format; DrawString falls back to a default one
    // without it.
    hasFormat_[id] = ReadPlusStringFormat(r, formats_[id]);
    return;
  }
  if (kind != 5) return;  // image attributes are not drawn with
  r.U32();                // graphics version
  const uint32_t imageType = r.U32();
  if (imageType == 1) {  // bitmap
    PlusBitmap bitmap;
    if (ReadPlusBitmap(r.Sub(r.Position(), r.Remaining()), bitmap))
      images_[id] = Image{bitmap.premultiplied, bitmap.straight, nullptr};
  } else if (imageType == 2 && depth_ < kMaxNesting) {  // metafile
    r.U32();                                            // metafile type
    r.U32();  // data size: writers disagree on what it counts, so the rest of the object is taken
    if (!r.Ok()) return;
    // Played when drawn, at the size it is drawn at.
    MetafileFrame frame;
    const uint8_t* data = r.Data() + r.Position();
    // The frame is read now because DrawImage needs its size to choose a resolution. When it
    // cannot be read the slot stays empty and nothing is drawn.
    if (ReadMetafileFrame(data, r.Remaining(), frame) != Ok) return;
    Image image;
    // The bytes are copied, as the record data may be a joined buffer that is gone once Object
    // returns.
    image.metafile = std::make_shared<std::vector<uint8_t>>(data, data + r.Remaining());
    image.frameWidth = frame.width, image.frameHeight = frame.height;
    images_[id] = std::move(image);
  }
}

void EmfPlusPlayer::DrawImage(uint8_t id, const cairo_matrix_t& srcToWorld, double sx, double sy, double sw,
                              double sh) {
  if (id >= 64) return;
  const Image& image = images_[id];
  const cairo_matrix_t worldToOutput = WorldToOutput();
  cairo_matrix_t imageToOutput;
  cairo_matrix_multiply(&imageToOutput, &srcToWorld, &worldToOutput);
  if (image.metafile) {
    // Render the embedded metafile at the resolution it lands at.
    const double scaleX = std::hypot(imageToOutput.xx, imageToOutput.yx);
    // The length of a matrix column is the number of output pixels per source unit, and it stays
    // right when the picture is rotated.
    const double scaleY = std::hypot(imageToOutput.xy, imageToOutput.yy);
    // Never larger than twice the output nor 4096 pixels a side.
    const double limit = std::min(4096.0, 2.0 * std::max(canvas_.OutputWidth(), canvas_.OutputHeight()));
    // A frame 200 wide at scale 3 is rendered 600 pixels wide. For an output whose longer side is
    // 800 the limit is 1600.
    const double w = std::clamp(image.frameWidth * scaleX, 1.0, limit);
    const double h = std::clamp(image.frameHeight * scaleY, 1.0, limit);
    DibImage rendered;
    // std::clamp lets NaN through, so it is caught here before lround turns it into an integer.
    if (!std::isfinite(w + h) ||
        !RenderNested(image.metafile->data(), image.metafile->size(), depth_ + 1, static_cast<int>(std::lround(w)),
                      static_cast<int>(std::lround(h)), rendered, canvas_.Work()))
      return;
    // Taken from the real size of the rendering, which rounding or the limit may have made differ
    // from the frame times the scale.
    const double kx = double(rendered.width) / image.frameWidth, ky = double(rendered.height) / image.frameHeight;
    cairo_matrix_t unscale;
    // The rendering has kx pixels per frame unit, so the matrix divides by kx while the source
    // rectangle is multiplied by it. With kx = 3, source x 50 becomes pixel 150, and the matrix
    // brings it back to 50.
    cairo_matrix_init_scale(&unscale, 1 / kx, 1 / ky);
    cairo_matrix_t renderedToOutput;
    cairo_matrix_multiply(&renderedToOutput, &unscale, &imageToOutput);
    canvas_.DrawImageMatrix(rendered, renderedToOutput, sx * kx, sy * ky, sw * kx, sh * ky, Clip());
    return;
  }
  // An empty slot, or one that holds another kind of object, draws nothing.
  if (!image.premultiplied) return;
  const DibImage& pixels = *image.premultiplied;
  const bool whole = sx == 0 && sy == 0 && sw == pixels.width && sh == pixels.height;
  const bool unit = imageToOutput.xx == 1 && imageToOutput.yy == 1 && imageToOutput.xy == 0 && imageToOutput.yx == 0;
  // The tolerance absorbs rounding in the matrix products.
  const bool integral = std::fabs(imageToOutput.x0 - std::round(imageToOutput.x0)) < 1e-6 &&
                        std::fabs(imageToOutput.y0 - std::round(imageToOutput.y0)) < 1e-6;
  // Reports a bitmap that lands pixel for pixel as the first drawing, unclipped and unscaled,
  // together with its unpremultiplied pixels, which blending would not give back exactly. The
  // normal drawing below still takes place.
  if (exact_ && canvas_.DrawCount() == 0 && !Clip() && image.straight && whole && unit && integral) {
    exact_->pixels = image.straight;
    exact_->width = pixels.width, exact_->height = pixels.height;
    exact_->x = static_cast<int>(std::lround(imageToOutput.x0));
    exact_->y = static_cast<int>(std::lround(imageToOutput.y0));
    // The canvas had drawn nothing before, so its count is 1 after this picture; a higher count
    // later tells of more drawing on top.
    exact_->drawCountAfter = 1;
  }
  canvas_.DrawImageMatrix(pixels, imageToOutput, sx, sy, sw, sh, Clip());
}

}  // namespace vellumark::metafile

namespace vellumark::metafile {

// Finds the brush of a fill record: flag 0x8000 makes the number itself an ARGB colour, otherwise
// it is a slot. The result points to `colour` or into brushes_, and is null when there is nothing
// to paint with.
const EmfPlusPlayer::Brush* EmfPlusPlayer::FillBrush(uint16_t flags, uint32_t brush, Brush& colour) const {
  if (flags & 0x8000) {
    colour.kind = Brush::Kind::Solid, colour.argb = brush;
    return &colour;
  }
  return brush < 64 && brushes_[brush].kind != Brush::Kind::None ? &brushes_[brush] : nullptr;
}

void EmfPlusPlayer::Paint(const Brush& brush, const std::function<void(cairo_t*)>& draw, const ClipArea* clip) {
  canvas_.DrawWith(WorldToOutput(), clip, [&](cairo_t* cr) {
    cairo_set_antialias(cr, state_.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // Set before `draw` runs. Cairo ties a source to the user space in force when it is set, so a
    // transform made by `draw`, as in DrawDriverString, does not shift the pattern.
    SetPlusBrushSource(cr, brush, WorldToHatch());
    draw(cr);
  });
}

void EmfPlusPlayer::Fill(const Brush& brush, const std::function<void(cairo_t*)>& addPath, cairo_fill_rule_t rule) {
  Paint(brush, [&](cairo_t* cr) {
    addPath(cr);
    cairo_set_fill_rule(cr, rule);
    canvas_.FillCurrent(cr);
  });
}

void EmfPlusPlayer::Stroke(uint8_t penId, const std::function<void(cairo_t*)>& addPath) {
  // The pen number comes from the file, so both the range and the slot are checked here, for all
  // callers.
  if (penId >= 64 || !pens_[penId].valid) return;
  const Pen& pen = pens_[penId];
  canvas_.DrawWith(WorldToOutput(), Clip(), [&](cairo_t* cr) {
    addPath(cr);
    double onePixel = 1, unused = 0;
    // Turns one output pixel into world units: under a scale of 4 it is 0.25. The hypot below
    // keeps the length right when the world is rotated.
    cairo_device_to_user_distance(cr, &onePixel, &unused);
    const double width = pen.width > 0 ? pen.width : std::hypot(onePixel, unused);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, pen.startCap == 1   ? CAIRO_LINE_CAP_SQUARE
                           : pen.startCap == 2 ? CAIRO_LINE_CAP_ROUND
                                               : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, pen.join == 1   ? CAIRO_LINE_JOIN_BEVEL
                            : pen.join == 2 ? CAIRO_LINE_JOIN_ROUND
                                            : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, std::clamp(pen.miterLimit, 1.0, 100.0));
    std::vector<double> dashes;
    // Dash lengths are multiples of the pen width, while cairo wants user units: a dash of 3 with
    // a pen 2 wide becomes 6.
    for (double d : pen.dashes) dashes.push_back(d * width);
    if (dashes.size() > 64) dashes.resize(64);
    cairo_set_dash(cr, dashes.data(), int(dashes.size()), pen.dashOffset * width);
    // Set before the pen's transform is applied, so that transform does not distort the pattern.
    SetPlusBrushSource(cr, pen.brush, WorldToHatch());
    // The pen's own transform shapes its nib; the path stays where it is.
    cairo_matrix_t nib = pen.transform;
    // Inverts a copy as a test, since a singular transform would put the context into an error
    // state. One-pixel lines skip the transform and keep their width.
    if (pen.width > 0 && Finite(nib) && cairo_matrix_invert(&nib) == CAIRO_STATUS_SUCCESS)
      cairo_transform(cr, &pen.transform);
    canvas_.StrokeCurrent(cr);
  });
}

void EmfPlusPlayer::DrawRects(uint16_t flags, RecordReader& r) {
  const uint32_t count = r.U32();
  const bool compressed = flags & 0x4000;
  if (!r.Ok() || count > r.Remaining() / (compressed ? 8 : 16)) return;
  std::vector<std::array<double, 4>> rects;
  for (uint32_t i = 0; i < count; ++i) rects.push_back(ReadRect(r, compressed));
  Stroke(flags & 0xFF, [&](cairo_t* cr) {
    for (const auto& [x, y, w, h] : rects)
      if (std::isfinite(x + y + w + h)) cairo_rectangle(cr, x, y, w, h);
  });
}

void EmfPlusPlayer::FillPolygon(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32(), count = r.U32();
  PlusPoints points;
  Brush colour;
  const Brush* b = FillBrush(flags, brush, colour);
  if (!b || !r.Ok() || !ReadPoints(r, count, flags & 0x4000, flags & 0x0800, points) || points.size() < 3) return;
  Fill(*b, [&](cairo_t* cr) {
    // With no current point the first cairo_line_to acts as a move, so the loop needs no special
    // case.
    for (const auto& [x, y] : points) cairo_line_to(cr, x, y);
    cairo_close_path(cr);
  });
}

// DrawLines: a polyline, closed with flag 0x2000 (a polygon outline).
void EmfPlusPlayer::DrawLines(uint16_t flags, RecordReader& r) {
  const uint32_t count = r.U32();
  PlusPoints points;
  if (!r.Ok() || !ReadPoints(r, count, flags & 0x4000, flags & 0x0800, points) || points.size() < 2) return;
  Stroke(flags & 0xFF, [&](cairo_t* cr) {
    for (const auto& [x, y] : points) cairo_line_to(cr, x, y);
    if (flags & 0x2000) cairo_close_path(cr);
  });
}

void EmfPlusPlayer::FillEllipse(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32();
  const auto [x, y, w, h] = ReadRect(r, flags & 0x4000);
  Brush colour;
  const Brush* b = FillBrush(flags, brush, colour);
  if (b && r.Ok() && std::isfinite(x + y + w + h))
    Fill(*b, [x = x, y = y, w = w, h = h](cairo_t* cr) { AddEllipse(cr, x, y, w, h); });
}

void EmfPlusPlayer::DrawEllipse(uint16_t flags, RecordReader& r) {
  const auto [x, y, w, h] = ReadRect(r, flags & 0x4000);
  if (r.Ok() && std::isfinite(x + y + w + h))
    Stroke(flags & 0xFF, [x = x, y = y, w = w, h = h](cairo_t* cr) { AddEllipse(cr, x, y, w, h); });
}

// FillPie (brush first) and DrawPie (the pen in the flags).
template <bool Filled>
void EmfPlusPlayer::Pie(uint16_t flags, RecordReader& r) {
  // DrawPie has no brush field; reading one there would shift the angles and the box by four
  // bytes.
  const uint32_t brush = Filled ? r.U32() : 0;
  const double start = r.F32(), sweep = r.F32();
  const auto box = ReadRect(r, flags & 0x4000);
  if (!r.Ok() || !std::isfinite(start + sweep + box[0] + box[1] + box[2] + box[3])) return;
  // Captures by reference, which works because Stroke and Fill are called while these locals are
  // still alive.
  const auto addPie = [&](cairo_t* cr) { AddArc(cr, box, start, sweep, true); };
  Brush colour;
  if (!Filled)
    Stroke(flags & 0xFF, addPie);
  else if (const Brush* b = FillBrush(flags, brush, colour))
    Fill(*b, addPie);
}

void EmfPlusPlayer::DrawArc(uint16_t flags, RecordReader& r) {
  const double start = r.F32(), sweep = r.F32();
  const auto box = ReadRect(r, flags & 0x4000);
  if (r.Ok() && std::isfinite(start + sweep + box[0] + box[1] + box[2] + box[3]))
    Stroke(flags & 0xFF, [&](cairo_t* cr) { AddArc(cr, box, start, sweep, false); });
}

// DrawBeziers: a start point and three points per curve.
void EmfPlusPlayer::DrawBeziers(uint16_t flags, RecordReader& r) {
  const uint32_t count = r.U32();
  PlusPoints p;
  if (!r.Ok() || !ReadPoints(r, count, flags & 0x4000, flags & 0x0800, p) || p.size() < 4) return;
  Stroke(flags & 0xFF, [&](cairo_t* cr) {
    cairo_move_to(cr, p[0].first, p[0].second);
    // Incomplete curves at the end are left out: of 9 points, 0 to 6 form two curves, and 7 and 8
    // are not used.
    for (size_t i = 1; i + 2 < p.size(); i += 3)
      cairo_curve_to(cr, p[i].first, p[i].second, p[i + 1].first, p[i + 1].second, p[i + 2].first, p[i + 2].second);
  });
}

void EmfPlusPlayer::FillPath(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32();
  const uint8_t id = flags & 0xFF;
  Brush colour;
  const Brush* b = FillBrush(flags, brush, colour);
  if (b && r.Ok() && id < 64 && !paths_[id].empty()) Fill(*b, [&](cairo_t* cr) { AddPlusPath(cr, paths_[id]); });
}

void EmfPlusPlayer::DrawPath(uint16_t flags, RecordReader& r) {
  const uint32_t pen = r.U32();
  const uint8_t id = flags & 0xFF;
  // Here the flags hold the path and the data the pen, the reverse of the other outline records.
  // The pen is tested before the cast, which would turn 256 into slot 0.
  if (r.Ok() && pen < 64 && id < 64 && !paths_[id].empty())
    Stroke(uint8_t(pen), [&](cairo_t* cr) { AddPlusPath(cr, paths_[id]); });
}

// FillRegion: the region in the flags' low byte, the brush.
void EmfPlusPlayer::FillRegion(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32();
  const uint8_t id = flags & 0xFF;
  Brush colour;
  const Brush* b = FillBrush(flags, brush, colour);
  if (!b || !r.Ok() || id >= 64 || regions_[id].nodes.empty()) return;
  // Works on a copy: the region narrows the current clip for this one fill, and state_.clip stays
  // untouched.
  ClipArea area = state_.clip;
  area.Combine(RegionArea(regions_[id], 0, 0), ClipArea::kIntersect, canvas_.OutputWidth(), canvas_.OutputHeight(),
               canvas_.Work());
  const double w = canvas_.OutputWidth(), h = canvas_.OutputHeight();
  Paint(
      *b,
      [&](cairo_t* cr) {
        cairo_save(cr);
        // The rectangle is given in output pixels, so the world transform is switched off while it
        // is added. Restoring the matrix does not remove it, as cairo keeps the path outside its
        // saved state.
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, 0, 0, w, h);  // all of the output, inside the region
        cairo_restore(cr);
        canvas_.FillCurrent(cr);
      },
      &area);
}

// ---- Cardinal splines: a tension, then points ----

// DrawCurve: the tension, the first point and number of the segments drawn.
void EmfPlusPlayer::DrawCurve(uint16_t flags, RecordReader& r) {
  const double tension = r.F32();
  const uint32_t offset = r.U32(), segments = r.U32(), count = r.U32();
  PlusPoints points;
  if (!r.Ok() || !ReadPoints(r, count, flags & 0x4000, flags & 0x0800, points) || points.size() < 2) return;
  Stroke(flags & 0xFF, [&](cairo_t* cr) { AddCardinalSpline(cr, points, tension, false, offset, segments); });
}

void EmfPlusPlayer::DrawClosedCurve(uint16_t flags, RecordReader& r) {
  const double tension = r.F32();
  const uint32_t count = r.U32();
  PlusPoints points;
  if (!r.Ok() || !ReadPoints(r, count, flags & 0x4000, flags & 0x0800, points) || points.size() < 3) return;
  Stroke(flags & 0xFF, [&](cairo_t* cr) { AddCardinalSpline(cr, points, tension, true); });
}

// FillClosedCurve: flag 0x2000 fills by the winding rule.
void EmfPlusPlayer::FillClosedCurve(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32();
  const double tension = r.F32();
  const uint32_t count = r.U32();
  PlusPoints points;
  Brush colour;
  const Brush* b = FillBrush(flags, brush, colour);
  if (!b || !r.Ok() || !ReadPoints(r, count, flags & 0x4000, flags & 0x0800, points) || points.size() < 3) return;
  Fill(
      *b, [&](cairo_t* cr) { AddCardinalSpline(cr, points, tension, true); },
      (flags & 0x2000) ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

// ---- Text ----

double EmfPlusPlayer::EmInWorld(const PlusFont& font) const {
  // The em size in world units. A 12 point font at 96 dpi is 12 * 96 / 72 = 16 pixels, and 16
  // units on a page of one pixel per unit. The absolute value keeps the size positive when the
  // page is flipped.
  if (font.unit == 0) return font.emSize;  // world units already
  // Physical sizes reach world units through the page transform.
  return font.emSize * PixelsPerUnit(font.unit).second / std::fabs(page_.yy);
}

// DrawString: the font in the flags' low byte, the brush (a colour with
// flag 0x8000), a string format, the layout rectangle and the characters.
void EmfPlusPlayer::DrawString(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32(), format = r.U32(), length = r.U32();
  double rect[4];
  for (double& v : rect) v = r.F32();
  const uint8_t fontId = flags & 0xFF;
  // The length counts 16-bit characters, two bytes each, and is checked before the loop that reads
  // them.
  if (!r.Ok() || fontId >= 64 || !fonts_[fontId].valid || length > r.Remaining() / 2) return;
  std::u16string text;
  for (uint32_t i = 0; i < length; ++i) text.push_back(r.U16());
  Brush colour;
  const Brush* b = FillBrush(flags, brush, colour);
  if (!b) return;
  static const PlusStringFormat kDefaultFormat;
  // A format number out of range, or a slot without a usable format, selects the default layout
  // instead of dropping the text.
  const PlusStringFormat& layout = format < 64 && hasFormat_[format] ? formats_[format] : kDefaultFormat;
  const PlusFont& font = fonts_[fontId];
  Paint(*b, [&](cairo_t* cr) { DrawPlusString(cr, font, EmInWorld(font), layout, text, rect, &canvas_.Work()); });
}

// DrawDriverString: glyphs (characters with the cmap-lookup option) with a
// position each, or one position and their own advances, under an optional
// matrix of its own.
void EmfPlusPlayer::DrawDriverString(uint16_t flags, RecordReader& r) {
  const uint32_t brush = r.U32(), options = r.U32(), matrixPresent = r.U32(), count = r.U32();
  const uint8_t fontId = flags & 0xFF;
  // Each glyph takes 10 bytes: a 16-bit code and a position of two floats. Thus 35 bytes left
  // allow at most 3 glyphs.
  if (!r.Ok() || fontId >= 64 || !fonts_[fontId].valid || count > r.Remaining() / 10) return;
  DriverGlyphs glyphs;
  glyphs.cmapLookup = options & 1, glyphs.realizedAdvance = options & 4;
  for (uint32_t i = 0; i < count; ++i) glyphs.codes.push_back(r.U16());
  if (!ReadPoints(r, count, false, false, glyphs.positions)) return;
  cairo_matrix_t transform{1, 0, 0, 1, 0, 0};
  // The matrix is stored after codes and positions, so it can be read only now. Without it the
  // identity set above stays.
  if (matrixPresent == 1) transform = ReadMatrix(r);
  Brush colour;
  const Brush* b = FillBrush(flags, brush, colour);
  if (!b || !r.Ok() || !Finite(transform)) return;
  const PlusFont& font = fonts_[fontId];
  cairo_matrix_t inverse = transform;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;  // would break the context
  Paint(*b, [&](cairo_t* cr) {
    // Applied on top of the world transform, so the glyph positions pass through this matrix
    // first.
    cairo_transform(cr, &transform);
    DrawPlusDriverString(cr, font, EmInWorld(font), glyphs, &canvas_.Work());
  });
}

}  // namespace vellumark::metafile
