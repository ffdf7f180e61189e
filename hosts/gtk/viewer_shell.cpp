// The viewer window on GTK: the command entry, answer and status labels
// packed below the control, standard-input lines and the main loop.
#include "viewer_shell.h"

#include <unistd.h>

#include <deque>

#include "platform/windowing/gtk_message_window.h"

namespace vellumark {

struct ViewerShell::Impl {
  GtkMessageWindow* window = nullptr;
  CommandHandler onCommand;
  GtkWidget* entry = nullptr;
  GtkWidget* answer = nullptr;
  GtkWidget* status = nullptr;
  GMainLoop* loop = nullptr;
  GIOChannel* input = nullptr;
  guint inputWatch = 0;
  std::string pending;  // input not yet ended by a newline
  std::deque<std::string> queued;
  guint runner = 0;

  // Commands run from an idle source of their own, never inside the entry's
  // or the input's callback, so that a command may open a modal dialog.
  void RunCommand(const std::string& line) {
    queued.push_back(line);
    if (runner == 0) runner = g_idle_add(RunQueued, this);
  }

  static gboolean RunQueued(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->runner = 0;
    while (!self->queued.empty()) {
      const std::string line = std::move(self->queued.front());
      self->queued.pop_front();
      const std::string text = self->onCommand ? self->onCommand(line) : std::string();
      gtk_label_set_text(GTK_LABEL(self->answer), text.c_str());
    }
    return G_SOURCE_REMOVE;
  }

  static void Activated(GtkEntry* entry, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string line = gtk_entry_get_text(entry);
    gtk_entry_set_text(entry, "");
    self->RunCommand(line);
  }

  static gboolean InputReady(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    char chunk[4096];
    const ssize_t n = (condition & G_IO_IN) ? read(g_io_channel_unix_get_fd(channel), chunk, sizeof chunk) : 0;
    if (n <= 0) {
      self->inputWatch = 0;
      return G_SOURCE_REMOVE;
    }
    self->pending.append(chunk, static_cast<size_t>(n));
    size_t nl;
    while ((nl = self->pending.find('\n')) != std::string::npos) {
      const std::string line = self->pending.substr(0, nl);
      self->pending.erase(0, nl + 1);
      self->RunCommand(line);
    }
    return G_SOURCE_CONTINUE;
  }
};

std::unique_ptr<ViewerShell> ViewerShell::Attach(MessageWindow& window, CommandHandler onCommand) {
  auto* gtkWindow = dynamic_cast<GtkMessageWindow*>(&window);
  if (gtkWindow == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->window = gtkWindow;
  impl->onCommand = std::move(onCommand);
  impl->loop = g_main_loop_new(nullptr, FALSE);

  impl->entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(impl->entry), "Statement, as in a script (ZoomToFit, Align = 7, .scrollbars)");
  impl->answer = gtk_label_new("");
  impl->status = gtk_label_new("");
  for (GtkWidget* label : {impl->answer, impl->status}) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(label, 4);
  }
  GtkWidget* box = gtkWindow->Box();
  gtk_box_pack_start(GTK_BOX(box), impl->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), impl->answer, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), impl->status, FALSE, FALSE, 0);
  for (GtkWidget* w : {impl->entry, impl->answer, impl->status}) gtk_widget_show(w);
  g_signal_connect(impl->entry, "activate", G_CALLBACK(Impl::Activated), impl.get());
  gtk_widget_grab_focus(impl->entry);
  GMainLoop* loop = impl->loop;
  gtkWindow->SetCloseHandler([loop] { g_main_loop_quit(loop); });
  return std::unique_ptr<ViewerShell>(new ViewerShell(std::move(impl)));
}

ViewerShell::ViewerShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ViewerShell::~ViewerShell() {
  if (impl_->inputWatch) g_source_remove(impl_->inputWatch);
  if (impl_->runner) g_source_remove(impl_->runner);
  if (impl_->input) g_io_channel_unref(impl_->input);
  impl_->window->SetCloseHandler(nullptr);
  g_signal_handlers_disconnect_by_data(impl_->entry, impl_.get());
  g_main_loop_unref(impl_->loop);
}

void ViewerShell::SetAnswer(const std::string& text) { gtk_label_set_text(GTK_LABEL(impl_->answer), text.c_str()); }
void ViewerShell::SetStatus(const std::string& text) { gtk_label_set_text(GTK_LABEL(impl_->status), text.c_str()); }

void ViewerShell::WatchLines(int fd) {
  if (impl_->input) return;
  impl_->input = g_io_channel_unix_new(fd);
  impl_->inputWatch =
      g_io_add_watch(impl_->input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), Impl::InputReady, impl_.get());
}

void ViewerShell::Run() { g_main_loop_run(impl_->loop); }
void ViewerShell::Quit() { g_main_loop_quit(impl_->loop); }

}  // namespace vellumark
