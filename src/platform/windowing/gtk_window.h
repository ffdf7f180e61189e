// The GTK 3 window backend: the control's client area as a drawing area
// with real scroll bars beside it, in a top-level window of its own. It
// registers itself as GtkWindowBackend; CreateControlWindow falls back to
// the headless window where no display can be opened. Nothing here shows a
// GTK type.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/windowing/message_window.h"

namespace vellumark {

// Opens the display on first use; false where there is none.
bool GtkBackendAvailable();

// Runs the GTK main loop for about `milliseconds`, handling whatever
// arrives (input, paints, scroll-bar actions).
void RunGtkEventsFor(int milliseconds);
// Handles the events that are pending now, without waiting.
void RunPendingGtkEvents();

// True for a window made by the GTK backend.
bool IsGtkWindow(const MessageWindow& window);

// What the widgets of a GTK window show, for checks from outside.
struct GtkBarView {
  bool Visible = false;
  double Value = 0, Lower = 0, Upper = 0, PageSize = 0;
  int Thickness = 0;  // allocated width (vertical) or height (horizontal)
};
struct GtkWindowView {
  int ClientX = 0, ClientY = 0;           // client area origin on the screen
  int TopLevelX = 0, TopLevelY = 0;       // origin of the top-level window's contents
  int ClientWidth = 0, ClientHeight = 0;  // allocated size of the drawing area
  GtkBarView Bars[2];
  std::string Cursor;         // cursor name on the client area, "" for the default
  unsigned long XWindow = 0;  // X window id of the top-level, 0 on other displays
};
// Empty view for a window of another backend.
GtkWindowView InspectGtkWindow(const MessageWindow& window);

// Asks the window system for a new outer size of the control (client area
// and shown bars); the control hears of it when the size is granted.
void ResizeGtkWindow(MessageWindow& window, int width, int height);

// The GtkWidget* of a GTK window's top-level window, as an opaque pointer
// for hosts that link GTK themselves; null for a window of another backend.
void* GtkTopLevelWidget(MessageWindow& window);

// The GtkWidget* of the vertical box that holds the control's widgets (its
// first child) and any a host packs below them.
void* GtkControlBox(MessageWindow& window);
// Moves the control's widgets (the box above) out of their own top-level
// window into `gtkContainer`, a GtkContainer* of the host's window; the
// control's own top-level is hidden and the host's window holds it at the
// control's size. False for a window of another backend or a null container.
bool PlaceGtkWindowIn(MessageWindow& window, void* gtkContainer);

// The module's dialogs open on the screen now (the About box, the property
// frame), as they show: title, texts, tab captions and push buttons with
// their place on the screen.
struct GtkDialogView {
  std::string Title;
  std::vector<std::string> Texts;  // text lines, top to bottom (not the buttons' or tabs')
  std::vector<std::string> Tabs;   // a property frame's page captions
  bool HasIcon = false;
  struct Button {
    std::string Label;
    bool Sensitive = false, IsDefault = false;
    int X = 0, Y = 0, Width = 0, Height = 0;  // on the screen
  };
  std::vector<Button> Buttons;
  int Width = 0, Height = 0;
  unsigned long XWindow = 0;
};
std::vector<GtkDialogView> InspectGtkDialogs();

// Calls `fn` once from the GTK main loop after `milliseconds`, also while a
// modal dialog runs its own loop.
void CallFromGtkLoop(int milliseconds, std::function<void()> fn);

// Sets the title of the top-level window.
void SetGtkWindowTitle(MessageWindow& window, const std::string& title);

}  // namespace vellumark
