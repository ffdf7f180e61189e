// The viewer window on GTK: the command entry, answer and status labels
// packed below the control, standard-input lines and the main loop.
#include "viewer_shell.h"

#include <unistd.h>

#include <algorithm>
#include <deque>

#include "platform/windowing/gtk_message_window.h"

namespace vellumark {

// Turns GTK signals, idle sources, one timeout and a watched file descriptor into calls on the
// handlers the viewer installs. Typed lines and input lines join one queue, which an idle source
// drains through the command handler, writing each result to the answer label. Commands, dialogs
// and the progress bar can turn the main loop again, so the busy and progress flags keep the queue
// from running a second command inside the first. Callbacks hold a raw pointer to this struct, so
// the destructor removes sources and handlers before it is freed. The shell must go before the
// window whose widgets it uses.
struct ViewerShell::Impl {
  GtkMessageWindow* window = nullptr;
  CommandHandler onCommand;
  GtkWidget* entry = nullptr;
  GtkWidget* answer = nullptr;
  GtkWidget* status = nullptr;
  GMainLoop* loop = nullptr;
  GIOChannel* input = nullptr;
  // Source ids here are 0 while nothing is installed. A callback that ends its own source zeroes
  // the id, so the destructor doesn't remove a source that is already gone.
  guint inputWatch = 0;
  std::string pending;  // input not yet ended by a newline
  std::deque<std::string> queued;
  guint runner = 0;
  KeyHandler onKey;
  std::function<void()> onResize;
  std::function<void(const std::string&)> onDrop;
  guint resizeIdle = 0;
  int lastWidth = -1, lastHeight = -1;
  bool fullscreen = false;
  GtkWidget* progress = nullptr;
  bool inProgress = false;  // a command runs with the progress bar up
  bool busy = false;        // a command runs
  guint timer = 0;
  std::function<void()> onTimer;

  // One-shot. The id is cleared and the callable moved to a local first, so a tick that calls
  // StartTimer or StopTimer neither removes this source nor destroys the function being run.
  static gboolean TimerFired(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->timer = 0;
    const std::function<void()> tick = std::move(self->onTimer);
    if (tick) tick();  // may start the next timer
    return G_SOURCE_REMOVE;
  }

  // Connected to the top-level window, so it sees a key before GTK passes it to the focused
  // widget. That is why it must test for the entry itself.
  static gboolean KeyPressed(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->inProgress) return TRUE;  // keys wait for the command to end
    const guint key = gdk_keyval_to_lower(e->keyval);
    if (gtk_widget_has_focus(self->entry)) {
      // The entry keeps its keys; Esc hands them back to the image.
      if (key == GDK_KEY_Escape) {
        gtk_widget_grab_focus(self->window->ClientArea());
        return TRUE;
      }
      return FALSE;
    }
    const char* name = gdk_keyval_name(key);
    if (!name || !self->onKey) return FALSE;
    // Names are lowered as a whole, so "Page_Up" arrives as "page_up" and "KP_Add" as "kp_add",
    // the spellings the viewer's key table compares with.
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    // A key the handler declines goes on to GTK's own handling, which is how Tab can still move
    // the focus.
    return self->onKey(lower, (e->state & GDK_CONTROL_MASK) != 0) ? TRUE : FALSE;
  }

  static gboolean AreaPressed(GtkWidget* area, GdkEventButton*, gpointer) {
    gtk_widget_grab_focus(area);
    return FALSE;  // the control sees the press as well
  }

  // Repeated allocations at an unchanged size are dropped. A real change is passed on from an idle
  // source, outside GTK's layout pass, and several changes before that idle runs lead to one call,
  // which then finds the latest size.
  static void AreaAllocated(GtkWidget*, GdkRectangle* r, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (r->width == self->lastWidth && r->height == self->lastHeight) return;
    self->lastWidth = r->width, self->lastHeight = r->height;
    if (self->onResize && self->resizeIdle == 0) self->resizeIdle = g_idle_add(Resized, self);
  }

