// Placing the image at client coordinates, position queries, and panning
// with the mouse through the scroll bars.
#include "control/dispatch_binding.h"
#include "view/view_arith.h"

namespace vellumark {

// Moves the image within the client area, to coordinates the host gives or by dragging, and
// reports where image and mouse are. The host's calls set the image corner directly and ask for a
// repaint, while dragging works through the scroll positions. A press sets the drag anchor, and a
// panning move scrolls by the distance from it and then renews it. The control's methods forward
// to the view; its mouse handlers then pass the event on to COleControl.
void CImageView::MoveTo(int32_t x, int32_t y) {
  if (!image_) return;
  autoAlign_ = false;
  blankView_ = false;
  imageX_ = x;
  imageY_ = y;
  Repaint();
}

void CImageView::MoveXTo(int32_t x) {
  if (!image_) return;
  // Left set, this flag would make the next paint place the image by Align again and undo the
  // move.
  autoAlign_ = false;
  blankView_ = false;
  imageX_ = x;
  Repaint();
}

void CImageView::MoveYTo(int32_t y) {
  if (!image_) return;
  autoAlign_ = false;
  blankView_ = false;
  imageY_ = y;
  Repaint();
}

void CImageView::ShiftX(int32_t dx) {
  if (!image_) return;
  autoAlign_ = false;
  // The sum is formed in 64 bits, so a large shift cannot overflow before it is clamped.
  imageX_ = view::ClampToLong(int64_t{imageX_} + dx);
  Repaint();
}

void CImageView::ShiftY(int32_t dy) {
  if (!image_) return;
  autoAlign_ = false;
  imageY_ = view::ClampToLong(int64_t{imageY_} + dy);
  Repaint();
}

void CImageView::OnMouseMove(unsigned flags, int x, int y) {
  // Recorded even when nothing pans, since the position queries read it.
  mouseX_ = x;
  mouseY_ = y;
  // Any button or the shift or control key held pans: the image follows the
  // mouse along each axis whose bar is shown.
  if (options_.MovementMode && flags != 0 && (horzBarVisible_ || vertBarVisible_)) {
    const int64_t h = HorzScrollPos(), v = VertScrollPos();
    // Scrolling runs against the mouse: at position 40 with the anchor at 100, a move to x = 90
    // asks for 50.
    SetScrollPos(view::ClampToLong(h + dragAnchorX_ - x), view::ClampToLong(v + dragAnchorY_ - y));
    // The scroll position already includes this step, so an anchor left behind would count the
    // same distance again on the next move.
    dragAnchorX_ = x;
    dragAnchorY_ = y;
  }
}

void CImageView::OnLButtonDown(int x, int y) {
  if (!options_.MovementMode) return;
  if (MessageWindow* w = owner_.GetWindow()) w->SetCursor(CursorKind::Hand);
  // A further press during a drag keeps the current anchor.
  if (!dragging_) {
    dragAnchorX_ = x;
    dragAnchorY_ = y;
    dragging_ = true;
  }
}

void CImageView::OnLButtonUp() {
  if (!options_.MovementMode) return;
  dragging_ = false;
  // The hand lasts while the button is held; the window's own cursor comes
  // back with the release.
  if (MessageWindow* w = owner_.GetWindow()) w->SetCursor(CursorKind::Arrow);
}

void CVellumarkCtrl::MoveTo(int32_t X, int32_t Y) { view_.MoveTo(X, Y); }
void CVellumarkCtrl::MoveXTo(int32_t X) { view_.MoveXTo(X); }
void CVellumarkCtrl::MoveYTo(int32_t Y) { view_.MoveYTo(Y); }
void CVellumarkCtrl::ShiftX(int32_t X) { view_.ShiftX(X); }
void CVellumarkCtrl::ShiftY(int32_t Y) { view_.ShiftY(Y); }
double CVellumarkCtrl::GetMouseXpos() { return view_.MouseX(); }
double CVellumarkCtrl::GetMouseYpos() { return view_.MouseY(); }
double CVellumarkCtrl::GetImageXpos() { return view_.ImageX(); }
double CVellumarkCtrl::GetImageYpos() { return view_.ImageY(); }

void CVellumarkCtrl::OnMouseMove(unsigned flags, int x, int y) {
  view_.OnMouseMove(flags, x, y);
  COleControl::OnMouseMove(flags, x, y);
}

void CVellumarkCtrl::OnLButtonDown(unsigned flags, int x, int y) {
  view_.OnLButtonDown(x, y);
  COleControl::OnLButtonDown(flags, x, y);
}

void CVellumarkCtrl::OnLButtonUp(unsigned flags, int x, int y) {
  view_.OnLButtonUp();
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
