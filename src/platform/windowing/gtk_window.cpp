// The GTK 3 window backend: widgets, painting from the shared surface, and
// GTK events turned into the control's window messages.
#include "platform/windowing/gtk_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/automation/ole_control.h"
#include "platform/drawing/cairo_handles.h"
#include "platform/printing/gtk_print_dialog.h"
#include "platform/windowing/gtk_dialogs.h"
#include "platform/windowing/gtk_message_window.h"

namespace vellumark {

namespace {

unsigned KeyFlags(guint state) {
  unsigned flags = 0;
  if (state & GDK_BUTTON1_MASK) flags |= MK_LBUTTON;
  if (state & GDK_BUTTON2_MASK) flags |= MK_MBUTTON;
  if (state & GDK_BUTTON3_MASK) flags |= MK_RBUTTON;
  if (state & GDK_SHIFT_MASK) flags |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) flags |= MK_CONTROL;
  return flags;
}

unsigned ButtonFlag(guint button) {
  switch (button) {
    case 1:
      return MK_LBUTTON;
    case 2:
      return MK_MBUTTON;
    case 3:
      return MK_RBUTTON;
    default:
      return 0;
  }
}

int ToPixel(double v) { return static_cast<int>(std::floor(v)); }

// A wheel notch, in the units of the wheel message.
constexpr short kWheelNotch = 120;

std::unique_ptr<MessageWindow> MakeGtkWindow() {
  if (!GtkBackendAvailable()) return nullptr;
  return std::make_unique<GtkMessageWindow>();
}

[[maybe_unused]] const bool kRegistered = (RegisterWindowBackend(GtkWindowBackend, &MakeGtkWindow), true);

}  // namespace

// Static trampolines from GTK signals to the window object.
struct GtkMessageWindow::Signals {
  static GtkMessageWindow* Of(gpointer data) { return static_cast<GtkMessageWindow*>(data); }
  static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer data) {
    Of(data)->Draw(cr);
    return TRUE;
  }
  static gboolean Press(GtkWidget*, GdkEventButton* e, gpointer data) {
    Of(data)->ButtonPress(*e);
    return TRUE;
  }
  static gboolean Release(GtkWidget*, GdkEventButton* e, gpointer data) {
    Of(data)->ButtonRelease(*e);
    return TRUE;
  }
  static gboolean Motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    Of(data)->Motion(*e);
    return TRUE;
  }
  static gboolean Scroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    Of(data)->WheelEvent(*e);
    return TRUE;
  }
  static gboolean HorzAction(GtkRange*, GtkScrollType type, gdouble value, gpointer data) {
    return Of(data)->BarAction(SB_HORZ, type, value);
  }
  static gboolean VertAction(GtkRange*, GtkScrollType type, gdouble value, gpointer data) {
    return Of(data)->BarAction(SB_VERT, type, value);
  }
  static gboolean HorzReleased(GtkWidget*, GdkEventButton*, gpointer data) {
    Of(data)->BarReleased(SB_HORZ);
    return FALSE;  // the bar ends its own grab
  }
  static gboolean VertReleased(GtkWidget*, GdkEventButton*, gpointer data) {
    Of(data)->BarReleased(SB_VERT);
    return FALSE;
  }
  static void Allocate(GtkWidget*, GdkRectangle* a, gpointer data) { Of(data)->Allocated(a->width, a->height); }
  static void Realized(GtkWidget*, gpointer data) { Of(data)->ApplyCursor(); }
  static gboolean Delete(GtkWidget*, GdkEvent*, gpointer data) {
    if (Of(data)->onClose_) Of(data)->onClose_();
    return TRUE;  // the window lives as long as the control's window object
  }
  static gboolean RelaxSize(gpointer data) {
    // Once shown at its first size the control may be made smaller; in a
    // host's window its size stays its least size.
    if (!Of(data)->embedded_) gtk_widget_set_size_request(Of(data)->grid_, -1, -1);
    return G_SOURCE_REMOVE;
  }
};

bool GtkBackendAvailable() {
  static const bool available = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // A click in a trough pages, as in the system this control comes from.
    g_object_set(gtk_settings_get_default(), "gtk-primary-button-warps-slider", FALSE, nullptr);
    return true;
  }();
  return available;
}