  static gboolean Resized(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->resizeIdle = 0;
    if (self->onResize) self->onResize();
    return G_SOURCE_REMOVE;
  }

  static void Dropped(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                      gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** u = uris; u && *u; ++u) {
      // Gives null for a URI that names no local file, which is then skipped. With several files
      // dropped, the handler runs once for each in order, so the viewer ends on the last one it
      // was given.
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path && self->onDrop) self->onDrop(path);
      g_free(path);
    }
    g_strfreev(uris);
    gtk_drag_finish(context, uris != nullptr, FALSE, time);
  }

  // Commands run from an idle source of their own, never inside the entry's
  // or the input's callback, so that a command may open a modal dialog.
  void RunCommand(const std::string& line) {
    queued.push_back(line);
    // One idle source drains the whole queue, so a second is not added while one is waiting.
    if (runner == 0) runner = g_idle_add(RunQueued, this);
  }

  static gboolean RunQueued(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Cleared before the early return below, so that SetBusy or HideProgress can schedule a new
    // run once the command ends.
    self->runner = 0;
    // A command still running (with its progress bar up, or a modal dialog
    // that turns the main loop) runs the queue when it ends.
    if (self->inProgress || self->busy) return G_SOURCE_REMOVE;
    while (!self->queued.empty()) {
      // Taken off the queue before it runs: the handler may turn the main loop, and a nested
      // callback can then append lines without this one being run twice.
      const std::string line = std::move(self->queued.front());
      self->queued.pop_front();
      const std::string text = self->onCommand ? self->onCommand(line) : std::string();
      gtk_label_set_text(GTK_LABEL(self->answer), text.c_str());
    }
    return G_SOURCE_REMOVE;
  }

  static void Activated(GtkEntry* entry, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Copied before the entry is cleared, because GTK returns a pointer to the entry's own buffer.
    const std::string line = gtk_entry_get_text(entry);
    gtk_entry_set_text(entry, "");
    self->RunCommand(line);
  }

  static gboolean InputReady(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    char chunk[4096];
    // One read per wake-up, since a further one could block; anything beyond 4096 bytes wakes the
    // watch again. Data still waiting when the writer hangs up is read first, and a hang-up or
    // error without data counts as the end.
    const ssize_t n = (condition & G_IO_IN) ? read(g_io_channel_unix_get_fd(channel), chunk, sizeof chunk) : 0;
    if (n <= 0) {
      self->inputWatch = 0;
      return G_SOURCE_REMOVE;
    }
    self->pending.append(chunk, static_cast<size_t>(n));
    size_t nl;
    // A chunk may hold several lines or part of one: "Zoom\nUnd" queues "Zoom" and keeps "Und"
    // until its newline arrives.
    while ((nl = self->pending.find('\n')) != std::string::npos) {
      const std::string line = self->pending.substr(0, nl);
      self->pending.erase(0, nl + 1);
      self->RunCommand(line);
    }
    return G_SOURCE_CONTINUE;
  }
};

