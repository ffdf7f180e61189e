// GtkPrintUnixDialog, and jobs sent through GtkPrintJob to whatever the
// user chose there (a CUPS queue, a file).
#include "platform/printing/gtk_print_dialog.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "platform/files/temporary_file.h"

namespace vellumark {

namespace {

// Shows the print dialog modally and turns an accepted choice into a Printer that holds its own
// references to the printer, settings and page setup, so it can outlive the dialog. A later Submit
// writes the PDF to a temporary file, makes a print job of it and runs the main context until the
// job reports its outcome. The pointer alias gives back one reference at the end of its life, so
// it must be handed a reference that its holder owns.
template <class T>
struct GObjectDeleter {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

class GtkPrinterTarget final : public Printer {
 public:
  // Takes a new reference to each object, because the caller keeps or merely borrows the ones it
  // passes.
  GtkPrinterTarget(GtkPrinter* printer, GtkPrintSettings* settings, GtkPageSetup* setup)
      : printer_(GTK_PRINTER(g_object_ref(printer))),
        settings_(GTK_PRINT_SETTINGS(g_object_ref(settings))),
        setup_(GTK_PAGE_SETUP(g_object_ref(setup))) {}

  PrintPage Page() const override {
    PrintPage p;
    p.Width = gtk_page_setup_get_paper_width(setup_.get(), GTK_UNIT_POINTS);
    p.Height = gtk_page_setup_get_paper_height(setup_.get(), GTK_UNIT_POINTS);
    p.PrintableLeft = gtk_page_setup_get_left_margin(setup_.get(), GTK_UNIT_POINTS);
    p.PrintableTop = gtk_page_setup_get_top_margin(setup_.get(), GTK_UNIT_POINTS);
    return p;
  }

  bool Submit(const std::vector<uint8_t>& pdf, const std::string& title) override {
    const std::unique_ptr<TemporaryFile> file = TemporaryFile::Create({""}, "vellumark-print-", ".pdf");
    if (!file || !file->Write(pdf)) return false;
    GObjectPtr<GtkPrintJob> job(gtk_print_job_new(title.c_str(), printer_.get(), settings_.get(), setup_.get()));
    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(job.get(), file->Path().c_str(), &error)) {
      g_clear_error(&error);
      return false;
    }
    // Lives in this stack frame and is written by the callback, so Submit must not return before
    // `done` is set.
    struct Outcome {
      bool done = false, ok = false;
    } outcome;
    gtk_print_job_send(
        job.get(),
        [](GtkPrintJob*, gpointer data, const GError* e) {
          auto* o = static_cast<Outcome*>(data);
          o->done = true;
          o->ok = e == nullptr;
        },
        &outcome, nullptr);
    // The job is sent asynchronously; the call waits for it, as the user
    // waits for the spooler.
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    return outcome.ok;
  }

 private:
  GObjectPtr<GtkPrinter> printer_;
  GObjectPtr<GtkPrintSettings> settings_;
  GObjectPtr<GtkPageSetup> setup_;
};

}  // namespace

std::unique_ptr<Printer> RunGtkPrintDialog(GtkWindow* parent) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  gtk_print_unix_dialog_set_manual_capabilities(GTK_PRINT_UNIX_DIALOG(dialog), GTK_PRINT_CAPABILITY_GENERATE_PDF);
  std::unique_ptr<Printer> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
    auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chooser);
    // The settings come back as a new reference, which this pointer releases; the printer and page
    // setup are borrowed from the dialog.
    GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(chooser));
    GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(chooser);
    if (printer && settings && setup) chosen = std::make_unique<GtkPrinterTarget>(printer, settings.get(), setup);
  }
  // Must follow the construction of the target, which by then has its own references to what the
  // dialog lent.
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace vellumark