void RunPendingGtkEvents() {
  if (!GtkBackendAvailable()) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void RunGtkEventsFor(int milliseconds) {
  if (!GtkBackendAvailable()) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (gtk_events_pending())
      gtk_main_iteration_do(FALSE);
    else
      g_usleep(1000);
  }
  RunPendingGtkEvents();
}

bool IsGtkWindow(const MessageWindow& window) { return dynamic_cast<const GtkMessageWindow*>(&window) != nullptr; }

GtkMessageWindow::GtkMessageWindow() {
  topLevel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(topLevel_), "Vellumark");
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  grid_ = gtk_grid_new();
  area_ = gtk_drawing_area_new();
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  bars_[SB_HORZ] = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
  bars_[SB_VERT] = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
  // The client area loses exactly kScrollBarThickness to a shown bar.
  gtk_widget_set_size_request(bars_[SB_HORZ], -1, kScrollBarThickness);
  gtk_widget_set_size_request(bars_[SB_VERT], kScrollBarThickness, -1);
  gtk_grid_attach(GTK_GRID(grid_), area_, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid_), bars_[SB_VERT], 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid_), bars_[SB_HORZ], 0, 1, 1, 1);
  gtk_box_pack_start(GTK_BOX(box_), grid_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(topLevel_), box_);

  g_signal_connect(area_, "draw", G_CALLBACK(Signals::Draw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(Signals::Press), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(Signals::Release), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(Signals::Motion), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(Signals::Scroll), this);
  g_signal_connect(area_, "realize", G_CALLBACK(Signals::Realized), this);
  g_signal_connect(bars_[SB_HORZ], "change-value", G_CALLBACK(Signals::HorzAction), this);
  g_signal_connect(bars_[SB_VERT], "change-value", G_CALLBACK(Signals::VertAction), this);
  g_signal_connect(bars_[SB_HORZ], "button-release-event", G_CALLBACK(Signals::HorzReleased), this);
  g_signal_connect(bars_[SB_VERT], "button-release-event", G_CALLBACK(Signals::VertReleased), this);
  // The wheel over a bar scrolls the control as the wheel over the client area does.
  for (GtkWidget* bar : bars_) g_signal_connect(bar, "scroll-event", G_CALLBACK(Signals::Scroll), this);
  g_signal_connect(grid_, "size-allocate", G_CALLBACK(Signals::Allocate), this);
  g_signal_connect(topLevel_, "delete-event", G_CALLBACK(Signals::Delete), this);
}

GtkMessageWindow::~GtkMessageWindow() {
  // Tell the control first, while the widgets still exist, then let no
  // signal reach this object again.
  Destroy();
  g_source_remove_by_user_data(this);
  for (GtkWidget* w : {area_, bars_[SB_HORZ], bars_[SB_VERT], grid_, topLevel_})
    g_signal_handlers_disconnect_by_data(w, this);
  if (embedded_) {  // out of the host's window
    gtk_widget_destroy(box_);
    g_object_unref(box_);
  }
  gtk_widget_destroy(topLevel_);
  RunPendingGtkEvents();
}

void GtkMessageWindow::ShowFirstTime() {
  shown_ = true;
  gtk_widget_set_size_request(grid_, OuterWidth(), OuterHeight());
  gtk_widget_show(area_);
  gtk_widget_show(grid_);
  gtk_widget_show(box_);
  SyncBar(SB_HORZ);
  SyncBar(SB_VERT);
  if (embedded_) return;  // the host's window shows it at its least size
  gtk_widget_show(topLevel_);
  g_idle_add(Signals::RelaxSize, this);
}

void GtkMessageWindow::EmbedIn(GtkWidget* container) {
  g_object_ref(box_);  // kept while embedded: the host's window may go first
  gtk_container_remove(GTK_CONTAINER(topLevel_), box_);
  gtk_container_add(GTK_CONTAINER(container), box_);
  embedded_ = true;
  if (!shown_) return;
  // Already shown on its own (a window shows at its creation): the host's
  // window takes over at the control's size.
  // The control's size stays its least size there: the host's window grows
  // to hold it and lays it out with the host's own widgets.
  gtk_widget_hide(topLevel_);
  gtk_widget_set_size_request(grid_, OuterWidth(), OuterHeight());
}

