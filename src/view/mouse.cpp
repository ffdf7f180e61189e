// Placing the image at client coordinates, position queries, and panning
// with the mouse through the scroll bars.
#include "control/dispatch_binding.h"
#include "view/view_arith.h"

namespace vellumark {

void CVellumarkCtrl::MoveTo(int32_t X, int32_t Y) {
  if (!CurrentImage) return;
  AutoAlign = false;
  BlankView = false;
  ImageX = X;
  ImageY = Y;
  Repaint();
}

void CVellumarkCtrl::MoveXTo(int32_t X) {
  if (!CurrentImage) return;
  AutoAlign = false;
  BlankView = false;
  ImageX = X;
  Repaint();
}

void CVellumarkCtrl::MoveYTo(int32_t Y) {
  if (!CurrentImage) return;
  AutoAlign = false;
  BlankView = false;
  ImageY = Y;
  Repaint();
}

void CVellumarkCtrl::ShiftX(int32_t X) {
  if (!CurrentImage) return;
  AutoAlign = false;
  ImageX = view::ClampToLong(int64_t{ImageX} + X);
  Repaint();
}

void CVellumarkCtrl::ShiftY(int32_t Y) {
  if (!CurrentImage) return;
  AutoAlign = false;
  ImageY = view::ClampToLong(int64_t{ImageY} + Y);
  Repaint();
}

double CVellumarkCtrl::GetMouseXpos() { return MouseX; }
double CVellumarkCtrl::GetMouseYpos() { return MouseY; }
double CVellumarkCtrl::GetImageXpos() { return ImageX; }
double CVellumarkCtrl::GetImageYpos() { return ImageY; }

void CVellumarkCtrl::OnMouseMove(unsigned flags, int x, int y) {
  MouseX = x;
  MouseY = y;
  // Any button or the shift or control key held pans: the image follows the
  // mouse along each axis whose bar is shown.
  if (MovementMode && flags != 0 && (HorzBarVisible || VertBarVisible)) {
    const int64_t h = GetHorzScrollBarPos(), v = GetVertScrollBarPos();
    SetScrollBarPos(view::ClampToLong(h + DragAnchorX - x), view::ClampToLong(v + DragAnchorY - y));
    DragAnchorX = x;
    DragAnchorY = y;
  }
  COleControl::OnMouseMove(flags, x, y);
}

void CVellumarkCtrl::OnLButtonDown(unsigned flags, int x, int y) {
  if (MovementMode) {
    if (MessageWindow* w = GetWindow()) w->SetCursor(CursorKind::Hand);
    if (!Dragging) {
      DragAnchorX = x;
      DragAnchorY = y;
      Dragging = true;
    }
  }
  COleControl::OnLButtonDown(flags, x, y);
}

void CVellumarkCtrl::OnLButtonUp(unsigned flags, int x, int y) {
  if (MovementMode) {
    Dragging = false;
    // The hand lasts while the button is held; the window's own cursor
    // comes back with the release.
    if (MessageWindow* w = GetWindow()) w->SetCursor(CursorKind::Arrow);
  }
  COleControl::OnLButtonUp(flags, x, y);
}

void RegisterMouseMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, MoveTo);
  VELLUMARK_BIND_METHOD(b, MoveXTo);
  VELLUMARK_BIND_METHOD(b, MoveYTo);
  VELLUMARK_BIND_METHOD(b, ShiftX);
  VELLUMARK_BIND_METHOD(b, ShiftY);
  VELLUMARK_BIND_METHOD(b, GetMouseXpos);
  VELLUMARK_BIND_METHOD(b, GetMouseYpos);
  VELLUMARK_BIND_METHOD(b, GetImageXpos);
  VELLUMARK_BIND_METHOD(b, GetImageYpos);
}

}  // namespace vellumark
