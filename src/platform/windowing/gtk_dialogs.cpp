// The About box as a GtkDialog with the module's icon beside its lines, and
// the property frame as a GtkDialog holding a notebook of pages. Both are
// sized after the module's dialog templates (dialog units of an 8-point
// font: about 1.5 pixels across and 1.6 down).
#include "platform/windowing/gtk_dialogs.h"

#include <algorithm>
#include <cmath>

#include "platform/windowing/gtk_message_window.h"
#include "platform/windowing/gtk_window.h"

namespace vellumark {

namespace {

// Marks the dialogs made here, for InspectGtkDialogs.
constexpr const char* kDialogName = "vellumark-dialog";

// Rounds to the nearest pixel, halves away from zero: 15 units are 22.5, so 23 pixels.
int DialogUnitsX(int units) { return static_cast<int>(std::lround(units * 1.5)); }
// 62 units down are 100.75, so 101 pixels.
int DialogUnitsY(int units) { return static_cast<int>(std::lround(units * 1.625)); }

// The module's icon, 32 x 32: a framed picture of a hill under the sun.
GtkWidget* ModuleIcon() {
  // Each fill paints over the ones before it, so the order matters: frame, sky, sun, then the hill
  // in front.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(surface);
  cairo_rectangle(cr, 1, 3, 30, 26);
  cairo_set_source_rgb(cr, 0.22, 0.24, 0.28);
  cairo_fill(cr);
  // Leaves a border of 3 pixels on every side: the frame spans 1 to 31 across and 3 to 29 down,
  // this area 4 to 28 and 6 to 26.
  cairo_rectangle(cr, 4, 6, 24, 20);
  cairo_set_source_rgb(cr, 0.55, 0.78, 0.95);
  cairo_fill(cr);
  cairo_arc(cr, 22, 11, 3, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 1.0, 0.82, 0.25);
  cairo_fill(cr);
  cairo_move_to(cr, 4, 26);
  cairo_curve_to(cr, 10, 14, 16, 14, 28, 24);
  cairo_line_to(cr, 28, 26);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.30, 0.62, 0.30);
  cairo_fill(cr);
  cairo_destroy(cr);
  GtkWidget* image = gtk_image_new_from_surface(surface);
  // The image widget holds its own reference to the surface; this drops only the local one.
  cairo_surface_destroy(surface);
  return image;
}

GtkWidget* NewDialog(GtkWindow* parent, const std::string& title) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_widget_set_name(dialog, kDialogName);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  return dialog;
}

// Ends a dialog and hands the keys back to the window it was over (which a
// window manager does on its own; without one the focus would be lost).
void CloseDialog(GtkWidget* dialog, GtkWindow* parent) {
  gtk_widget_destroy(dialog);
  if (parent) gtk_window_present(parent);
}

GtkWidget* TextLabel(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  return label;
}

}  // namespace

// Builds the dialog, blocks in a nested main loop until it is answered, and destroys it before
// returning.
int RunGtkMessageDialog(GtkWindow* parent, const MessageDialog& d) {
  GtkWidget* dialog = NewDialog(parent, d.Title);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, DialogUnitsX(8));
  // 10 units are 15 pixels, which leaves a border of 10.
  gtk_container_set_border_width(GTK_CONTAINER(row), DialogUnitsX(10) - 5);
  GtkWidget* icon = ModuleIcon();
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  // 15 units are 24 pixels, which leaves a gap of 11 between lines.
  GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, DialogUnitsY(15) - 13);
  gtk_widget_set_size_request(lines, DialogUnitsX(170), -1);
  for (const std::string& text : d.Texts) gtk_box_pack_start(GTK_BOX(lines), TextLabel(text), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), lines, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  // The response id of a button is its index, so a click's response can be returned as it stands.
  for (size_t i = 0; i < d.Buttons.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(dialog), d.Buttons[i].c_str(), int(i));
  if (!d.Buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  gtk_widget_show_all(dialog);
  if (!d.Buttons.empty())
    if (GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0)) gtk_widget_grab_focus(first);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  CloseDialog(dialog, parent);
  // GTK's own responses, such as the one for Esc or the close box, are negative and fall through
  // to the last button: index 1 of two. Without buttons the answer is 0.
  if (response >= 0 && response < int(d.Buttons.size())) return response;
  return d.Buttons.empty() ? 0 : int(d.Buttons.size()) - 1;
}