// Answers null for a window of another backend, before any widget is made. The handlers connected
// here get impl.get(), which stays valid when the unique_ptr is moved into the shell, because the
// struct itself doesn't move.
std::unique_ptr<ViewerShell> ViewerShell::Attach(MessageWindow& window, CommandHandler onCommand) {
  auto* gtkWindow = dynamic_cast<GtkMessageWindow*>(&window);
  if (gtkWindow == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->window = gtkWindow;
  impl->onCommand = std::move(onCommand);
  impl->loop = g_main_loop_new(nullptr, FALSE);

  impl->entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(impl->entry),
                                 "Statement, as in a script (ZoomToFit, Align = 7, .scrollbars)");
  impl->answer = gtk_label_new("");
  impl->status = gtk_label_new("");
  for (GtkWidget* label : {impl->answer, impl->status}) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    // Long answers are cut with an ellipsis, so they don't force the window wider.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(label, 4);
  }
  GtkWidget* box = gtkWindow->Box();
  gtk_box_pack_start(GTK_BOX(box), impl->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), impl->answer, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), impl->status, FALSE, FALSE, 0);
  impl->progress = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(box), impl->progress, FALSE, FALSE, 0);  // shown only while a command runs long
  for (GtkWidget* w : {impl->entry, impl->answer, impl->status}) gtk_widget_show(w);
  g_signal_connect(impl->entry, "activate", G_CALLBACK(Impl::Activated), impl.get());
  // The image has the keys; a click on the entry (or Tab) gives them to it.
  GtkWidget* area = gtkWindow->ClientArea();
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_add_events(area, GDK_KEY_PRESS_MASK);
  g_signal_connect(area, "button-press-event", G_CALLBACK(Impl::AreaPressed), impl.get());
  // Connected after, so that it runs once the ordinarily connected handlers have dealt with the
  // new size.
  g_signal_connect_after(area, "size-allocate", G_CALLBACK(Impl::AreaAllocated), impl.get());
  g_signal_connect(gtkWindow->TopLevel(), "key-press-event", G_CALLBACK(Impl::KeyPressed), impl.get());
  gtk_drag_dest_set(gtkWindow->TopLevel(), GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(gtkWindow->TopLevel());
  g_signal_connect(gtkWindow->TopLevel(), "drag-data-received", G_CALLBACK(Impl::Dropped), impl.get());
  gtk_widget_grab_focus(area);
  // The close handler captures only the loop pointer; the destructor clears that handler before it
  // drops the loop.
  GMainLoop* loop = impl->loop;
  gtkWindow->SetCloseHandler([loop] { g_main_loop_quit(loop); });
  return std::unique_ptr<ViewerShell>(new ViewerShell(std::move(impl)));
}

ViewerShell::ViewerShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ViewerShell::~ViewerShell() {
  if (impl_->inputWatch) g_source_remove(impl_->inputWatch);
  if (impl_->runner) g_source_remove(impl_->runner);
  if (impl_->resizeIdle) g_source_remove(impl_->resizeIdle);
  StopTimer();
  g_signal_handlers_disconnect_by_data(impl_->window->TopLevel(), impl_.get());
  g_signal_handlers_disconnect_by_data(impl_->window->ClientArea(), impl_.get());
  if (impl_->input) g_io_channel_unref(impl_->input);
  impl_->window->SetCloseHandler(nullptr);
  g_signal_handlers_disconnect_by_data(impl_->entry, impl_.get());
  g_main_loop_unref(impl_->loop);
}

void ViewerShell::SetKeyHandler(KeyHandler handler) { impl_->onKey = std::move(handler); }
void ViewerShell::SetResizeHandler(std::function<void()> handler) { impl_->onResize = std::move(handler); }
void ViewerShell::SetDropHandler(std::function<void(const std::string&)> handler) {
  impl_->onDrop = std::move(handler);
}

void ViewerShell::SetTitle(const std::string& text) {
  gtk_window_set_title(GTK_WINDOW(impl_->window->TopLevel()), text.c_str());
}

void ViewerShell::ToggleFullscreen() {
  impl_->fullscreen = !impl_->fullscreen;
  if (impl_->fullscreen)
    gtk_window_fullscreen(GTK_WINDOW(impl_->window->TopLevel()));
  else
    gtk_window_unfullscreen(GTK_WINDOW(impl_->window->TopLevel()));
}

void ViewerShell::LeaveFullscreen() {
  if (impl_->fullscreen) ToggleFullscreen();
}

