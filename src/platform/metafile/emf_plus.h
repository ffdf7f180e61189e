// Playing the EMF+ records carried in EMR_COMMENT records of an EMF.
#pragma once

#include <cairo.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/metafile/emf_plus_objects.h"
#include "platform/metafile/emf_plus_text.h"
#include "platform/metafile/gdi_canvas.h"
#include "platform/metafile/players.h"

namespace vellumark::metafile {

// The EMF+ payload of a comment record (the bytes after the "EMF+"
// identifier), or a failed reader when the comment is not EMF+.
RecordReader EmfPlusPayload(const RecordReader& comment);

// Whether every EMF+ record in the file is one this player draws faithfully
// (images, transforms, state); and whether the file has GDI drawing records.
struct EmfPlusSurvey {
  bool allKnown = true;
  bool gdiDrawing = false;
};
EmfPlusSurvey SurveyEmfPlus(const RecordReader& file, uint32_t end);

class EmfPlusPlayer {
 public:
  EmfPlusPlayer(GdiCanvas& canvas, const EmfHeader& header, const cairo_matrix_t& deviceToOutput, int depth,
                ExactImage* exact);
  // Plays the records of one comment payload.
  void Play(RecordReader payload);
  // True after an EmfPlusGetDC record until the next EMF+ record: the GDI
  // records in between are part of the picture.
  bool GdiEnabled() const { return gdiEnabled_; }

 private:
  struct Image {
    std::shared_ptr<DibImage> premultiplied;
    std::shared_ptr<std::vector<uint32_t>> straight;  // non-premultiplied, when known
    std::shared_ptr<std::vector<uint8_t>> metafile;   // an embedded metafile, played when drawn
    int frameWidth = 0, frameHeight = 0;
  };
  struct State {
    // The world transform inside the current container, and the container's
    // own transform to the world of the page (identity outside containers).
    cairo_matrix_t world{1, 0, 0, 1, 0, 0};
    cairo_matrix_t container{1, 0, 0, 1, 0, 0};
    // The clip set inside the current container, the clip the container
    // began with, and their intersection, which drawing obeys.
    ClipArea inner, outer, clip;
    // SetAntiAliasMode: shapes are smoothed unless a file turns it off.
    bool antialias = true;
  };

 public:
  using Brush = PlusBrush;
  using Pen = PlusPen;

 private:
  using Handler = void (EmfPlusPlayer::*)(uint16_t flags, RecordReader& r);

  void Record(uint16_t type, uint16_t flags, RecordReader data);
  // ---- Record handlers: the flags word of the record and its data ----
  void GetDC(uint16_t, RecordReader&) { gdiEnabled_ = true; }
  void Object(uint16_t flags, RecordReader& r);
  void Clear(uint16_t flags, RecordReader& r);
  void FillRects(uint16_t flags, RecordReader& r);
  void DrawRects(uint16_t flags, RecordReader& r);
  void FillPolygon(uint16_t flags, RecordReader& r);
  void DrawLines(uint16_t flags, RecordReader& r);
  void FillEllipse(uint16_t flags, RecordReader& r);
  void DrawEllipse(uint16_t flags, RecordReader& r);
  template <bool Filled>
  void Pie(uint16_t flags, RecordReader& r);
  void DrawArc(uint16_t flags, RecordReader& r);
  void DrawBeziers(uint16_t flags, RecordReader& r);
  void FillPath(uint16_t flags, RecordReader& r);
  void DrawPath(uint16_t flags, RecordReader& r);
  void DrawString(uint16_t flags, RecordReader& r);
  void DrawDriverString(uint16_t flags, RecordReader& r);
  template <bool Points>
  void DrawImageRecord(uint16_t flags, RecordReader& r);
  void Save(uint16_t flags, RecordReader& r);
  void Restore(uint16_t flags, RecordReader& r);
  void SetWorldTransform(uint16_t flags, RecordReader& r);
  void ResetWorldTransform(uint16_t, RecordReader&) { cairo_matrix_init_identity(&state_.world); }
  void MultiplyWorldTransform(uint16_t flags, RecordReader& r);
  void TranslateWorldTransform(uint16_t flags, RecordReader& r);
  void ScaleWorldTransform(uint16_t flags, RecordReader& r);
  void RotateWorldTransform(uint16_t flags, RecordReader& r);
  void SetPageTransform(uint16_t flags, RecordReader& r);
  void SetRenderingOrigin(uint16_t flags, RecordReader& r);
  void SetAntiAliasMode(uint16_t flags, RecordReader&) { state_.antialias = flags & 1; }
  void ResetClip(uint16_t, RecordReader&);
  void SetClipRect(uint16_t flags, RecordReader& r);
  void SetClipPath(uint16_t flags, RecordReader& r);
  void SetClipRegion(uint16_t flags, RecordReader& r);
  void OffsetClip(uint16_t flags, RecordReader& r);
  void FillRegion(uint16_t flags, RecordReader& r);
  void DrawCurve(uint16_t flags, RecordReader& r);
  void DrawClosedCurve(uint16_t flags, RecordReader& r);
  void FillClosedCurve(uint16_t flags, RecordReader& r);
  void BeginContainer(uint16_t flags, RecordReader& r);
  void BeginContainerNoParams(uint16_t flags, RecordReader& r);

