// Painting the client area: background, the image at its place and size,
// and the frame around it; the placement rule of Align.
#include "control/vellumark_ctrl.h"
#include "platform/graphics.h"

namespace vellumark {

namespace {
// An OLE colour's low three bytes as an opaque colour (system-colour
// references are not resolved here).
ARGB OleToArgb(OLE_COLOR c) { return MakeARGB(255, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

void CVellumarkCtrl::OnDraw(Bitmap& surface, const Rect& bounds) {
  auto g = Graphics::FromImage(surface);
  const COLORREF back = TranslateColor(GetBackColor());
  const SolidBrush backBrush(OleToArgb(back));
  const RectF all{0, 0, static_cast<float>(ClientWidth), static_cast<float>(ClientHeight)};
  if (BlankView)
    g->FillRectangle(backBrush, RectF{float(bounds.X), float(bounds.Y), float(bounds.Width), float(bounds.Height)});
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
  if (!CurrentImage) return;
  if (AutoAlign) PlaceImage();

  // Background region: the client area except the image rectangle.
  const RectF imageRect{float(ImageX), float(ImageY), float(DisplayWidth), float(DisplayHeight)};
  GraphicsPath outline;
  outline.AddClosedCurve({PointF{0, 0}, PointF{float(ClientWidth), 0}, PointF{float(ClientWidth), float(ClientHeight)},
                          PointF{0, float(ClientHeight)}});
  Region background(outline);
  background.Xor(imageRect);
  if (BackStyle == 0) {
    g->FillRegion(SolidBrush(OleToArgb(GetBackColor())), background);
  } else if (BackStyle >= 1 && BackStyle <= 53) {
    g->FillRegion(HatchBrush(static_cast<HatchStyle>(BackStyle - 1), OleToArgb(GetBackColor()),
                             OleToArgb(GetForeColor())),
                  background);
  }

  // Frame.
  const double b = BorderWidth;
  auto frameSpan = [b](int32_t pos, int32_t size, int32_t& start, int32_t& extent) {
    if (pos != 0) {
      start = static_cast<int32_t>(pos - b);
      extent = static_cast<int32_t>(size + 2 * b);
    } else {
      start = 0;
      extent = static_cast<int32_t>(size + b);
    }
  };
  int32_t left, top, width, height;
  frameSpan(ImageX, DisplayWidth, left, width);
  frameSpan(ImageY, DisplayHeight, top, height);
  Pen pen(OleToArgb(BorderColor), static_cast<float>(b));
  pen.SetAlignment(PenAlignmentInset);
  if (ShowBorder) g->DrawRectangle(pen, RectF{float(left), float(top), float(width), float(height)});

  g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
  const RectF target = StretchToWindow ? all : imageRect;
  const RectF source{0, 0, float(CurrentImage->GetWidth()), float(CurrentImage->GetHeight())};
  g->DrawImage(*CurrentImage, target, source);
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
  const int cw = ClientWidth, ch = ClientHeight, dw = DisplayWidth, dh = DisplayHeight;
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
      ImageX = cw - dw, ImageY = 0;
      setPos(SB_HORZ, HorzBarVisible, dw);
      setPos(SB_VERT, VertBarVisible, 0);
      break;
    case 4:  // Center
      ImageX = (cw - dw) / 2, ImageY = (ch - dh) / 2;
      centre(SB_HORZ, HorzBarVisible, dw);
      centre(SB_VERT, VertBarVisible, dh);
      break;
    case 5:  // Bottom
      ImageY = ch - dh;
      setPos(SB_VERT, VertBarVisible, dh);
      break;
    case 6:  // BottomLeft
      ImageX = 0, ImageY = ch - dh;
      setPos(SB_HORZ, HorzBarVisible, 0);
      setPos(SB_VERT, VertBarVisible, dh);
      break;
    case 7:  // BottomRight
      ImageX = cw - dw, ImageY = ch - dh;
      setPos(SB_HORZ, HorzBarVisible, dw);
      setPos(SB_VERT, VertBarVisible, dh);
      break;
    default: break;  // None
  }
}

}  // namespace vellumark
