// Scroll bars kept in step with the display size, the scroll and wheel
// messages, and the host's access to the scroll positions.
#include <algorithm>

#include "control/dispatch_binding.h"
#include "view/view_arith.h"

namespace vellumark {

void CVellumarkCtrl::UpdateScrollBars() {
  MessageWindow* w = GetWindow();
  if (!w) return;
  const int64_t dx = StretchToWindow ? 0 : int64_t{DisplayWidth} - ClientWidth;
  const int64_t dy = StretchToWindow ? 0 : int64_t{DisplayHeight} - ClientHeight;
  // Showing a bar shrinks the client area; the size message that follows
  // keeps ClientWidth/ClientHeight current for the second bar.
  auto update = [&](ScrollBarId bar, bool show, int32_t range, int32_t page, bool& visible) {
    if (show) {
      w->SetScrollInfo(bar, 0, range, page, w->GetScrollPos(bar));
      w->ShowScrollBar(bar, true);
    } else {
      w->ShowScrollBar(bar, false);
    }
    visible = show;
  };
  update(SB_HORZ, ScrollBarMode && dx > 0, DisplayWidth, ClientWidth, HorzBarVisible);
  update(SB_VERT, ScrollBarMode && dy > 0, DisplayHeight, ClientHeight, VertBarVisible);
}

int32_t CVellumarkCtrl::ScrollPos(ScrollBarId bar) const {
  const MessageWindow* w = GetWindow();
  return w ? w->GetScrollPos(bar) : 0;
}

int32_t CVellumarkCtrl::SetScrollPosAccepted(ScrollBarId bar, int32_t pos) {
  MessageWindow* w = GetWindow();
  if (!w) return 0;
  w->SetScrollPos(bar, pos);
  return w->GetScrollPos(bar);
}

void CVellumarkCtrl::MoveAlong(ScrollBarId bar, int32_t offset) {
  if (bar == SB_HORZ) MoveXTo(offset);
  else MoveYTo(offset);
}

void CVellumarkCtrl::ScrollTo(ScrollBarId bar, int32_t pos) {
  SetScrollPosAccepted(bar, pos);
  MoveAlong(bar, view::ClampToLong(-int64_t{pos}));
}

void CVellumarkCtrl::ScrollToAccepted(ScrollBarId bar, int32_t pos) {
  MoveAlong(bar, view::ClampToLong(-int64_t{SetScrollPosAccepted(bar, pos)}));
}

int64_t CVellumarkCtrl::Overhang(ScrollBarId bar) const {
  return bar == SB_HORZ ? int64_t{DisplayWidth} - ClientWidth : int64_t{DisplayHeight} - ClientHeight;
}

void CVellumarkCtrl::ScrollByQuarter(ScrollBarId bar, int direction) {
  const int64_t overhang = Overhang(bar), pos = ScrollPos(bar);
  const int64_t p = direction < 0 ? std::max<int64_t>(pos - overhang / 4, 0) : std::min(pos + overhang / 4, overhang);
  ScrollTo(bar, view::ClampToLong(p));
}

void CVellumarkCtrl::ScrollMessage(ScrollBarId bar, int code, int pos) {
  const int64_t overhang = Overhang(bar), current = ScrollPos(bar);
  switch (code) {
    case SB_LINEUP: ScrollTo(bar, view::ClampToLong(std::max<int64_t>(current - 1, 0))); break;
    case SB_LINEDOWN: ScrollTo(bar, view::ClampToLong(std::min(current + 1, overhang))); break;
    case SB_PAGEUP: ScrollByQuarter(bar, -1); break;
    case SB_PAGEDOWN: ScrollByQuarter(bar, +1); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollToAccepted(bar, pos); break;
    case SB_TOP: ScrollTo(bar, 0); break;
    case SB_BOTTOM: ScrollTo(bar, view::ClampToLong(overhang)); break;
    default: break;  // end of scrolling and unknown codes
  }
}

void CVellumarkCtrl::OnHScroll(int code, int pos) {
  ScrollMessage(SB_HORZ, code, pos);
  COleControl::OnHScroll(code, pos);
}

void CVellumarkCtrl::OnVScroll(int code, int pos) {
  ScrollMessage(SB_VERT, code, pos);
  COleControl::OnVScroll(code, pos);
}

bool CVellumarkCtrl::OnMouseWheel(unsigned flags, short delta, int x, int y) {
  // The control key alone turns the wheel sideways.
  const ScrollBarId bar = flags == MK_CONTROL ? SB_HORZ : SB_VERT;
  const bool visible = bar == SB_HORZ ? HorzBarVisible : VertBarVisible;
  constexpr short kNotch = 120;
  if (visible && (delta == kNotch || delta == -kNotch)) ScrollByQuarter(bar, delta > 0 ? -1 : +1);
  return COleControl::OnMouseWheel(flags, delta, x, y);
}

int32_t CVellumarkCtrl::GetHorzScrollBarPos() { return HorzBarVisible ? ScrollPos(SB_HORZ) : 0; }
int32_t CVellumarkCtrl::GetVertScrollBarPos() { return VertBarVisible ? ScrollPos(SB_VERT) : 0; }

void CVellumarkCtrl::SaveScrollBarPos() {
  SavedHorzValid = HorzBarVisible;
  if (HorzBarVisible) SavedHorzPos = ScrollPos(SB_HORZ);
  SavedVertValid = VertBarVisible;
  if (VertBarVisible) SavedVertPos = ScrollPos(SB_VERT);
}

void CVellumarkCtrl::RestoreScrollBarPos() {
  if (HorzBarVisible && SavedHorzValid) ScrollToAccepted(SB_HORZ, SavedHorzPos);
  if (VertBarVisible && SavedVertValid) ScrollToAccepted(SB_VERT, SavedVertPos);
}

void CVellumarkCtrl::SetScrollBarPos(int32_t X, int32_t Y) {
  if (HorzBarVisible) ScrollToAccepted(SB_HORZ, X);
  if (VertBarVisible) ScrollToAccepted(SB_VERT, Y);
}

double CVellumarkCtrl::GetCurrentImageXpos() { return double(MouseX) - ImageX; }
double CVellumarkCtrl::GetCurrentImageYpos() { return double(MouseY) - ImageY; }

void RegisterScrollingMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, GetHorzScrollBarPos);
  VELLUMARK_BIND_METHOD(b, GetVertScrollBarPos);
  VELLUMARK_BIND_METHOD(b, SaveScrollBarPos);
  VELLUMARK_BIND_METHOD(b, RestoreScrollBarPos);
  VELLUMARK_BIND_METHOD(b, SetScrollBarPos);
  VELLUMARK_BIND_METHOD(b, GetCurrentImageXpos);
  VELLUMARK_BIND_METHOD(b, GetCurrentImageYpos);
}

}  // namespace vellumark