void GtkMessageWindow::RequestOuterSize(int width, int height) {
  gtk_widget_set_size_request(grid_, std::max(width, 1), std::max(height, 1));
  // The window around the control, its own or the host's.
  GtkWidget* top = gtk_widget_get_toplevel(box_);
  if (GTK_IS_WINDOW(top)) gtk_window_resize(GTK_WINDOW(top), 1, 1);  // as small as the contents allow
  g_idle_add(Signals::RelaxSize, this);
}

std::unique_ptr<Printer> GtkMessageWindow::ChoosePrinter() { return RunGtkPrintDialog(GTK_WINDOW(topLevel_)); }

int GtkMessageWindow::RunMessageDialog(const MessageDialog& dialog) {
  return RunGtkMessageDialog(GTK_WINDOW(TopLevel()), dialog);
}

void GtkMessageWindow::RunPropertyFrame(const PropertyFrame& frame) {
  RunGtkPropertyFrame(GTK_WINDOW(TopLevel()), frame);
}

void GtkMessageWindow::DispatchPendingEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  MessageWindow::DispatchPendingEvents();
}

void GtkMessageWindow::Invalidate(bool erase) {
  MessageWindow::Invalidate(erase);
  if (!shown_ && IsCreated()) ShowFirstTime();
  gtk_widget_queue_draw(area_);
}

void GtkMessageWindow::Presented() {
  if (!drawing_) gtk_widget_queue_draw(area_);
}

void GtkMessageWindow::SyncBar(ScrollBarId bar) {
  const ScrollBarState s = GetScrollBar(bar);
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bars_[bar]));
  // GTK keeps value <= upper - page_size: with upper = Max + 1 that is the
  // window rule pos <= Max - Page + 1 (a page of 0 counts as 1).
  const double page = std::max(s.Page, 1);
  gtk_adjustment_configure(adj, s.Pos, s.Min, double(s.Max) + 1, 1, page, page);
  gtk_widget_set_visible(bars_[bar], s.Visible);
}

int GtkMessageWindow::SetScrollPos(ScrollBarId bar, int pos, bool redraw) {
  const int previous = MessageWindow::SetScrollPos(bar, pos, redraw);
  SyncBar(bar);
  return previous;
}

void GtkMessageWindow::SetScrollRange(ScrollBarId bar, int min, int max, bool redraw) {
  MessageWindow::SetScrollRange(bar, min, max, redraw);
  SyncBar(bar);
}

void GtkMessageWindow::SetScrollInfo(ScrollBarId bar, int min, int max, int page, int pos, bool redraw) {
  MessageWindow::SetScrollInfo(bar, min, max, page, pos, redraw);
  SyncBar(bar);
}

void GtkMessageWindow::ShowScrollBar(ScrollBarId bar, bool show) {
  MessageWindow::ShowScrollBar(bar, show);
  SyncBar(bar);
}

void GtkMessageWindow::SetCursor(CursorKind cursor) {
  MessageWindow::SetCursor(cursor);
  ApplyCursor();
}

namespace {
const char* CursorName(CursorKind kind) {
  switch (kind) {
    case CursorKind::Hand:
      return "pointer";
    case CursorKind::SizeAll:
      return "move";
    case CursorKind::Arrow:
      break;
  }
  return nullptr;
}
}  // namespace

void GtkMessageWindow::ApplyCursor() {
  GdkWindow* window = gtk_widget_get_window(area_);
  if (window == nullptr) return;
  const char* name = CursorName(GetCursor());
  GdkCursor* cursor = name ? gdk_cursor_new_from_name(gdk_window_get_display(window), name) : nullptr;
  gdk_window_set_cursor(window, cursor);
  appliedCursor_ = cursor ? name : "";
  if (cursor) g_object_unref(cursor);
}

