// GtkMessageWindow: the window state of MessageWindow presented on screen.
// A GtkGrid holds a GtkDrawingArea (the client area) with a vertical bar to
// its right and a horizontal bar below; it sits at the top of a vertical box
// in a top-level window, where hosts may add widgets below it. Private to
// the GTK files of the platform layer.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/windowing/message_window.h"

namespace vellumark {

// The X window id of a realized widget's window; 0 on other displays. Kept
// apart because the X headers define names that clash with ours.
unsigned long X11WindowId(GtkWidget* widget);

class GtkMessageWindow final : public MessageWindow {
 public:
  GtkMessageWindow();
  ~GtkMessageWindow() override;
  GtkMessageWindow(const GtkMessageWindow&) = delete;
  GtkMessageWindow& operator=(const GtkMessageWindow&) = delete;

  // The window the control is in: its own, or the host's once embedded.
  GtkWidget* TopLevel() const { return embedded_ ? gtk_widget_get_toplevel(box_) : topLevel_; }
  // The vertical box whose first child is the control; hosts pack below it.
  GtkWidget* Box() const { return box_; }
  GtkWidget* ClientArea() const { return area_; }
  GtkWidget* ScrollBar(ScrollBarId bar) const { return bars_[bar]; }
  // Called when the user asks to close the top-level window (the window
  // itself stays; the host decides).
  void SetCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }
  // Moves the control's box into a container of a host's window.
  void EmbedIn(GtkWidget* container);
  bool Embedded() const { return embedded_; }
  // Asks for a new outer size of the control; the top-level shrinks or
  // grows around it.
  void RequestOuterSize(int width, int height);
  // Name of the cursor set on the client area's window ("" for the default).
  const std::string& AppliedCursor() const { return appliedCursor_; }

  // Window: keep the widgets in step with the shared state.
  void Invalidate(bool erase = true) override;
  int SetScrollPos(ScrollBarId bar, int pos, bool redraw = true) override;
  void SetScrollRange(ScrollBarId bar, int min, int max, bool redraw = true) override;
  void SetScrollInfo(ScrollBarId bar, int min, int max, int page, int pos, bool redraw = true) override;
  void ShowScrollBar(ScrollBarId bar, bool show) override;
  void SetCursor(CursorKind cursor) override;
  // Runs the GTK main context until no event is waiting, then the base.
  void DispatchPendingEvents() override;
  // The GTK print dialog over the top-level window.
  std::unique_ptr<Printer> ChoosePrinter() override;
  // The module's dialogs, modal over the top-level window.
  int RunMessageDialog(const MessageDialog& dialog) override;
  void RunPropertyFrame(const PropertyFrame& frame) override;

 protected:
  void Presented() override;

 private:
  struct Signals;
  friend struct Signals;

  void ShowFirstTime();
  void SyncBar(ScrollBarId bar);
  void ApplyCursor();
  void ButtonPress(const GdkEventButton& e);
  void ButtonRelease(const GdkEventButton& e);
  void Motion(const GdkEventMotion& e);
  void WheelEvent(const GdkEventScroll& e);
  bool BarAction(ScrollBarId bar, GtkScrollType type, double value);
  void BarReleased(ScrollBarId bar);
  void Allocated(int width, int height);
  void Draw(cairo_t* cr);

  GtkWidget* topLevel_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* grid_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* bars_[2] = {nullptr, nullptr};
  bool shown_ = false;
  bool embedded_ = false;
  bool drawing_ = false;
  std::function<void()> onClose_;
  std::string appliedCursor_;

  // Double clicks are recognised here, as the system they stand for does:
  // a second left press soon and near after a first one that was not itself
  // the second of a pair.
  struct LastPress {
    guint32 time = 0;
    double x = 0, y = 0;
    bool valid = false;
  } lastLeftPress_;
  double smoothScroll_ = 0;                // wheel travel not yet sent, in notches
  bool thumbDragged_[2] = {false, false};  // a thumb move since the press
  int lastThumb_[2] = {0, 0};
};

}  // namespace vellumark