  // Applies `m` to the world transform: after it with the append flag of
  // `flags`, before it otherwise.
  void CombineWorld(uint16_t flags, const cairo_matrix_t& m);
  void StoreObject(uint8_t id, uint8_t kind, RecordReader data);
  // The brush of a fill record: a colour (flag 0x8000) or a brush object.
  const Brush* FillBrush(uint16_t flags, uint32_t brush, Brush& colour) const;
  // Fills or strokes the path that `addPath` builds in world units.
  void Fill(const Brush& brush, const std::function<void(cairo_t*)>& addPath,
            cairo_fill_rule_t rule = CAIRO_FILL_RULE_EVEN_ODD);
  void Stroke(uint8_t penId, const std::function<void(cairo_t*)>& addPath);
  // Runs `draw` in world units with the brush as the source, inside `clip`
  // (by default the current one).
  void Paint(const Brush& brush, const std::function<void(cairo_t*)>& draw, const ClipArea* clip);
  void Paint(const Brush& brush, const std::function<void(cairo_t*)>& draw) { Paint(brush, draw, Clip()); }
  // Combines the clip set in this container with `area` by CombineMode.
  void CombineClip(const ClipArea& area, int mode);
  // The path `addPath` builds in world units, in output pixels.
  DevicePath OutputPath(const std::function<void(cairo_t*)>& addPath) const;
  ClipArea RegionArea(const PlusRegion& region, int node, int depth) const;
  // The em size of a font in world units.
  double EmInWorld(const PlusFont& font) const;
  // Device pixels per page unit (UnitType) at the file's resolution.
  std::pair<double, double> PixelsPerUnit(uint32_t unit) const;
  void DrawImage(uint8_t id, const cairo_matrix_t& srcToWorld, double sx, double sy, double sw, double sh);
  cairo_matrix_t WorldToOutput() const;
  cairo_matrix_t WorldToHatch() const;
  // The world transform with the containers' ones.
  cairo_matrix_t World() const;
  // The clip in output pixels, or null.
  const ClipArea* Clip() const { return state_.clip.IsEverything() ? nullptr : &state_.clip; }

  GdiCanvas& canvas_;
  cairo_matrix_t deviceToOutput_;
  double dpiX_, dpiY_;
  int depth_;
  ExactImage* exact_;
  bool gdiEnabled_ = false;
  State state_;
  cairo_matrix_t page_{1, 0, 0, 1, 0, 0};
  double originX_ = 0, originY_ = 0;  // rendering origin of hatches, device pixels
  std::vector<std::pair<uint32_t, State>> saved_;
  std::array<Image, 64> images_{};
  std::array<Brush, 64> brushes_{};
  std::array<Pen, 64> pens_{};
  std::array<PlusPath, 64> paths_{};
  std::array<PlusFont, 64> fonts_{};
  std::array<PlusStringFormat, 64> formats_{};
  std::array<bool, 64> hasFormat_{};
  std::array<PlusRegion, 64> regions_{};
  // An object arriving in continued pieces.
  std::vector<uint8_t> pending_;
  uint32_t pendingTotal_ = 0;
  int pendingId_ = -1;
};

}  // namespace vellumark::metafile