// Blocks like the message dialog, but uses GTK's predefined response ids, as its three buttons are
// fixed.
void RunGtkPropertyFrame(GtkWindow* parent, const PropertyFrame& f) {
  GtkWidget* dialog = NewDialog(parent, f.ObjectName + " Properties");
  GtkWidget* notebook = gtk_notebook_new();
  gtk_container_set_border_width(GTK_CONTAINER(notebook), 6);
  for (const PropertyPage& page : f.Pages) {
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // At least 375 by 101 pixels; a longer text can make the page larger.
    gtk_widget_set_size_request(body, DialogUnitsX(250), DialogUnitsY(62));
    GtkWidget* text = gtk_label_new(page.Text.c_str());
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 48);
    gtk_widget_set_margin_start(text, DialogUnitsX(15));
    gtk_widget_set_margin_end(text, DialogUnitsX(15));
    gtk_box_set_center_widget(GTK_BOX(body), text);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), body, gtk_label_new(page.Caption.c_str()));
  }
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), notebook, TRUE, TRUE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Apply", GTK_RESPONSE_APPLY);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Apply waits for a change on a page; no page here has a field to change.
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_APPLY, FALSE);
  gtk_widget_show_all(dialog);
  // Runs the pages in their order and passes over those without an Apply. Capturing `f` by
  // reference is enough, since the lambda is used only within this call.
  auto applyAll = [&f] {
    for (const PropertyPage& page : f.Pages)
      if (page.Apply) page.Apply();
  };
  // An Apply response ends gtk_dialog_run but not the dialog, so it is run again. OK applies every
  // page once more, even right after Apply; Cancel, Esc and the close box apply nothing further,
  // and do not undo an earlier Apply.
  int response;
  while ((response = gtk_dialog_run(GTK_DIALOG(dialog))) == GTK_RESPONSE_APPLY) applyAll();
  if (response == GTK_RESPONSE_OK) applyAll();
  CloseDialog(dialog, parent);
}

namespace {

// Walks the widget tree depth first and adds what it finds to `view`, so entries follow the order
// of the containers' children. `inButton` is true for everything below a button.
void CollectDialog(GtkWidget* widget, GtkDialogView& view, bool inButton) {
  if (GTK_IS_BUTTON(widget)) {
    GtkDialogView::Button b;
    if (const char* label = gtk_button_get_label(GTK_BUTTON(widget))) b.Label = label;
    b.Sensitive = gtk_widget_is_sensitive(widget);
    b.IsDefault = gtk_widget_has_default(widget);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    // Screen position is the top-level's origin plus the offset within it: an origin of 300 and an
    // offset of 40 give 340. Without a GdkWindow the origin counts as 0.
    if (GdkWindow* w = gtk_widget_get_window(top)) gdk_window_get_origin(w, &ox, &oy);
    b.X = ox + x, b.Y = oy + y;
    b.Width = gtk_widget_get_allocated_width(widget), b.Height = gtk_widget_get_allocated_height(widget);
    view.Buttons.push_back(b);
    // Set before the descent below, so the button's inner label and image are not taken for a
    // dialog text or the icon.
    inButton = true;
  } else if (GTK_IS_NOTEBOOK(widget)) {
    GtkNotebook* nb = GTK_NOTEBOOK(widget);
    for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
      GtkWidget* page = gtk_notebook_get_nth_page(nb, i);
      if (const char* tab = gtk_notebook_get_tab_label_text(nb, page)) view.Tabs.push_back(tab);
      CollectDialog(page, view, false);
    }
    // The pages were walked above; going on to the container step would collect their texts twice.
    return;
  } else if (GTK_IS_LABEL(widget) && !inButton) {
    view.Texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  } else if (GTK_IS_IMAGE(widget) && !inButton) {
    view.HasIcon = true;
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) CollectDialog(GTK_WIDGET(c->data), view, inButton);
    // The list is a copy that belongs to the caller, its widgets are not: only the list is freed.
    g_list_free(children);
  }
}

}  // namespace

// Takes a snapshot of the dialogs on screen, and answers an empty list when GTK is not available.
std::vector<GtkDialogView> InspectGtkDialogs() {
  std::vector<GtkDialogView> views;
  if (!GtkBackendAvailable()) return views;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    // Skips hidden windows and those without the name that NewDialog sets, such as the control's
    // own top-level.
    if (!gtk_widget_get_mapped(window) || g_strcmp0(gtk_widget_get_name(window), kDialogName) != 0) continue;
    GtkDialogView view;
    if (const char* title = gtk_window_get_title(GTK_WINDOW(window))) view.Title = title;
    view.Width = gtk_widget_get_allocated_width(window), view.Height = gtk_widget_get_allocated_height(window);
    view.XWindow = X11WindowId(window);
    CollectDialog(window, view, false);
    views.push_back(std::move(view));
  }
  g_list_free(windows);
  return views;
}

// Returns at once and has `fn` called a single time from the main loop. As a modal dialog runs
// that same loop, a call queued before the dialog opens can reach it while its caller is blocked.
// Without GTK, `fn` is dropped uncalled.
void CallFromGtkLoop(int milliseconds, std::function<void()> fn) {
  if (!GtkBackendAvailable()) return;
  // The call outlives this function, so it is kept on the heap. G_SOURCE_REMOVE ends the timer
  // after one run, and GLib then calls the last lambda, which deletes it; removing the source
  // early deletes it too.
  auto* held = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max(milliseconds, 0)),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vellumark
