// COleControl: stock properties, colours, events, persistence and the
// default message handling.
#include "platform/automation/ole_control.h"

#include <cstring>
#include <map>

namespace vellumark {

namespace {
// Keeps a control's stock state in plain members and passes changes to an optional window and an
// optional event sink. Setters store the value first, then raise the modified flag and repaint or
// call a change hook. Loading bypasses the setters: DoPropExchange fills the members and
// PropertiesLoaded then brings the window into line. Mouse messages go through ButtonDown and
// ButtonUp, which share two button masks to decide on capture and clicks, and leave through
// FireEvent.
constexpr OLE_COLOR kSystemWindow = 0x80000005;      // COLOR_WINDOW
constexpr OLE_COLOR kSystemWindowText = 0x80000008;  // COLOR_WINDOWTEXT
constexpr uint32_t kVersion = 0x00010000;

// Default desktop colours of the system-colour indices, as 0x00BBGGRR.
constexpr COLORREF kSysColors[] = {
    0xC8D0D4,  // 0 scroll bar
    0xA56E3A,  // 1 background
    0x6A240A,  // 2 active caption
    0x808080,  // 3 inactive caption
    0xC8D0D4,  // 4 menu
    0xFFFFFF,  // 5 window
    0x000000,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0xFFFFFF,  // 9 caption text
    0xC8D0D4,  // 10 active border
    0xC8D0D4,  // 11 inactive border
    0x808080,  // 12 application workspace
    0x6A240A,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xC8D0D4,  // 15 button face
    0x808080,  // 16 button shadow
    0x808080,  // 17 grey text
    0x000000,  // 18 button text
    0xC8D0D4,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x404040,  // 21 3D dark shadow
    0xC8D0D4,  // 22 3D light
    0x000000,  // 23 info text
    0xE1FFFF,  // 24 info background
    0xB5B5B5,  // 25 hot light (unused on old systems)
    0x800000,  // 26 hot light
    0xF0CAA6,  // 27 gradient active caption
    0xC0C0C0,  // 28 gradient inactive caption
    0xFF9933,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};

// The map is a function-local static, built on the first call, so a backend can register from a
// static initialiser in another source file whatever the initialisation order.
std::map<WindowBackendKind, WindowBackendFactory>& Backends() {
  static std::map<WindowBackendKind, WindowBackendFactory> backends;
  return backends;
}

int16_t ShiftState(unsigned flags) {
  return static_cast<int16_t>(((flags & MK_SHIFT) ? 1 : 0) | ((flags & MK_CONTROL) ? 2 : 0));
}
// Uses the same bits as the button argument of ButtonDown and ButtonUp; left and middle held
// together give 1 | 4 = 5.
int16_t ButtonState(unsigned flags) {
  return static_cast<int16_t>(((flags & MK_LBUTTON) ? 1 : 0) | ((flags & MK_RBUTTON) ? 2 : 0) |
                              ((flags & MK_MBUTTON) ? 4 : 0));
}
}  // namespace

COLORREF GetSysColor(int index) {
  // An index outside the table yields black instead of reading past its end.
  if (index < 0 || index >= static_cast<int>(std::size(kSysColors))) return 0;
  return kSysColors[index];
}

void RegisterWindowBackend(WindowBackendKind kind, WindowBackendFactory factory) { Backends()[kind] = factory; }

std::unique_ptr<MessageWindow> CreateWindowBackend(WindowBackendKind kind) {
  const auto it = Backends().find(kind);
  if (it != Backends().end()) {
    // A factory may return null; control then falls through to the plain MessageWindow, so the
    // caller gets a window in either case.
    if (auto w = it->second()) return w;
  }
  return std::make_unique<MessageWindow>();
}

COleControl::COleControl() : backColor_(kSystemWindow), foreColor_(kSystemWindowText) {}
// The derived part is already gone here, so handlers called during this teardown resolve to the
// base versions. A derived class that needs its own OnDestroy to run must destroy the window in
// its own destructor.
COleControl::~COleControl() { DestroyControlWindow(); }

void COleControl::SetAppearance(int16_t v) {
  appearance_ = v;
  SetModifiedFlag();
  InvalidateControl();
}
void COleControl::SetBackColor(OLE_COLOR v) {
  backColor_ = v;
  SetModifiedFlag();
  OnBackColorChanged();
}
void COleControl::SetForeColor(OLE_COLOR v) {
  foreColor_ = v;
  SetModifiedFlag();
  OnForeColorChanged();
}
void COleControl::SetEnabled(bool v) {
  enabled_ = v;
  SetModifiedFlag();
  // Without a window the value just waits in enabled_; CreateControlWindow applies it later.
  if (window_) window_->Enable(enabled_);
  InvalidateControl();
}

COLORREF COleControl::TranslateColor(OLE_COLOR color) {
  // Only a high byte of exactly 0x80 selects the table: 0x80000005 becomes entry 5, 0xFFFFFF,
  // while 0x02123456 is reduced to 0x123456.
  if ((color & 0xFF000000u) == 0x80000000u) return GetSysColor(static_cast<int>(color & 0xFFFF));
  return color & 0x00FFFFFFu;
}

void COleControl::FireEvent(DISPID id, const char* name, std::span<const Variant> args) {
  if (eventSink_ != nullptr) eventSink_->OnEvent(id, name, args);
}

// The defaults repeat the initial member values, so loading an empty bag gives the stock state of
// a new control. Streams hold no names, so reordering these calls would misread streams already
// saved.
void COleControl::ExchangeStockProps(PropExchange& px) {
  px.Color("BackColor", backColor_, kSystemWindow);
  px.Color("ForeColor", foreColor_, kSystemWindowText);
  px.Bool("Enabled", enabled_, true);
  px.Short("Appearance", appearance_, 1);
}

// The version must come first, as a stream is read back in call order. With no derived properties
// a stream takes 4 + 4 + 4 + 2 + 2 = 16 bytes.
void COleControl::DoPropExchange(PropExchange& px) {
  uint32_t version = kVersion;
  px.Version(version, kVersion);
  ExchangeStockProps(px);
}

void COleControl::SaveToStream(std::vector<uint8_t>& out) {
  StreamPropExchange px(out);
  DoPropExchange(px);
}
void COleControl::LoadFromStream(const std::vector<uint8_t>& in) {
  StreamPropExchange px(in, true);
  DoPropExchange(px);
  PropertiesLoaded();
}
void COleControl::SaveToBag(PropertyBag& bag) {
  BagPropExchange px(bag, false);
  DoPropExchange(px);
}
void COleControl::LoadFromBag(const PropertyBag& bag) {
  // BagPropExchange holds a non-const reference because it serves both directions, hence the copy
  // of the const bag.
  PropertyBag copy = bag;
  BagPropExchange px(copy, true);
  DoPropExchange(px);
  PropertiesLoaded();
}

void COleControl::PropertiesLoaded() {
  if (window_) window_->Enable(enabled_);
  InvalidateControl();
}
// No name is found in an empty bag, so each exchanged property takes the default given in its
// exchange call.
void COleControl::OnResetState() { LoadFromBag(PropertyBag{}); }

bool COleControl::CreateControlWindow(int width, int height, WindowBackendKind kind) {
  if (window_) return false;
  window_ = CreateWindowBackend(kind);
  // window_ is already set and enabled before Create runs, so a handler called from Create can use
  // GetWindow().
  window_->Enable(enabled_);
  if (!window_->Create(*this, width, height)) {
    // Dropping the failed window lets a later call try again instead of being refused by the check
    // at the top.
    window_.reset();
    return false;
  }
  return true;
}

void COleControl::DestroyControlWindow() {
  if (!window_) return;
  // Destroy comes before the reset so that window_ is still valid for handlers that run during it.
  window_->Destroy();
  window_.reset();
}

void COleControl::InvalidateControl() {
  if (window_) window_->Invalidate(true);
}

// The window's background brush is the translated BackColor, so transparent
// pixels of the image show it rather than what was painted before.
void COleControl::OnEraseBackground(Bitmap& surface) {
  const COLORREF c = TranslateColor(GetBackColor());
  // Pixels are stored blue, green, red, then an opaque fourth byte: 0xC8D0D4 becomes C8 D0 D4 FF.
  const uint8_t bgrx[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0xFF};
  for (int y = 0; y < surface.GetHeight(); ++y) {
    uint8_t* row = surface.Row(y);
    for (int x = 0; x < surface.GetWidth(); ++x) std::memcpy(row + 4 * x, bgrx, 4);
  }
}

void COleControl::OnPaint(Bitmap& surface) { OnDraw(surface, Rect{0, 0, surface.GetWidth(), surface.GetHeight()}); }

void COleControl::FireMouse(DISPID id, const char* name, int16_t button, unsigned flags, int x, int y) {
  // The array lives on this stack frame and the sink receives only a span of it, so a sink must
  // copy what it wants to keep.
  const Variant args[] = {Variant::Short(button), Variant::Short(ShiftState(flags)), Variant::Long(x),
                          Variant::Long(y)};
  FireEvent(id, name, args);
}

void COleControl::OnMouseMove(unsigned flags, int x, int y) {
  FireMouse(DISPID_MOUSEMOVE, "MouseMove", ButtonState(flags), flags, x, y);
}

void COleControl::ButtonDown(int16_t button, unsigned flags, int x, int y) {
  // Only the first button pressed takes the capture; it keeps the mouse messages coming when the
  // pointer leaves the window, so the release is seen.
  if (buttonState_ == 0 && window_) window_->CaptureMouse(true);
  buttonState_ |= button;
  FireMouse(DISPID_MOUSEDOWN, "MouseDown", button, flags, x, y);
  // A plain press ends any double-click mark, so its release can count as a click again.
  dblClkState_ &= ~button;
}

void COleControl::ButtonUp(int16_t button, unsigned flags, int x, int y) {
  // With no button recorded as down, the press did not start here, and the release fires nothing.
  if (buttonState_ == 0) return;
  buttonState_ &= ~button;
  // Capture lasts until the last button is up: with left and right held the mask is 3, releasing
  // left leaves 2 and keeps it, releasing right gives 0 and ends it.
  if (buttonState_ == 0 && window_) window_->CaptureMouse(false);
  // MouseUp goes out before Click. The sink may destroy the window while handling it, so window_
  // is tested again below before its size is read.
  FireMouse(DISPID_MOUSEUP, "MouseUp", button, flags, x, y);
  // A press and release of the left button inside the window is a click;
  // the release that ends a double click is not.
  if (button == 1 && (dblClkState_ & button) == 0 && window_ && x >= 0 && y >= 0 && x < window_->ClientWidth() &&
      y < window_->ClientHeight())
    FireEvent(DISPID_CLICK, "Click", {});
  dblClkState_ &= ~button;
}

void COleControl::OnLButtonDown(unsigned flags, int x, int y) { ButtonDown(1, flags, x, y); }
void COleControl::OnLButtonUp(unsigned flags, int x, int y) { ButtonUp(1, flags, x, y); }
void COleControl::OnRButtonDown(unsigned flags, int x, int y) { ButtonDown(2, flags, x, y); }
void COleControl::OnRButtonUp(unsigned flags, int x, int y) { ButtonUp(2, flags, x, y); }
void COleControl::OnMButtonDown(unsigned flags, int x, int y) { ButtonDown(4, flags, x, y); }
void COleControl::OnMButtonUp(unsigned flags, int x, int y) { ButtonUp(4, flags, x, y); }

// Takes the place of ButtonDown for the second press, so no MouseDown is fired. The mark set at
// the end makes ButtonUp leave out Click: a double click gives MouseDown, MouseUp, Click,
// DblClick, MouseUp.
void COleControl::OnLButtonDblClk(unsigned flags, int x, int y) {
  if (buttonState_ == 0 && window_) window_->CaptureMouse(true);
  buttonState_ |= 1;
  FireEvent(DISPID_DBLCLICK, "DblClick", {});
  dblClkState_ |= 1;
}

}  // namespace vellumark
