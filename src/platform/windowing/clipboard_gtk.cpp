// The desktop clipboard through GTK 3: images are offered as a pixbuf (GTK
// serves PNG, BMP, TIFF and the other image targets from it) and read back
// from whichever program owns the CLIPBOARD selection.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "platform/windowing/clipboard.h"

namespace vellumark {

namespace {
// Converts between Bitmap and GdkPixbuf and passes the pixbufs through GTK's CLIPBOARD selection.
// CreateDesktopClipboard has GTK initialised, picks a display and wraps it in a DesktopClipboard,
// whose SetImage and GetImage run the two converters. Both converters swap red and blue, because
// bitmap rows hold blue first and pixbuf rows red first. Each pixbuf sits in a PixbufPtr, which
// drops one reference when it goes.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, ObjectUnref>;

// GTK needs one initialisation per process; it succeeds without a default
// display too, so that named displays can still be opened.
bool InitialiseGtk() {
  static const bool initialised = [] {
    gtk_init_check(nullptr, nullptr);
    return gdk_display_manager_get() != nullptr;
  }();
  return initialised;
}

PixbufPtr PixbufFromBitmap(const Bitmap& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  auto& source = const_cast<Bitmap&>(image);  // a read lock leaves the bitmap as it is
  BitmapData data;
  // Asks for 32bppARGB whatever the bitmap's own format, so the loop below can count on four bytes
  // a pixel.
  if (source.LockBits(Rect{0, 0, w, h}, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok) return nullptr;
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
  if (pixbuf) {
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int y = 0; y < h; ++y) {
      // Widened before multiplying: with rows of 80000 bytes (20000 pixels), row 30000 starts at
      // byte 2400000000, past a 32-bit int.
      const uint8_t* src = static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
      guchar* dst = pixels + static_cast<ptrdiff_t>(y) * rowstride;
      for (int x = 0; x < w; ++x, src += 4, dst += 4) {
        // Bytes 10, 20, 30, 255 (B, G, R, A) become 30, 20, 10, 255.
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
      }
    }
  }
  // Reached also when no pixbuf could be made, so a successful lock is always paired with its
  // unlock.
  source.UnlockBits(&data);
  return pixbuf;
}

std::unique_ptr<Bitmap> BitmapFromPixbuf(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      (channels != 3 && channels != 4))
    return nullptr;
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
  auto bitmap = Bitmap::Create(w, h, alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
  if (!bitmap->IsValid()) return nullptr;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  // The two sides advance separately: four channels without alpha step 4 bytes in the source and 3
  // in the bitmap.
  const int step = alpha ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    const guchar* src = pixels + static_cast<ptrdiff_t>(y) * rowstride;
    uint8_t* dst = bitmap->Row(y);
    for (int x = 0; x < w; ++x, src += channels, dst += step) {
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      if (alpha) dst[3] = src[3];
    }
  }
  return bitmap;
}

class DesktopClipboard final : public Clipboard {
 public:
  DesktopClipboard(GdkDisplay* display, bool owned) : display_(display), owned_(owned) {
    // GTK owns this object, one per display and selection, so it is not unreferenced here.
    clipboard_ = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  }
  ~DesktopClipboard() override {
    // The default display is shared with the rest of the process; only one opened by name is
    // closed.
    if (owned_) gdk_display_close(display_);
  }

  bool SetImage(const Bitmap& image) override {
    if (!clipboard_ || !image.IsValid()) return false;
    PixbufPtr pixbuf = PixbufFromBitmap(image);
    if (!pixbuf) return false;
    gtk_clipboard_set_image(clipboard_, pixbuf.get());  // GTK keeps its own reference
    DispatchPending();
    return true;
  }

  std::unique_ptr<Bitmap> GetImage() override {
    if (!clipboard_) return nullptr;
    // Runs the main loop until the selection's owner answers, so other handlers can run during
    // this call. The pixbuf returned is the caller's to release.
    PixbufPtr pixbuf(gtk_clipboard_wait_for_image(clipboard_));
    return pixbuf ? BitmapFromPixbuf(pixbuf.get()) : nullptr;
  }

  void DispatchPending() override {
    // FALSE forbids blocking: the loop ends once nothing is ready. It serves the whole default
    // context, so handlers unrelated to the clipboard run too.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  bool IsDesktop() const override { return true; }

 private:
  GdkDisplay* display_;
  bool owned_;
  GtkClipboard* clipboard_ = nullptr;
};
}  // namespace

std::unique_ptr<Clipboard> CreateDesktopClipboard(const std::string& display) {
  if (!InitialiseGtk()) return nullptr;
  if (display.empty()) {
    GdkDisplay* d = gdk_display_get_default();
    return d ? std::make_unique<DesktopClipboard>(d, false) : nullptr;
  }
  GdkDisplay* d = gdk_display_open(display.c_str());
  return d ? std::make_unique<DesktopClipboard>(d, true) : nullptr;
}

}  // namespace vellumark
