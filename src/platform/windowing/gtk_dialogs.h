// The module's modal dialogs on GTK. Private to the GTK files of the
// platform layer.
#pragma once

#include <gtk/gtk.h>

#include "platform/windowing/dialogs.h"

namespace vellumark {

// Runs `dialog` over `parent` until a button (or Esc, or the window's close
// box) ends it; answers the index of the button, the last one for Esc.
int RunGtkMessageDialog(GtkWindow* parent, const MessageDialog& dialog);
// Runs the property frame over `parent`: OK applies every page and closes,
// Apply applies and stays, Cancel (or Esc) closes.
void RunGtkPropertyFrame(GtkWindow* parent, const PropertyFrame& frame);

}  // namespace vellumark
