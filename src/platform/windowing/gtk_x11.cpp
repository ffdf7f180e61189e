// X11 specifics of the GTK backend, apart from the rest because the X
// headers define macros (Bool, Status, None) that clash with our names.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace vellumark {

unsigned long X11WindowId(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) return gdk_x11_window_get_xid(window);
#endif
  return 0;
}

}  // namespace vellumark
