// PNG snapshots through Cairo's PNG writer.
#include "platform/codecs/png_snapshot.h"

#include "platform/drawing/cairo_handles.h"

namespace vellumark {

Status WritePngSnapshot(const Bitmap& bitmap, const std::string& path) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0) return InvalidParameter;
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
  cairo_surface_flush(surface.get());
  // Cairo's ARGB32 is premultiplied native-endian ARGB, which on
  // little-endian machines is the byte order of 32bppPARGB.
  BitmapData data;
  data.Stride = cairo_image_surface_get_stride(surface.get());
  data.Scan0 = cairo_image_surface_get_data(surface.get());
  Bitmap& source = const_cast<Bitmap&>(bitmap);
  const Status s =
      source.LockBits(Rect{0, 0, w, h}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppPARGB, &data);
  if (s != Ok) return s;
  source.UnlockBits(&data);
  cairo_surface_mark_dirty(surface.get());
  return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS ? Ok : Win32Error;
}

}  // namespace vellumark
