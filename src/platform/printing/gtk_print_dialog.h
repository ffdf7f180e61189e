// The GTK print dialog: the printer and page the user chose, as a Printer.
#pragma once

#include <memory>

#include "platform/printing/printer.h"

typedef struct _GtkWindow GtkWindow;

namespace vellumark {

// Runs the modal print dialog over `parent`; null when it is cancelled.
std::unique_ptr<Printer> RunGtkPrintDialog(GtkWindow* parent);

}  // namespace vellumark
