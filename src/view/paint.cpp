// Painting the client area: background, the image at its place and size,
// and the frame around it; the placement rule of Align.
#include "control/vellumark_ctrl.h"
#include "platform/drawing/graphics.h"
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

void CVellumarkCtrl::OnDraw(Bitmap& surface, const Rect& bounds) {
  auto g = Graphics::FromImage(surface);
  if (BlankView) {
    const SolidBrush blank(OleToArgb(TranslateColor(GetBackColor())));
    g->FillRectangle(blank, ToRectF(bounds.X, bounds.Y, bounds.Width, bounds.Height));
  }
  if (!ScrollBarsReady) {
    if (MessageWindow* w = GetWindow()) {
      for (ScrollBarId bar : {SB_HORZ, SB_VERT}) {
        w->SetScrollRange(bar, 0, 0);
        w->SetScrollPos(bar, 0);
        w->ShowScrollBar(bar, false);
      }
    }
    ScrollBarsReady = true;
    UpdateScrollBars();
  }
  if (!CurrentImage) {
    ScaledImage.Clear();
    return;
  }
  if (AutoAlign) PlaceImage();
  PaintBackground(*g);
  PaintFrame(*g);
  PaintImage(*g);
}

void CVellumarkCtrl::PaintBackground(Graphics& g) {
  // A closed curve through the client corners bulges outside the client
  // area, so the region is the whole client area less the image rectangle.
  GraphicsPath outline;
  const float cw = float(ClientWidth), ch = float(ClientHeight);
  outline.AddClosedCurve({PointF{0, 0}, PointF{cw, 0}, PointF{cw, ch}, PointF{0, ch}});
  Region background(outline);
  background.Xor(ToRectF(ImageX, ImageY, DisplayWidth, DisplayHeight));
  if (BackStyle == 0) {
    g.FillRegion(SolidBrush(OleToArgb(GetBackColor())), background);
  } else if (BackStyle >= 1 && BackStyle <= HatchStyleTotal) {
    // Hatch lines in BackColor on a ForeColor ground; other values paint nothing.
    const HatchBrush hatch(static_cast<HatchStyle>(BackStyle - 1), OleToArgb(GetBackColor()),
                           OleToArgb(GetForeColor()));
    g.FillRegion(hatch, background);
  }
}

void CVellumarkCtrl::PaintFrame(Graphics& g) {
  if (!ShowBorder) return;
  const double b = BorderWidth;
  int32_t left, top, width, height;
  FrameSpan(ImageX, DisplayWidth, b, left, width);
  FrameSpan(ImageY, DisplayHeight, b, top, height);
  Pen pen(OleToArgb(BorderColor), static_cast<float>(b));
  pen.SetAlignment(PenAlignmentInset);
  g.DrawRectangle(pen, ToRectF(left, top, width, height));
}

void CVellumarkCtrl::PaintImage(Graphics& g) {
  const Bitmap& image = *CurrentImage;
  const int32_t x = StretchToWindow ? 0 : ImageX, y = StretchToWindow ? 0 : ImageY;
  const int32_t w = StretchToWindow ? ClientWidth : DisplayWidth;
  const int32_t h = StretchToWindow ? ClientHeight : DisplayHeight;
  if (w <= 0 || h <= 0 || !image.IsValid()) {
    ScaledImage.Clear();
    return;
  }
  const RectF target = ToRectF(x, y, w, h);
  // The scaled layer is the image drawn into a w x h rectangle at the
  // origin; copying it pixel for pixel to (x, y) gives what drawing the image
  // into the target gives, since both positions are whole pixels.
  if (const Bitmap* layer = ScaledImage.Scaled(image, w, h)) {
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    g.DrawImage(*layer, target, ToRectF(0, 0, w, h));
    return;
  }
  ScaledImage.Clear();  // too large to keep: drawn straight from the image
  g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
  g.DrawImage(image, target, ToRectF(0, 0, image.GetWidth(), image.GetHeight()));
}

void CVellumarkCtrl::PlaceImage() {
  if (!CurrentImage) return;
  MessageWindow* w = GetWindow();
  auto setPos = [&](ScrollBarId bar, bool visible, int pos) {
    if (visible && w) w->SetScrollPos(bar, pos);
  };
  auto centre = [&](ScrollBarId bar, bool visible, int end) {
    if (!visible || !w) return;
    w->SetScrollPos(bar, end);
    w->SetScrollPos(bar, w->GetScrollPos(bar) / 2);
  };
  const int32_t cw = ClientWidth, ch = ClientHeight, dw = DisplayWidth, dh = DisplayHeight;
  const int32_t right = view::ClampToLong(int64_t{cw} - dw), bottom = view::ClampToLong(int64_t{ch} - dh);
  switch (Align) {
    case 1:  // Top
      ImageY = 0;
      setPos(SB_VERT, VertBarVisible, 0);
      break;
    case 2:  // TopLeft
      ImageX = 0, ImageY = 0;
      setPos(SB_HORZ, HorzBarVisible, 0);
      setPos(SB_VERT, VertBarVisible, 0);
      break;
    case 3:  // TopRight
      ImageX = right, ImageY = 0;
      setPos(SB_HORZ, HorzBarVisible, dw);
      setPos(SB_VERT, VertBarVisible, 0);
      break;
    case 4:  // Center
      ImageX = right / 2, ImageY = bottom / 2;
      centre(SB_HORZ, HorzBarVisible, dw);
      centre(SB_VERT, VertBarVisible, dh);
      break;
    case 5:  // Bottom
      ImageY = bottom;
      setPos(SB_VERT, VertBarVisible, dh);
      break;
    case 6:  // BottomLeft
      ImageX = 0, ImageY = bottom;
      setPos(SB_HORZ, HorzBarVisible, 0);
      setPos(SB_VERT, VertBarVisible, dh);
      break;
    case 7:  // BottomRight
      ImageX = right, ImageY = bottom;
      setPos(SB_HORZ, HorzBarVisible, dw);
      setPos(SB_VERT, VertBarVisible, dh);
      break;
    default: break;  // None, and values outside the enumeration
  }
}

}  // namespace vellumark
