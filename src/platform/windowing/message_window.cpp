// MessageWindow: scroll-bar rules, invalidation, paint delivery and input
// routing shared by every window backend.
#include "platform/windowing/message_window.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vellumark {

// Holds the window state and carries each request through it: scroll-bar and size changes adjust
// the numbers first, then tell the handler and mark the window for painting. Painting is deferred:
// Invalidate only sets flags, and a later Update erases, paints into the surface and calls
// Presented. Input goes straight to the handler, but only between a successful Create and Destroy
// and while the window is enabled. Dialogs end up as calls to the host's notify handler.
MessageWindow::MessageWindow() : surface_(Bitmap::Invalid()) {}
MessageWindow::~MessageWindow() { Destroy(); }

bool MessageWindow::Create(WindowHandler& handler, int width, int height) {
  if (handler_ != nullptr) return false;
  outerWidth_ = std::max(width, 0);
  outerHeight_ = std::max(height, 0);
  handler_ = &handler;
  // The handler is already stored here, so a bar it shows during OnCreate takes effect and sends
  // it a size message. A refusal clears the handler without OnDestroy, and Create may then be
  // called again.
  if (handler.OnCreate(ClientWidth(), ClientHeight()) == -1) {
    handler_ = nullptr;
    return false;
  }
  handler.OnSize(0, ClientWidth(), ClientHeight());
  Invalidate(true);
  return true;
}

void MessageWindow::Resize(int width, int height) {
  outerWidth_ = std::max(width, 0);
  outerHeight_ = std::max(height, 0);
  ClientSizeChanged();
}

void MessageWindow::Destroy() {
  if (handler_ == nullptr) return;
  WindowHandler* h = handler_;
  // The handler is still attached during OnDestroy; clearing it afterwards makes a second call,
  // such as the destructor's, do nothing.
  h->OnDestroy();
  handler_ = nullptr;
}

int MessageWindow::ClientWidth() const {
  // The vertical bar costs width, the horizontal one height: an outer width of 300 leaves 283, and
  // one of 10 leaves 0.
  return std::max(outerWidth_ - (bars_[SB_VERT].Visible ? kScrollBarThickness : 0), 0);
}
int MessageWindow::ClientHeight() const {
  return std::max(outerHeight_ - (bars_[SB_HORZ].Visible ? kScrollBarThickness : 0), 0);
}

void MessageWindow::ClientSizeChanged() {
  if (handler_ != nullptr) handler_->OnSize(0, ClientWidth(), ClientHeight());
  Invalidate(true);
}

void MessageWindow::Invalidate(bool erase) {
  needsPaint_ = true;
  // An erase request sticks until a paint takes it, so a later Invalidate(false) does not cancel
  // it.
  eraseBackground_ = eraseBackground_ || erase;
}

void MessageWindow::Update() {
  if (!needsPaint_ || handler_ == nullptr || painting_) return;
  // Cleared before painting, so an Invalidate from within OnPaint stays pending for the next
  // Update; painting_ stops a nested Update.
  needsPaint_ = false;
  painting_ = true;
  const int w = ClientWidth(), h = ClientHeight();
  if (w > 0 && h > 0) {
    // Taken only when there is an area to paint; with an empty client area the erase request
    // waits.
    bool erase = std::exchange(eraseBackground_, false);
    if (surface_->GetWidth() != w || surface_->GetHeight() != h) {
      surface_ = Bitmap::Create(w, h, PixelFormat32bppRGB);
      // A new bitmap holds nothing painted earlier, so it needs the background even if no erase
      // was asked for.
      erase = true;
    }
    if (erase) backgroundFill_ ? backgroundFill_(*surface_) : handler_->OnEraseBackground(*surface_);
    handler_->OnPaint(*surface_);
  } else {
    surface_ = Bitmap::Invalid();
  }
  painting_ = false;
  Presented();
}

int MessageWindow::ClampPos(const ScrollBarState& s, int pos) {
  // With range 0..99 and page 10 the last position is 90; a page of 0 or 1 allows 99. The 64-bit
  // subtraction cannot overflow near the int limits.
  const int64_t maxPos = int64_t{s.Max} - std::max(s.Page - 1, 0);
  return static_cast<int>(std::clamp<int64_t>(pos, s.Min, std::max<int64_t>(s.Min, maxPos)));
}

void MessageWindow::SetRange(ScrollBarState& s, int min, int max) {
  // A reversed range, or one wider than the signed 32-bit span, is taken
  // as 0..0; the page then shrinks to the range and the position into it.
  const int64_t span = int64_t{max} - min;
  s.Min = span < 0 || span > INT32_MAX ? 0 : min;
  s.Max = span < 0 || span > INT32_MAX ? 0 : max;
  // Range 0..99 holds at most a page of 100, which leaves 0 as the only position; a negative page
  // becomes 0.
  s.Page = static_cast<int>(std::clamp<int64_t>(s.Page, 0, int64_t{s.Max} - s.Min + 1));
}