// An empty result means cancelled, or a choice without a local file name. gtk_dialog_run turns the
// main loop until it is answered, so timers and, unless a statement is running, queued commands
// can run before this returns.
std::string ViewerShell::ChooseFile(bool save, const std::string& current) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(save ? "Save image as" : "Open image", GTK_WINDOW(impl_->window->TopLevel()),
                                  save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Saving preselects the current file, while opening only starts in its folder: "/a/b.png" starts
  // in "/a".
  if (!current.empty()) {
    if (save)
      gtk_file_chooser_set_filename(chooser, current.c_str());
    else if (gchar* folder = g_path_get_dirname(current.c_str())) {
      gtk_file_chooser_set_current_folder(chooser, folder);
      g_free(folder);
    }
  }
  std::string chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

void ViewerShell::SetBusy(bool busy) {
  impl_->busy = busy;
  // RunQueued gives up while busy, so lines that came in meanwhile need a new idle source here.
  if (!busy && !impl_->queued.empty() && impl_->runner == 0) impl_->runner = g_idle_add(Impl::RunQueued, impl_.get());
  GdkWindow* w = gtk_widget_get_window(impl_->window->TopLevel());
  if (!w) return;
  GdkCursor* cursor = busy ? gdk_cursor_new_from_name(gdk_window_get_display(w), "wait") : nullptr;
  // A null cursor brings back the default one.
  gdk_window_set_cursor(w, cursor);
  if (cursor) g_object_unref(cursor);
  // The statement runs next without returning to the main loop, so the cursor change has to be
  // sent now to be seen.
  gdk_display_flush(gdk_window_get_display(w));
}

void ViewerShell::ShowProgress(double fraction) {
  if (!impl_->inProgress) {
    // Set before the loop is turned below, so that RunQueued and KeyPressed return early during
    // those turns.
    impl_->inProgress = true;
    gtk_widget_show(impl_->progress);
    gtk_grab_add(impl_->progress);  // pointer input to the control waits
  }
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(impl_->progress), std::clamp(fraction, 0.0, 1.0));
  // A bounded turn of the main loop: enough to draw, never a command.
  for (int i = 0; i < 100 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

// Does nothing when the bar never came up, so it can follow every statement, however short.
void ViewerShell::HideProgress() {
  if (!impl_->inProgress) return;
  gtk_grab_remove(impl_->progress);
  gtk_widget_hide(impl_->progress);
  impl_->inProgress = false;
  if (!impl_->queued.empty() && impl_->runner == 0) impl_->runner = g_idle_add(Impl::RunQueued, impl_.get());
}

void ViewerShell::SetAnswer(const std::string& text) { gtk_label_set_text(GTK_LABEL(impl_->answer), text.c_str()); }
void ViewerShell::SetStatus(const std::string& text) { gtk_label_set_text(GTK_LABEL(impl_->status), text.c_str()); }

// There is a single timer: starting one replaces the one pending. A negative delay counts as 0,
// which fires on a coming turn of the loop, not from within this call.
void ViewerShell::StartTimer(int milliseconds, std::function<void()> tick) {
  StopTimer();
  impl_->onTimer = std::move(tick);
  impl_->timer = g_timeout_add(static_cast<guint>(std::max(milliseconds, 0)), Impl::TimerFired, impl_.get());
}

void ViewerShell::StopTimer() {
  if (impl_->timer) g_source_remove(impl_->timer);
  impl_->timer = 0;
  // Also releases whatever the callable captured.
  impl_->onTimer = nullptr;
}

void ViewerShell::WatchLines(int fd) {
  // Only the first call counts, even after the input has ended, because the channel is kept until
  // the destructor.
  if (impl_->input) return;
  impl_->input = g_io_channel_unix_new(fd);
  impl_->inputWatch =
      g_io_add_watch(impl_->input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), Impl::InputReady, impl_.get());
}

void ViewerShell::Run() { g_main_loop_run(impl_->loop); }
// The callback that asks for this still runs to its end before Run returns.
void ViewerShell::Quit() { g_main_loop_quit(impl_->loop); }

}  // namespace vellumark
