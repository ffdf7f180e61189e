// Painting the client area: background, the image at its place and size,
// and the frame around it; the placement rule of Align.
#include "control/vellumark_ctrl.h"
#include "platform/drawing/graphics.h"
#include "platform/threads/parallel_rows.h"
#include "view/image_view.h"
#include "view/view_arith.h"

namespace vellumark {

namespace {
// An OLE colour's low three bytes as an opaque colour (system-colour
// references are not resolved here: the brushes and the pen take the stored
// value as it is).
ARGB OleToArgb(OLE_COLOR c) { return MakeARGB(255, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

RectF ToRectF(int32_t x, int32_t y, int32_t w, int32_t h) { return RectF{float(x), float(y), float(w), float(h)}; }

// One side of the frame: the frame reaches b pixels beyond the image on
// both sides, except that it starts at 0 for an image at position 0.
void FrameSpan(int32_t pos, int32_t size, double b, int32_t& start, int32_t& extent) {
  if (pos != 0) {
    start = view::TruncateSaturated(pos - b);
    extent = view::TruncateSaturated(size + 2 * b);
  } else {
    start = 0;
    extent = view::TruncateSaturated(size + b);
  }
}
}  // namespace

void CImageView::Paint(Bitmap& surface, const Rect& bounds) {
  auto g = Graphics::FromImage(surface);
  if (blankView_) {
    const SolidBrush blank(OleToArgb(COleControl::TranslateColor(owner_.GetBackColor())));
    g->FillRectangle(blank, ToRectF(bounds.X, bounds.Y, bounds.Width, bounds.Height));
  }
  if (!scrollBarsReady_) {
    if (MessageWindow* w = owner_.GetWindow()) {
      for (ScrollBarId bar : {SB_HORZ, SB_VERT}) {
        w->SetScrollRange(bar, 0, 0);
        w->SetScrollPos(bar, 0);
        w->ShowScrollBar(bar, false);
      }
    }
    scrollBarsReady_ = true;
    UpdateScrollBars();
  }
  if (!image_) {
    scaledImage_.Clear();
    return;
  }
  if (autoAlign_) PlaceImage();
  PaintBackground(*g);
  PaintFrame(*g);
  PaintImage(*g);
}

void CImageView::PaintBackground(Graphics& g) {
  // A closed curve through the client corners bulges outside the client
  // area, so the region is the whole client area less the image rectangle.
  GraphicsPath outline;
  const float cw = float(clientWidth_), ch = float(clientHeight_);
  outline.AddClosedCurve({PointF{0, 0}, PointF{cw, 0}, PointF{cw, ch}, PointF{0, ch}});
  Region background(outline);
  background.Xor(ToRectF(imageX_, imageY_, displayWidth_, displayHeight_));
  if (options_.BackStyle == 0) {
    g.FillRegion(SolidBrush(OleToArgb(owner_.GetBackColor())), background);
  } else if (options_.BackStyle >= 1 && options_.BackStyle <= HatchStyleTotal) {
    // Hatch lines in BackColor on a ForeColor ground; other values paint nothing.
    const HatchBrush hatch(static_cast<HatchStyle>(options_.BackStyle - 1), OleToArgb(owner_.GetBackColor()),
                           OleToArgb(owner_.GetForeColor()));
    g.FillRegion(hatch, background);
  }
}

void CImageView::PaintFrame(Graphics& g) {
  if (!options_.ShowBorder) return;
  const double b = options_.BorderWidth;
  int32_t left, top, width, height;
  FrameSpan(imageX_, displayWidth_, b, left, width);
  FrameSpan(imageY_, displayHeight_, b, top, height);
  Pen pen(OleToArgb(options_.BorderColor), static_cast<float>(b));
  pen.SetAlignment(PenAlignmentInset);
  g.DrawRectangle(pen, ToRectF(left, top, width, height));
}

void CImageView::PaintImage(Graphics& g) {
  const Bitmap& image = *image_;
  const int32_t x = stretchToWindow_ ? 0 : imageX_, y = stretchToWindow_ ? 0 : imageY_;
  const int32_t w = stretchToWindow_ ? clientWidth_ : displayWidth_;
  const int32_t h = stretchToWindow_ ? clientHeight_ : displayHeight_;
  if (w <= 0 || h <= 0 || !image.IsValid()) {
    scaledImage_.Clear();
    return;
  }
  const RectF target = ToRectF(x, y, w, h);
  // The scaled layer is the image drawn into a w x h rectangle at the
  // origin; copying it pixel for pixel to (x, y) gives what drawing the image
  // into the target gives, since both positions are whole pixels.
  if (const Bitmap* layer = scaledImage_.Scaled(image, w, h)) {
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    g.DrawImage(*layer, target, ToRectF(0, 0, w, h));
    return;
  }
  scaledImage_.Clear();  // too large to keep: drawn straight from the image
  g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
  g.DrawImage(image, target, ToRectF(0, 0, image.GetWidth(), image.GetHeight()));
}

void CImageView::PlaceImage() {
  if (!image_) return;
  MessageWindow* w = owner_.GetWindow();
  auto setPos = [&](ScrollBarId bar, bool visible, int pos) {
    if (visible && w) w->SetScrollPos(bar, pos);
  };
  auto centre = [&](ScrollBarId bar, bool visible, int end) {
    if (!visible || !w) return;
    w->SetScrollPos(bar, end);
    w->SetScrollPos(bar, w->GetScrollPos(bar) / 2);
  };
  const int32_t cw = clientWidth_, ch = clientHeight_, dw = displayWidth_, dh = displayHeight_;
  const int32_t right = view::ClampToLong(int64_t{cw} - dw), bottom = view::ClampToLong(int64_t{ch} - dh);
  switch (options_.Align) {
    case 1:  // Top
      imageY_ = 0;
      setPos(SB_VERT, vertBarVisible_, 0);
      break;
    case 2:  // TopLeft
      imageX_ = 0, imageY_ = 0;
      setPos(SB_HORZ, horzBarVisible_, 0);
      setPos(SB_VERT, vertBarVisible_, 0);
      break;
    case 3:  // TopRight
      imageX_ = right, imageY_ = 0;
      setPos(SB_HORZ, horzBarVisible_, dw);
      setPos(SB_VERT, vertBarVisible_, 0);
      break;
    case 4:  // Center
      imageX_ = right / 2, imageY_ = bottom / 2;
      centre(SB_HORZ, horzBarVisible_, dw);
      centre(SB_VERT, vertBarVisible_, dh);
      break;
    case 5:  // Bottom
      imageY_ = bottom;
      setPos(SB_VERT, vertBarVisible_, dh);
      break;
    case 6:  // BottomLeft
      imageX_ = 0, imageY_ = bottom;
      setPos(SB_HORZ, horzBarVisible_, 0);
      setPos(SB_VERT, vertBarVisible_, dh);
      break;
    case 7:  // BottomRight
      imageX_ = right, imageY_ = bottom;
      setPos(SB_HORZ, horzBarVisible_, dw);
      setPos(SB_VERT, vertBarVisible_, dh);
      break;
    default:
      break;  // None, and values outside the enumeration
  }
}

void CImageView::AlignChanged() {
  autoAlign_ = true;
  Repaint();
}

void CImageView::VFPAlignChanged() {
  autoAlign_ = true;
  Repaint();
  options_.Align = options_.VFPAlign;
  PlaceImage();
}

void CImageView::ShowNewImage(int32_t width, int32_t height) {
  displayWidth_ = width;
  displayHeight_ = height;
  stretchToWindow_ = false;
  imageX_ = imageY_ = 0;
  autoAlign_ = true;
  blankView_ = false;
}

void CImageView::ShowNothing() {
  displayWidth_ = displayHeight_ = 0;
  imageX_ = imageY_ = 0;
  autoAlign_ = true;
  blankView_ = true;
  stretchToWindow_ = false;
}

void CVellumarkCtrl::OnDraw(Bitmap& surface, const Rect& bounds) {
  const ThreadBudgetScope threads(threads_);  // the scaled layer is made on them
  view_.Paint(surface, bounds);
}
void CVellumarkCtrl::PlaceImage() { view_.PlaceImage(); }

}  // namespace vellumark
