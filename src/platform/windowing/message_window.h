// MessageWindow: the window state every backend shares (client size, scroll
// bars, invalidation, the painted surface) and the message entry points. On
// its own it is the headless backend; the GTK backend presents it on screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/printing/printer.h"
#include "platform/windowing/dialogs.h"
#include "platform/windowing/window.h"

namespace vellumark {

enum class MouseMessage { Move, LButtonDown, LButtonUp, RButtonDown, RButtonUp, MButtonDown, MButtonUp, LButtonDblClk };

class MessageWindow : public Window {
 public:
  MessageWindow();
  ~MessageWindow() override;

  // Window life cycle with the outer size (client plus shown scroll bars).
  bool Create(WindowHandler& handler, int width, int height);
  void Resize(int width, int height);
  void Destroy();
  bool IsCreated() const { return handler_ != nullptr; }
  int OuterWidth() const { return outerWidth_; }
  int OuterHeight() const { return outerHeight_; }

  // A disabled window, like a disabled window of the original platform,
  // receives no mouse, wheel or scroll-bar input.
  void Enable(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }

  // Delivers the host's waiting events now (a long call of the control runs
  // this between its steps, so the host stays responsive and may call the
  // control again). The base runs the pump the host set, if any.
  virtual void DispatchPendingEvents();
  void SetEventPump(std::function<void()> pump) { eventPump_ = std::move(pump); }
  // A dialog this window cannot show (no display): the host's notify handler
  // hears its title and texts, and the caller goes on as if it was closed.
  void Notify(const std::string& title, const std::vector<std::string>& texts);
  void SetNotifyHandler(std::function<void(const std::string& title, const std::vector<std::string>& texts)> handler) {
    notifyHandler_ = std::move(handler);
  }

  // A modal message dialog; answers the index of the button that closed it.
  // A window without a screen notifies the host of the title, the texts and
  // the buttons, and answers 0 (the default button).
  virtual int RunMessageDialog(const MessageDialog& dialog);
  // A modal property frame. Without a screen each page's caption and text
  // go to the host's notify handler and nothing is applied.
  virtual void RunPropertyFrame(const PropertyFrame& frame);

  // The print dialog: the printer the user chose, null when cancelled. A
  // window without a screen cannot show it: it notifies the host and
  // answers null.
  virtual std::unique_ptr<Printer> ChoosePrinter();

  // A host's own window background, filled instead of the handler's erase
  // (a checkerboard under transparent pixels, say); empty restores it.
  void SetBackgroundFill(std::function<void(Bitmap&)> fill) { backgroundFill_ = std::move(fill); }
  // A host's look at wheel messages before the handler: answering true
  // consumes the message (a viewer's own Ctrl+wheel zoom, say).
  void SetWheelFilter(std::function<bool(short delta, unsigned flags, int x, int y)> filter) {
    wheelFilter_ = std::move(filter);
  }

  // Incoming messages, routed to the handler (dropped while disabled).
  void SendMouse(MouseMessage message, int x, int y, unsigned flags);
  void SendWheel(short delta, unsigned flags, int x, int y);
  void SendScroll(ScrollBarId bar, int code, int pos);

  // Window
  int ClientWidth() const override;
  int ClientHeight() const override;
  void Invalidate(bool erase = true) override;
  bool NeedsPaint() const override { return needsPaint_; }
  void Update() override;
  ScrollBarState GetScrollBar(ScrollBarId bar) const override { return bars_[bar]; }
  int SetScrollPos(ScrollBarId bar, int pos, bool redraw = true) override;
  int GetScrollPos(ScrollBarId bar) const override { return bars_[bar].Pos; }
  void SetScrollRange(ScrollBarId bar, int min, int max, bool redraw = true) override;
  void SetScrollInfo(ScrollBarId bar, int min, int max, int page, int pos, bool redraw = true) override;
  void ShowScrollBar(ScrollBarId bar, bool show) override;
  void SetCursor(CursorKind cursor) override { cursor_ = cursor; }
  CursorKind GetCursor() const override { return cursor_; }
  uint32_t GetPixel(int x, int y) const override;
  const Bitmap& Surface() const override { return *surface_; }
  void CaptureMouse(bool capture) override { captured_ = capture; }
  bool HasCapture() const { return captured_; }

 protected:
  // Called after a paint has updated Surface(); backends present it.
  virtual void Presented() {}
  WindowHandler* Handler() const { return handler_; }

 private:
  static int ClampPos(const ScrollBarState& s, int pos);
  static void SetRange(ScrollBarState& s, int min, int max);
  void ClientSizeChanged();

  WindowHandler* handler_ = nullptr;
  int outerWidth_ = 0, outerHeight_ = 0;
  ScrollBarState bars_[2];
  bool needsPaint_ = false;
  bool eraseBackground_ = false;
  bool painting_ = false;
  CursorKind cursor_ = CursorKind::Arrow;
  bool captured_ = false;
  bool enabled_ = true;
  std::unique_ptr<Bitmap> surface_;
  std::function<void(Bitmap&)> backgroundFill_;
  std::function<bool(short, unsigned, int, int)> wheelFilter_;
  std::function<void()> eventPump_;
  std::function<void(const std::string&, const std::vector<std::string>&)> notifyHandler_;
};

}  // namespace vellumark