void GtkMessageWindow::ButtonPress(const GdkEventButton& e) {
  // GDK adds 2BUTTON/3BUTTON events after the second and third press;
  // double clicks are recognised below instead.
  if (e.type != GDK_BUTTON_PRESS) return;
  const unsigned flag = ButtonFlag(e.button);
  if (flag == 0) return;
  // The state describes the moment before the press: add its own button.
  const unsigned flags = KeyFlags(e.state) | flag;
  const int x = ToPixel(e.x), y = ToPixel(e.y);
  switch (e.button) {
    case 1: {
      gint doubleTime = 400, doubleDistance = 5;
      g_object_get(gtk_widget_get_settings(area_), "gtk-double-click-time", &doubleTime, "gtk-double-click-distance",
                   &doubleDistance, nullptr);
      const LastPress& last = lastLeftPress_;
      const bool isDouble = last.valid && e.time - last.time <= guint32(doubleTime) &&
                            std::abs(e.x - last.x) <= doubleDistance && std::abs(e.y - last.y) <= doubleDistance;
      // The press that completes a pair starts no new one.
      lastLeftPress_ = LastPress{e.time, e.x, e.y, !isDouble};
      SendMouse(isDouble ? MouseMessage::LButtonDblClk : MouseMessage::LButtonDown, x, y, flags);
      break;
    }
    case 2:
      SendMouse(MouseMessage::MButtonDown, x, y, flags);
      break;
    case 3:
      SendMouse(MouseMessage::RButtonDown, x, y, flags);
      break;
  }
}

void GtkMessageWindow::ButtonRelease(const GdkEventButton& e) {
  const unsigned flag = ButtonFlag(e.button);
  if (flag == 0) return;
  const unsigned flags = KeyFlags(e.state) & ~flag;  // the button is up now
  const int x = ToPixel(e.x), y = ToPixel(e.y);
  switch (e.button) {
    case 1:
      SendMouse(MouseMessage::LButtonUp, x, y, flags);
      break;
    case 2:
      SendMouse(MouseMessage::MButtonUp, x, y, flags);
      break;
    case 3:
      SendMouse(MouseMessage::RButtonUp, x, y, flags);
      break;
  }
}

void GtkMessageWindow::Motion(const GdkEventMotion& e) {
  SendMouse(MouseMessage::Move, ToPixel(e.x), ToPixel(e.y), KeyFlags(e.state));
}

void GtkMessageWindow::WheelEvent(const GdkEventScroll& e) {
  const unsigned flags = KeyFlags(e.state);
  const int x = ToPixel(e.x), y = ToPixel(e.y);
  switch (e.direction) {
    case GDK_SCROLL_UP:
      SendWheel(kWheelNotch, flags, x, y);
      break;
    case GDK_SCROLL_DOWN:
      SendWheel(-kWheelNotch, flags, x, y);
      break;
    case GDK_SCROLL_SMOOTH:
      // Smooth travel (touchpads, and wheels through XInput 2) is sent one
      // whole notch at a time; downward travel is a negative delta.
      smoothScroll_ += e.delta_y;
      while (smoothScroll_ >= 1) {
        smoothScroll_ -= 1;
        SendWheel(-kWheelNotch, flags, x, y);
      }
      while (smoothScroll_ <= -1) {
        smoothScroll_ += 1;
        SendWheel(kWheelNotch, flags, x, y);
      }
      break;
    default:
      break;  // sideways wheels send no message the control reads
  }
}

bool GtkMessageWindow::BarAction(ScrollBarId bar, GtkScrollType type, double value) {
  int code;
  switch (type) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
    case GTK_SCROLL_STEP_LEFT:
      code = SB_LINEUP;
      break;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
    case GTK_SCROLL_STEP_RIGHT:
      code = SB_LINEDOWN;
      break;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
    case GTK_SCROLL_PAGE_LEFT:
      code = SB_PAGEUP;
      break;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
    case GTK_SCROLL_PAGE_RIGHT:
      code = SB_PAGEDOWN;
      break;
    case GTK_SCROLL_START:
      code = SB_TOP;
      break;
    case GTK_SCROLL_END:
      code = SB_BOTTOM;
      break;
    case GTK_SCROLL_JUMP: {
      const ScrollBarState s = GetScrollBar(bar);
      const double top = std::max<double>(s.Min, double(s.Max) - std::max(s.Page - 1, 0));
      lastThumb_[bar] = static_cast<int>(std::lround(std::clamp(value, double(s.Min), top)));
      thumbDragged_[bar] = true;
      SendScroll(bar, SB_THUMBTRACK, lastThumb_[bar]);
      return true;
    }
    default:
      return true;
  }
  SendScroll(bar, code, 0);
  // The bar moves only when the control sets its position.
  return true;
}

