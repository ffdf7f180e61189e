// PDF pages on Cairo's PDF surface, written to memory.
#include "platform/printing/pdf_page.h"

#include <cairo-pdf.h>

#include "platform/drawing/cairo_handles.h"
#include "platform/imaging/resample.h"

namespace vellumark {

namespace {
// Draws one area of a bitmap onto a single PDF page and returns the document from memory. Cairo
// hands its output over in pieces to a callback that appends them to the result vector. The pixels
// are read as premultiplied ARGB, wrapped in an image surface and scaled into the target, and the
// bytes are complete only once the PDF surface is finished. An empty source or target gives a
// blank page, whereas a failure gives an empty vector.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::vector<uint8_t> ImagePagePdf(const Bitmap& image, const Rect& source, const RectF& target, const PrintPage& page,
                                  const std::string& title) {
  std::vector<uint8_t> pdf;
  // The PDF surface reads the picture's pixels only when it is finished, so
  // both outlive it.
  std::vector<uint8_t> pixels;
  CairoSurface picture;
  {
    CairoSurface surface(cairo_pdf_surface_create_for_stream(AppendBytes, &pdf, page.Width, page.Height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    CairoContext cr(cairo_create(surface.get()));
    if (source.Width > 0 && source.Height > 0 && target.Width > 0 && target.Height > 0) {
      const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, source.Width);
      pixels.resize(static_cast<size_t>(stride) * source.Height);
      if (ReadArea(image, source, PixelFormat32bppPARGB, pixels.data(), stride, nullptr) != Ok) return {};
      picture.reset(
          cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, source.Width, source.Height, stride));
      cairo_translate(cr.get(), target.X, target.Y);
      // From here one unit is one source pixel: 200 pixels across a 100 point target give a factor
      // of 0.5. The translation comes first so that its offset stays in points.
      cairo_scale(cr.get(), target.Width / source.Width, target.Height / source.Height);
      cairo_set_source_surface(cr.get(), picture.get(), 0, 0);
      cairo_rectangle(cr.get(), 0, 0, source.Width, source.Height);
      cairo_fill(cr.get());
    }
    cairo_show_page(cr.get());
    cr.reset();
    // Finishing writes the rest of the document through AppendBytes, so the status is checked
    // again afterwards.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  }
  return pdf;
}

}  // namespace vellumark
