// COleControl: the control base. Stock properties, colour translation, the
// modified flag, event firing to the host's sink, persistence through
// property exchange, and the window with default message handling that
// fires the stock mouse events.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/binding.h"
#include "platform/automation/property_exchange.h"
#include "platform/windowing/message_window.h"

namespace vellumark {

using COLORREF = uint32_t;  // 0x00BBGGRR

// Stock event identifiers.
constexpr DISPID DISPID_CLICK = -600;
constexpr DISPID DISPID_DBLCLICK = -601;
constexpr DISPID DISPID_MOUSEDOWN = -605;
constexpr DISPID DISPID_MOUSEMOVE = -606;
constexpr DISPID DISPID_MOUSEUP = -607;

// Receives the events a control fires.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void OnEvent(DISPID id, const char* name, std::span<const Variant> args) = 0;
};

// The colour of a system-colour index (0..30), as the default desktop
// scheme defines it.
COLORREF GetSysColor(int index);

enum WindowBackendKind { HeadlessWindowBackend, GtkWindowBackend };

class COleControl : public WindowHandler {
 public:
  COleControl();
  ~COleControl() override;
  COleControl(const COleControl&) = delete;
  COleControl& operator=(const COleControl&) = delete;

  // Stock properties.
  int16_t GetAppearance() const { return appearance_; }
  void SetAppearance(int16_t v);
  OLE_COLOR GetBackColor() const { return backColor_; }
  void SetBackColor(OLE_COLOR v);
  OLE_COLOR GetForeColor() const { return foreColor_; }
  void SetForeColor(OLE_COLOR v);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool v);

  // An OLE colour as an RGB value; system colours (0x80000000 | index) are
  // resolved, other high bytes dropped.
  static COLORREF TranslateColor(OLE_COLOR color);

  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  bool IsModified() const { return modified_; }

  void SetEventSink(EventSink* sink) { eventSink_ = sink; }
  void FireEvent(DISPID id, const char* name, std::span<const Variant> args);

  // Persistence: the derived class exchanges its properties after the base's
  // stock properties. Loading stores values without change actions.
  virtual void DoPropExchange(PropExchange& px);
  void ExchangeStockProps(PropExchange& px);
  void SaveToStream(std::vector<uint8_t>& out);
  void LoadFromStream(const std::vector<uint8_t>& in);
  void SaveToBag(PropertyBag& bag);
  void LoadFromBag(const PropertyBag& bag);
  // All persisted properties to their defaults.
  virtual void OnResetState();

  // Window: created by the host with its outer size.
  bool CreateControlWindow(int width, int height, WindowBackendKind kind = HeadlessWindowBackend);
  void DestroyControlWindow();
  MessageWindow* GetWindow() const { return window_.get(); }
  void InvalidateControl();

  // WindowHandler: the base behaviour. Mouse handlers fire the stock events.
  int OnCreate(int width, int height) override { return 0; }
  void OnSize(int type, int cx, int cy) override {}
  void OnDestroy() override {}
  void OnEraseBackground(Bitmap& surface) override;
  void OnPaint(Bitmap& surface) override;
  void OnMouseMove(unsigned flags, int x, int y) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;
  void OnLButtonDblClk(unsigned flags, int x, int y) override;
  void OnRButtonDown(unsigned flags, int x, int y) override;
  void OnRButtonUp(unsigned flags, int x, int y) override;
  void OnMButtonDown(unsigned flags, int x, int y) override;
  void OnMButtonUp(unsigned flags, int x, int y) override;
  bool OnMouseWheel(unsigned flags, short delta, int x, int y) override { return false; }
  void OnHScroll(int code, int pos) override {}
  void OnVScroll(int code, int pos) override {}

 protected:
  // The control's paint handler: draw the client area onto `surface`.
  virtual void OnDraw(Bitmap& surface, const Rect& bounds) {}
  // Change notifications of the stock properties; the defaults repaint.
  virtual void OnBackColorChanged() { InvalidateControl(); }
  virtual void OnForeColorChanged() { InvalidateControl(); }

 private:
  // After a load: the window follows the loaded Enabled; repaint.
  void PropertiesLoaded();
  void ButtonDown(int16_t button, unsigned flags, int x, int y);
  void ButtonUp(int16_t button, unsigned flags, int x, int y);
  void FireMouse(DISPID id, const char* name, int16_t button, unsigned flags, int x, int y);

  int16_t appearance_ = 1;
  OLE_COLOR backColor_;
  OLE_COLOR foreColor_;
  bool enabled_ = true;
  bool modified_ = false;
  EventSink* eventSink_ = nullptr;
  std::unique_ptr<MessageWindow> window_;
  int16_t buttonState_ = 0;
  int16_t dblClkState_ = 0;
};

// Creates a window of the given backend; the GTK backend registers itself
// when it is built in. Falls back to headless when a backend is unavailable.
std::unique_ptr<MessageWindow> CreateWindowBackend(WindowBackendKind kind);
using WindowBackendFactory = std::unique_ptr<MessageWindow> (*)();
void RegisterWindowBackend(WindowBackendKind kind, WindowBackendFactory factory);

}  // namespace vellumark