void GtkMessageWindow::BarReleased(ScrollBarId bar) {
  if (thumbDragged_[bar]) SendScroll(bar, SB_THUMBPOSITION, lastThumb_[bar]);
  thumbDragged_[bar] = false;
  SendScroll(bar, SB_ENDSCROLL, 0);
}

void GtkMessageWindow::Allocated(int width, int height) {
  if (width != OuterWidth() || height != OuterHeight()) Resize(width, height);
}

void GtkMessageWindow::Draw(cairo_t* cr) {
  drawing_ = true;
  if (NeedsPaint()) Update();
  drawing_ = false;
  const Bitmap& surface = Surface();
  if (!surface.IsValid()) return;
  const int w = surface.GetWidth(), h = surface.GetHeight();
  if (surface.Stride() != cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w)) return;
  // 32bppRGB rows are Cairo's RGB24 rows; Cairo only reads them here.
  const CairoSurface image(cairo_image_surface_create_for_data(const_cast<uint8_t*>(surface.Scan0()),
                                                               CAIRO_FORMAT_RGB24, w, h, surface.Stride()));
  cairo_set_source_surface(cr, image.get(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
}

GtkWindowView InspectGtkWindow(const MessageWindow& window) {
  GtkWindowView view;
  const auto* w = dynamic_cast<const GtkMessageWindow*>(&window);
  if (w == nullptr) return view;
  GtkAllocation a;
  gtk_widget_get_allocation(w->ClientArea(), &a);
  view.ClientWidth = a.width;
  view.ClientHeight = a.height;
  if (GdkWindow* gw = gtk_widget_get_window(w->ClientArea())) {
    gdk_window_get_origin(gw, &view.ClientX, &view.ClientY);
  }
  if (GdkWindow* top = gtk_widget_get_window(w->TopLevel()))
    gdk_window_get_origin(top, &view.TopLevelX, &view.TopLevelY);
  view.Cursor = w->AppliedCursor();
  for (ScrollBarId bar : {SB_HORZ, SB_VERT}) {
    GtkWidget* sb = w->ScrollBar(bar);
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(sb));
    GtkBarView& b = view.Bars[bar];
    b.Visible = gtk_widget_get_visible(sb);
    b.Value = gtk_adjustment_get_value(adj);
    b.Lower = gtk_adjustment_get_lower(adj);
    b.Upper = gtk_adjustment_get_upper(adj);
    b.PageSize = gtk_adjustment_get_page_size(adj);
    gtk_widget_get_allocation(sb, &a);
    b.Thickness = bar == SB_HORZ ? a.height : a.width;
  }
  view.XWindow = X11WindowId(w->TopLevel());
  return view;
}

void ResizeGtkWindow(MessageWindow& window, int width, int height) {
  if (auto* w = dynamic_cast<GtkMessageWindow*>(&window)) w->RequestOuterSize(width, height);
}

void* GtkTopLevelWidget(MessageWindow& window) {
  auto* w = dynamic_cast<GtkMessageWindow*>(&window);
  return w != nullptr ? w->TopLevel() : nullptr;
}

void* GtkControlBox(MessageWindow& window) {
  auto* w = dynamic_cast<GtkMessageWindow*>(&window);
  return w != nullptr ? w->Box() : nullptr;
}

bool PlaceGtkWindowIn(MessageWindow& window, void* gtkContainer) {
  auto* w = dynamic_cast<GtkMessageWindow*>(&window);
  if (w == nullptr || gtkContainer == nullptr || !GTK_IS_CONTAINER(gtkContainer)) return false;
  w->EmbedIn(GTK_WIDGET(gtkContainer));
  return true;
}

void SetGtkWindowTitle(MessageWindow& window, const std::string& title) {
  if (auto* w = dynamic_cast<GtkMessageWindow*>(&window))
    gtk_window_set_title(GTK_WINDOW(w->TopLevel()), title.c_str());
}

}  // namespace vellumark
