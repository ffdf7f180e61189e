// C interface: what a host does to a control's window (size, paint, input).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "api/api_support.h"
#include "platform/windowing/gtk_window.h"

using namespace vellumark;
using namespace vellumark::api;

namespace vellumark::api {
// Callers test the answer for null, which covers a null handle and a handle without a control as
// well as a null from GetWindow().
MessageWindow* WindowOf(vellumark_control* control) {
  return control == nullptr || !control->Control ? nullptr : control->Control->GetWindow();
}
}  // namespace vellumark::api

namespace {

// The int a C caller passed for an enumeration parameter, read from its
// bytes: C enums hold any int, while reading a C++ enum outside its values
// is undefined behaviour.
template <typename Enum>
int RawEnum(const Enum& e) {
  // The copy below reads sizeof(int) bytes, so a smaller enum would be read past its end.
  static_assert(sizeof(Enum) == sizeof(int));
  int v;
  std::memcpy(&v, &e, sizeof v);
  return v;
}

// Indexed by the C message value, so the order here must follow vellumark_mouse_message. With 8
// entries, vellumark_mouse accepts 0 to 7.
constexpr MouseMessage kMouseMessages[] = {
    MouseMessage::Move,      MouseMessage::LButtonDown, MouseMessage::LButtonUp, MouseMessage::RButtonDown,
    MouseMessage::RButtonUp, MouseMessage::MButtonDown, MouseMessage::MButtonUp, MouseMessage::LButtonDblClk,
};

// Runs `body` on the window of `control`; E_POINTER without one.
template <class Body>
HRESULT OnWindow(vellumark_control* control, Body&& body) noexcept {
  // The window is found first, so body runs only with a valid reference; exceptions it throws
  // become an HRESULT in Guarded.
  MessageWindow* w = WindowOf(control);
  if (w == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] { return body(*w); });
}

}  // namespace

