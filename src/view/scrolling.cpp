// Scroll bars kept in step with the display size, the scroll and wheel
// messages, and the host's access to the scroll positions.
#include <algorithm>

#include "control/dispatch_binding.h"
#include "view/view_arith.h"

namespace vellumark {

// Turns the excess of the display size over the client size into scroll bars, and bar positions
// into image offsets. Scroll messages, wheel notches and host calls end in ScrollTo or
// ScrollToAccepted, which set the bar and then move the image to the negated position.
// UpdateScrollBars records which bars are shown; the wheel and the host's position methods go by
// those flags, so it has to run after a change of display size or stretching. Without a window it
// does nothing, and positions read as 0.
void CImageView::UpdateScrollBars() {
  MessageWindow* w = owner_.GetWindow();
  if (!w) return;
  // A stretched image has nothing to scroll, so both excesses are 0 and both bars go away. The
  // subtraction is done in 64 bits so that it cannot overflow.
  const int64_t dx = stretchToWindow_ ? 0 : int64_t{displayWidth_} - clientWidth_;
  const int64_t dy = stretchToWindow_ ? 0 : int64_t{displayHeight_} - clientHeight_;
  // Showing a bar shrinks the client area; the size message that follows
  // keeps the client size current for the second bar.
  auto update = [&](ScrollBarId bar, bool show, int32_t range, int32_t page, bool& visible) {
    if (show) {
      // Passing the bar's present position back keeps it through a mere change of range or page.
      w->SetScrollInfo(bar, 0, range, page, w->GetScrollPos(bar));
      w->ShowScrollBar(bar, true);
    } else {
      w->ShowScrollBar(bar, false);
    }
    visible = show;
  };
  update(SB_HORZ, options_.ScrollBarMode && dx > 0, displayWidth_, clientWidth_, horzBarVisible_);
  update(SB_VERT, options_.ScrollBarMode && dy > 0, displayHeight_, clientHeight_, vertBarVisible_);
}

int32_t CImageView::ScrollPos(ScrollBarId bar) const {
  const MessageWindow* w = owner_.GetWindow();
  return w ? w->GetScrollPos(bar) : 0;
}

// Returns what the bar holds after the call, which need not be the position asked for.
int32_t CImageView::SetScrollPosAccepted(ScrollBarId bar, int32_t pos) {
  MessageWindow* w = owner_.GetWindow();
  if (!w) return 0;
  w->SetScrollPos(bar, pos);
  return w->GetScrollPos(bar);
}

void CImageView::MoveAlong(ScrollBarId bar, int32_t offset) {
  if (bar == SB_HORZ)
    MoveXTo(offset);
  else
    MoveYTo(offset);
}

// Moves the image by the requested position without reading the bar back: 30 gives offset -30.
// Negating in 64 bits matters for the lowest 32-bit value, whose negation is clamped to
// 2147483647.
void CImageView::ScrollTo(ScrollBarId bar, int32_t pos) {
  SetScrollPosAccepted(bar, pos);
  MoveAlong(bar, view::ClampToLong(-int64_t{pos}));
}

// Moves the image by the position read back, so that image and bar agree when the bar settles on
// another value.
void CImageView::ScrollToAccepted(ScrollBarId bar, int32_t pos) {
  MoveAlong(bar, view::ClampToLong(-int64_t{SetScrollPosAccepted(bar, pos)}));
}

// Negative when the image is smaller than the client area along this bar.
int64_t CImageView::Overhang(ScrollBarId bar) const {
  return bar == SB_HORZ ? int64_t{displayWidth_} - clientWidth_ : int64_t{displayHeight_} - clientHeight_;
}

// With an overhang of 400 a step is 100: from 350, down stops at 400 and up gives 250.
void CImageView::ScrollByQuarter(ScrollBarId bar, int direction) {
  const int64_t overhang = Overhang(bar), pos = ScrollPos(bar);
  const int64_t p = direction < 0 ? std::max<int64_t>(pos - overhang / 4, 0) : std::min(pos + overhang / 4, overhang);
  ScrollTo(bar, view::ClampToLong(p));
}

void CImageView::OnScroll(ScrollBarId bar, int code, int pos) {
  const int64_t overhang = Overhang(bar), current = ScrollPos(bar);
  switch (code) {
    case SB_LINEUP:
      ScrollTo(bar, view::ClampToLong(std::max<int64_t>(current - 1, 0)));
      break;
    case SB_LINEDOWN:
      ScrollTo(bar, view::ClampToLong(std::min(current + 1, overhang)));
      break;
    case SB_PAGEUP:
      ScrollByQuarter(bar, -1);
      break;
    case SB_PAGEDOWN:
      ScrollByQuarter(bar, +1);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // The thumb position comes from the message, not from the bar, so the accepted value decides
      // the offset.
      ScrollToAccepted(bar, pos);
      break;
    case SB_TOP:
      ScrollTo(bar, 0);
      break;
    case SB_BOTTOM:
      ScrollTo(bar, view::ClampToLong(overhang));
      break;
    default:
      break;  // end of scrolling and unknown codes
  }
}

int32_t CImageView::HorzScrollPos() const { return horzBarVisible_ ? ScrollPos(SB_HORZ) : 0; }
int32_t CImageView::VertScrollPos() const { return vertBarVisible_ ? ScrollPos(SB_VERT) : 0; }

// A hidden bar is marked as not saved; its older number stays but is not restored.
void CImageView::SaveScrollPos() {
  savedHorzValid_ = horzBarVisible_;
  if (horzBarVisible_) savedHorzPos_ = ScrollPos(SB_HORZ);
  savedVertValid_ = vertBarVisible_;
  if (vertBarVisible_) savedVertPos_ = ScrollPos(SB_VERT);
}

// A bar has to be visible both when saving and now.
void CImageView::RestoreScrollPos() {
  if (horzBarVisible_ && savedHorzValid_) ScrollToAccepted(SB_HORZ, savedHorzPos_);
  if (vertBarVisible_ && savedVertValid_) ScrollToAccepted(SB_VERT, savedVertPos_);
}

void CImageView::SetScrollPos(int32_t x, int32_t y) {
  if (horzBarVisible_) ScrollToAccepted(SB_HORZ, x);
  if (vertBarVisible_) ScrollToAccepted(SB_VERT, y);
}

void CImageView::OnWheel(unsigned flags, short delta) {
  // The control key alone turns the wheel sideways.
  const ScrollBarId bar = flags == MK_CONTROL ? SB_HORZ : SB_VERT;
  // Exactly one notch either way scrolls, and a positive delta goes towards the start.
  const bool visible = bar == SB_HORZ ? horzBarVisible_ : vertBarVisible_;
  constexpr short kNotch = 120;
  if (visible && (delta == kNotch || delta == -kNotch)) ScrollByQuarter(bar, delta > 0 ? -1 : +1);
}

void CVellumarkCtrl::UpdateScrollBars() { view_.UpdateScrollBars(); }

void CVellumarkCtrl::OnHScroll(int code, int pos) {
  view_.OnScroll(SB_HORZ, code, pos);
  COleControl::OnHScroll(code, pos);
}

void CVellumarkCtrl::OnVScroll(int code, int pos) {
  view_.OnScroll(SB_VERT, code, pos);
  COleControl::OnVScroll(code, pos);
}

// The base class decides the result, whether or not the view scrolled.
bool CVellumarkCtrl::OnMouseWheel(unsigned flags, short delta, int x, int y) {
  view_.OnWheel(flags, delta);
  return COleControl::OnMouseWheel(flags, delta, x, y);
}

int32_t CVellumarkCtrl::GetHorzScrollBarPos() { return view_.HorzScrollPos(); }
int32_t CVellumarkCtrl::GetVertScrollBarPos() { return view_.VertScrollPos(); }
void CVellumarkCtrl::SaveScrollBarPos() { view_.SaveScrollPos(); }
void CVellumarkCtrl::RestoreScrollBarPos() { view_.RestoreScrollPos(); }
void CVellumarkCtrl::SetScrollBarPos(int32_t X, int32_t Y) { view_.SetScrollPos(X, Y); }
double CVellumarkCtrl::GetCurrentImageXpos() { return view_.MouseImageX(); }
double CVellumarkCtrl::GetCurrentImageYpos() { return view_.MouseImageY(); }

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