int MessageWindow::SetScrollPos(ScrollBarId bar, int pos, bool) {
  const int previous = bars_[bar].Pos;
  bars_[bar].Pos = ClampPos(bars_[bar], pos);
  bars_[bar].TrackPos = bars_[bar].Pos;
  return previous;
}

void MessageWindow::SetScrollRange(ScrollBarId bar, int min, int max, bool) {
  ScrollBarState& s = bars_[bar];
  SetRange(s, min, max);
  s.Pos = ClampPos(s, s.Pos);
}

void MessageWindow::SetScrollInfo(ScrollBarId bar, int min, int max, int page, int pos, bool) {
  ScrollBarState& s = bars_[bar];
  // The page goes in before SetRange, which cuts it, and the position comes last because its limit
  // depends on both.
  s.Page = page;
  SetRange(s, min, max);
  s.Pos = ClampPos(s, pos);
  s.TrackPos = s.Pos;
}

void MessageWindow::ShowScrollBar(ScrollBarId bar, bool show) {
  if (bars_[bar].Visible == show) return;
  bars_[bar].Visible = show;
  ClientSizeChanged();
}

uint32_t MessageWindow::GetPixel(int x, int y) const {
  if (!surface_->IsValid() || x < 0 || y < 0 || x >= surface_->GetWidth() || y >= surface_->GetHeight())
    return CLR_INVALID;
  const uint8_t* p = surface_->Row(y) + 4 * x;
  // Bytes lie in memory as blue, green, red: 10 20 30 hex gives 0x00102030. The top byte stays 0,
  // so no painted colour equals CLR_INVALID.
  return uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16);
}

void MessageWindow::SendMouse(MouseMessage message, int x, int y, unsigned flags) {
  if (handler_ == nullptr || !enabled_) return;
  switch (message) {
    case MouseMessage::Move:
      handler_->OnMouseMove(flags, x, y);
      break;
    case MouseMessage::LButtonDown:
      handler_->OnLButtonDown(flags, x, y);
      break;
    case MouseMessage::LButtonUp:
      handler_->OnLButtonUp(flags, x, y);
      break;
    case MouseMessage::LButtonDblClk:
      handler_->OnLButtonDblClk(flags, x, y);
      break;
    case MouseMessage::RButtonDown:
      handler_->OnRButtonDown(flags, x, y);
      break;
    case MouseMessage::RButtonUp:
      handler_->OnRButtonUp(flags, x, y);
      break;
    case MouseMessage::MButtonDown:
      handler_->OnMButtonDown(flags, x, y);
      break;
    case MouseMessage::MButtonUp:
      handler_->OnMButtonUp(flags, x, y);
      break;
  }
}

void MessageWindow::SendWheel(short delta, unsigned flags, int x, int y) {
  if (handler_ == nullptr || !enabled_) return;
  if (wheelFilter_ && wheelFilter_(delta, flags, x, y)) return;
  handler_->OnMouseWheel(flags, delta, x, y);
}

void MessageWindow::SendScroll(ScrollBarId bar, int code, int pos) {
  if (handler_ == nullptr || !enabled_) return;
  // Only TrackPos follows the drag, unclamped; Pos stays until a scroll setter changes it.
  if (code == SB_THUMBTRACK) bars_[bar].TrackPos = pos;
  if (bar == SB_HORZ)
    handler_->OnHScroll(code, pos);
  else
    handler_->OnVScroll(code, pos);
}

void MessageWindow::DispatchPendingEvents() {
  if (eventPump_) eventPump_();
}

std::unique_ptr<Printer> MessageWindow::ChoosePrinter() {
  Notify("Print", {"the print dialog cannot be shown without a display", "Cancel"});
  return nullptr;
}

int MessageWindow::RunMessageDialog(const MessageDialog& dialog) {
  std::vector<std::string> texts = dialog.Texts;
  // Button labels follow the texts in the same list, so the host hears both in one call.
  texts.insert(texts.end(), dialog.Buttons.begin(), dialog.Buttons.end());
  Notify(dialog.Title, texts);
  return 0;
}

void MessageWindow::RunPropertyFrame(const PropertyFrame& frame) {
  for (const PropertyPage& page : frame.Pages) Notify(page.Caption, {page.Text});
}

void MessageWindow::Notify(const std::string& title, const std::vector<std::string>& texts) {
  if (notifyHandler_) notifyHandler_(title, texts);
}

}  // namespace vellumark