extern "C" {

vellumark_hresult vellumark_resize(vellumark_control* control, int width, int height) noexcept {
  // These are the limits that vellumark_create applies, so a control cannot be resized to a size
  // it could not be created with.
  if (width < 1 || height < 1 || width > VELLUMARK_MAX_SIZE || height > VELLUMARK_MAX_SIZE) return E_INVALIDARG;
  return OnWindow(control, [&](MessageWindow& w) {
    if (IsGtkWindow(w))
      ResizeGtkWindow(w, width, height);
    else
      w.Resize(width, height);
    return S_OK;
  });
}

vellumark_hresult vellumark_client_size(vellumark_control* control, int* width, int* height) noexcept {
  if (width == nullptr || height == nullptr) return E_POINTER;
  return OnWindow(control, [&](MessageWindow& w) {
    *width = w.ClientWidth();
    *height = w.ClientHeight();
    return S_OK;
  });
}

vellumark_hresult vellumark_update(vellumark_control* control) noexcept {
  return OnWindow(control, [&](MessageWindow& w) {
    w.Update();
    return S_OK;
  });
}

vellumark_hresult vellumark_paint(vellumark_control* control, uint8_t* pixels, int width, int height,
                                  int stride) noexcept {
  // The multiplication is done in 64 bits because width * 4 can exceed an int: 600000000 gives
  // 2400000000. A stride wider than the row is fine; its padding is not written.
  if (width < 0 || height < 0 || stride < 0 || static_cast<int64_t>(stride) < int64_t{width} * 4) return E_INVALIDARG;
  if (pixels == nullptr && width != 0 && height != 0) return E_POINTER;
  return OnWindow(control, [&](MessageWindow& w) {
    // The window is updated before its surface is read, so that the copy shows the current state.
    w.Update();
    const Bitmap& surface = w.Surface();
    // Only the part common to both is copied: a 100 by 50 buffer and an 80 by 60 surface give 50
    // rows of 320 bytes, and the rest of the buffer keeps its content.
    const int cols = std::min(width, surface.GetWidth());
    const int rows = std::min(height, surface.GetHeight());
    for (int y = 0; y < rows; ++y)
      std::memcpy(pixels + static_cast<size_t>(y) * stride, surface.Row(y), static_cast<size_t>(cols) * 4);
    return S_OK;
  });
}

void* vellumark_gtk_window(vellumark_control* control) noexcept {
  MessageWindow* w = WindowOf(control);
  return w == nullptr ? nullptr : GtkTopLevelWidget(*w);
}

void* vellumark_gtk_box(vellumark_control* control) noexcept {
  MessageWindow* w = WindowOf(control);
  return w == nullptr ? nullptr : GtkControlBox(*w);
}

vellumark_hresult vellumark_gtk_place_in(vellumark_control* control, void* gtk_container) noexcept {
  return OnWindow(control, [&](MessageWindow& w) { return PlaceGtkWindowIn(w, gtk_container) ? S_OK : E_INVALIDARG; });
}

vellumark_hresult vellumark_mouse(vellumark_control* control, vellumark_mouse_message message, int x, int y,
                                  unsigned keys) noexcept {
  // A C caller may pass any int: read it as one (a value outside the
  // enumeration read as the C++ enum type is undefined).
  const int m = RawEnum(message);
  // Checked before the window is looked up, so a bad message answers E_INVALIDARG even for a null
  // control.
  if (m < 0 || m >= static_cast<int>(std::size(kMouseMessages))) return E_INVALIDARG;
  return OnWindow(control, [&](MessageWindow& w) {
    w.SendMouse(kMouseMessages[m], x, y, keys);
    return S_OK;
  });
}

vellumark_hresult vellumark_wheel(vellumark_control* control, int delta, unsigned keys, int x, int y) noexcept {
  return OnWindow(control, [&](MessageWindow& w) {
    // Clamped before narrowing to short: 40000 becomes 32767, where a plain cast would wrap to
    // -25536 and reverse the direction.
    w.SendWheel(static_cast<short>(std::clamp(delta, -32768, 32767)), keys, x, y);
    return S_OK;
  });
}

vellumark_hresult vellumark_scroll(vellumark_control* control, vellumark_scroll_bar_id bar, vellumark_scroll_code code,
                                   int pos) noexcept {
  // The codes are tested as a range, so those from VELLUMARK_SCROLL_LINE_BACK to
  // VELLUMARK_SCROLL_END must stay contiguous in the C enumeration.
  if ((bar != VELLUMARK_SCROLL_HORZ && bar != VELLUMARK_SCROLL_VERT) || code < VELLUMARK_SCROLL_LINE_BACK ||
      code > VELLUMARK_SCROLL_END)
    return E_INVALIDARG;
  return OnWindow(control, [&](MessageWindow& w) {
    w.SendScroll(bar == VELLUMARK_SCROLL_HORZ ? SB_HORZ : SB_VERT, code, pos);
    return S_OK;
  });
}

vellumark_hresult vellumark_scroll_bar(vellumark_control* control, vellumark_scroll_bar_id bar,
                                       vellumark_scroll_info* info) noexcept {
  if (info == nullptr) return E_POINTER;
  const int b = RawEnum(bar);
  if (b != VELLUMARK_SCROLL_HORZ && b != VELLUMARK_SCROLL_VERT) return E_INVALIDARG;
  return OnWindow(control, [&](MessageWindow& w) {
    const ScrollBarState s = w.GetScrollBar(b == VELLUMARK_SCROLL_HORZ ? SB_HORZ : SB_VERT);
    *info = {s.Visible ? 1 : 0, s.Min, s.Max, s.Page, s.Pos};
    return S_OK;
  });
}

// There is no error code to return, so a missing window and any cursor kind not listed in the
// switch both give the arrow.
vellumark_cursor vellumark_get_cursor(vellumark_control* control) noexcept {
  MessageWindow* w = WindowOf(control);
  if (w == nullptr) return VELLUMARK_CURSOR_ARROW;
  switch (w->GetCursor()) {
    case CursorKind::Hand:
      return VELLUMARK_CURSOR_HAND;
    case CursorKind::SizeAll:
      return VELLUMARK_CURSOR_SIZEALL;
    default:
      return VELLUMARK_CURSOR_ARROW;
  }
}

}  // extern "C"
