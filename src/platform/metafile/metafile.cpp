// Metafile entry points: kind detection, the frame, and playing a metafile
// into a 32bppARGB bitmap.
#include "platform/metafile/metafile.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "platform/drawing/cairo_handles.h"
#include "platform/metafile/players.h"

namespace vellumark {

using metafile::EmfHeader;
using metafile::RecordReader;
using metafile::WmfHeader;

namespace {

// Everything needed to play one file: its kind, headers and frame.
struct Prepared {
  MetafileFrame frame;
  EmfHeader emf;
  WmfHeader wmf;
  // Prepare sets these for an EMF only. They stay 0 for a WMF, whose branch in Play does not use
  // them.
  double frameLeftPx = 0, frameTopPx = 0;  // EMF frame origin in device pixels
};

// Detects the kind first, then lets that kind's parser fill its own header, from which the frame
// is derived. On failure `p` may be partly filled, so callers must use it only after Ok.
Status Prepare(const uint8_t* data, size_t size, Prepared& p) {
  if (!data) return UnknownImageFormat;
  const RecordReader file(data, size);
  p.frame.kind = DetectMetafile(data, size);
  switch (p.frame.kind) {
    case MetafileKind::Emf: {
      if (!metafile::ParseEmfHeader(file, p.emf)) return UnknownImageFormat;
      const EmfHeader& h = p.emf;
      // The frame is in hundredths of a millimetre, 2540 to the inch: a span of 5080 at 96 dpi
      // gives 192 pixels. Converting to double before subtracting keeps extreme edges from
      // overflowing an integer.
      const double w = (double(h.frameRight) - h.frameLeft) * h.dpiX / 2540.0;
      const double ht = (double(h.frameBottom) - h.frameTop) * h.dpiY / 2540.0;
      // Written as a negated test so that NaN, which fails every comparison, is refused too,
      // before the rounding to int below.
      if (!(w < 1e7 && ht < 1e7)) return OutOfMemory;
      p.frame.width = std::max(1, static_cast<int>(std::lround(w)));
      p.frame.height = std::max(1, static_cast<int>(std::lround(ht)));
      p.frame.dpiX = static_cast<float>(h.dpiX), p.frame.dpiY = static_cast<float>(h.dpiY);
      p.frame.emfPlus = h.emfPlus, p.frame.dual = h.dual;
      p.frameLeftPx = h.frameLeft * h.dpiX / 2540.0, p.frameTopPx = h.frameTop * h.dpiY / 2540.0;
      return Ok;
    }
    case MetafileKind::Wmf:
    case MetafileKind::WmfPlaceable: {
      if (!metafile::ParseWmfHeader(file, p.wmf)) return UnknownImageFormat;
      // A window extent may be negative, which mirrors the picture, so only its magnitude counts.
      // A zero extent still gives one pixel.
      p.frame.width = std::max(1, static_cast<int>(std::lround(std::fabs(p.wmf.width))));
      p.frame.height = std::max(1, static_cast<int>(std::lround(std::fabs(p.wmf.height))));
      p.frame.dpiX = p.frame.dpiY = static_cast<float>(p.wmf.dpi);
      return Ok;
    }
    default:
      return UnknownImageFormat;
  }
}

// Plays a prepared file onto a cleared premultiplied surface of outW x outH.
bool Play(const uint8_t* data, size_t size, const Prepared& p, cairo_t* cr, int outW, int outH, int depth,
          metafile::ExactImage* exact, metafile::DrawingWork& work) {
  const RecordReader file(data, size);
  if (p.frame.kind == MetafileKind::Emf) {
    // Scales device pixels to the output and moves the frame's origin to 0,0. With a frame 200
    // wide drawn 100 wide and a left edge at 10, sx is 0.5 and the offset -5, so device x 10 lands
    // on 0.
    const double sx = double(outW) / p.frame.width, sy = double(outH) / p.frame.height;
    cairo_matrix_t deviceToOutput{sx, 0, 0, sy, -p.frameLeftPx * sx, -p.frameTopPx * sy};
    return metafile::PlayEmf(file, p.emf, cr, deviceToOutput, depth, exact, work);
  }
  return metafile::PlayWmf(file, p.wmf, cr, outW, outH, work);
}

// Turns Cairo's premultiplied colours back into straight ones in place, rounding to nearest: a
// channel of 64 at alpha 128 becomes (16320 + 64) / 128 = 128. The cap at 255 covers a channel
// larger than its alpha.
void Unpremultiply(uint8_t* row, int width) {
  for (int x = 0; x < width; ++x) {
    uint8_t* px = row + 4 * x;
    const unsigned a = px[3];
    // Alpha 0 would divide by zero, and at 255 both forms are equal.
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::min(255u, (px[c] * 255u + a / 2) / a));
  }
}

}  // namespace

MetafileKind DetectMetafile(const uint8_t* head, size_t size) {
  if (!head) return MetafileKind::None;
  RecordReader r(head, size);
  const uint32_t first = r.U32();
  // The size tests demand a whole placeable header, or an EMF header up to and including its
  // signature at offset 40.
  if (first == 0x9AC6CDD7 && size >= 22) return MetafileKind::WmfPlaceable;
  if (first == 1 && size >= 44) {
    r.Seek(40);
    if (r.U32() == 0x464D4520) return MetafileKind::Emf;
  }
  r.Seek(0);
  const uint16_t type = r.U16(), words = r.U16(), version = r.U16();
  // A plain WMF has no signature, so three header fields must agree. Its first four bytes, such as
  // 0x00090001, cannot equal the 1 that starts an EMF.
  if (r.Ok() && (type == 1 || type == 2) && words == 9 && (version == 0x100 || version == 0x300))
    return MetafileKind::Wmf;
  return MetafileKind::None;
}

Status ReadMetafileFrame(const uint8_t* data, size_t size, MetafileFrame& frame) {
  Prepared p;
  const Status s = Prepare(data, size, p);
  // The caller's frame is left untouched on failure.
  if (s == Ok) frame = p.frame;
  return s;
}

std::unique_ptr<Bitmap> PlayMetafile(const uint8_t* data, size_t size, const MetafilePlayOptions& options) {
  try {
    Prepared p;
    if (const Status s = Prepare(data, size, p); s != Ok) return Bitmap::Invalid(s);
    // A truncated EMF is refused before its frame's pixels are allocated.
    if (p.frame.kind == MetafileKind::Emf && size < p.emf.bytes) return Bitmap::Invalid(UnknownImageFormat);
    int width = p.frame.width, height = p.frame.height;
    float dpiX = p.frame.dpiX, dpiY = p.frame.dpiY;
    if (options.maxDimension > 0 && std::max(width, height) > options.maxDimension) {
      // One factor serves both sides and the resolution, so the physical size holds: 4000 x 1000
      // at 96 dpi with a limit of 1000 becomes 1000 x 250 at 24 dpi.
      const double scale = double(options.maxDimension) / std::max(width, height);
      width = std::max(1, static_cast<int>(std::lround(width * scale)));
      height = std::max(1, static_cast<int>(std::lround(height * scale)));
      dpiX = static_cast<float>(dpiX * scale), dpiY = static_cast<float>(dpiY * scale);
    }
    // A frame beyond the pixel limit (a letter page at one pixel per logical
    // unit) is drawn at the largest resolution that fits: same physical size,
    // fewer dots per inch.
    if (const double bytes = double(width) * double(height) * 4; bytes > double(options.maxPixelBytes)) {
      // The byte count grows with the square of the scale, hence the root: a quarter of the bytes
      // means half of each side. The tiny reduction and the truncation below keep rounding from
      // passing the limit again.
      const double scale = std::sqrt(double(options.maxPixelBytes) / bytes) * (1 - 1e-9);
      width = std::max(1, static_cast<int>(width * scale));
      height = std::max(1, static_cast<int>(height * scale));
      dpiX = static_cast<float>(dpiX * scale), dpiY = static_cast<float>(dpiY * scale);
    }
    // Raising a side to 1 can pass the limit again: a limit of 3 bytes still arrives here as 1 x
    // 1, which needs 4.
    if (width > 0x7FFF'FFF || height > 0x7FFF'FFF || uint64_t(width) * uint64_t(height) * 4 > options.maxPixelBytes)
      return Bitmap::Invalid(OutOfMemory);
    std::unique_ptr<Bitmap> bitmap = Bitmap::Create(width, height, PixelFormat32bppARGB);
    if (!bitmap->IsValid()) return Bitmap::Invalid(OutOfMemory);
    // Cairo draws straight into the bitmap's own memory, so both must agree on the row length.
    if (bitmap->Stride() != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
      return Bitmap::Invalid(GenericError);
    metafile::ExactImage exact;
    metafile::DrawingWork work(double(options.maxDrawPixels), options.maxRecords);
    bool played;
    {
      CairoSurface surface{
          cairo_image_surface_create_for_data(bitmap->Scan0(), CAIRO_FORMAT_ARGB32, width, height, bitmap->Stride())};
      if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return Bitmap::Invalid(OutOfMemory);
      CairoContext cr{cairo_create(surface.get())};
      played = Play(data, size, p, cr.get(), width, height, 0, &exact, work);
      // Pending drawing must reach the bitmap's memory before the code below reads or rewrites it
      // directly.
      cairo_surface_flush(surface.get());
    }
    // Tested before `played`, so that a file stopped by its budget is reported as OutOfMemory with
    // a note, not as malformed.
    if (work.Spent()) {
      std::unique_ptr<Bitmap> refused = Bitmap::Invalid(OutOfMemory);
      refused->SetDecodeNote("drawing exceeds the metafile work limit of " +
                             (work.RecordsSpent() ? std::to_string(options.maxRecords) + " records"
                                                  : std::to_string(options.maxDrawPixels) + " pixels"));
      return refused;
    }
    if (!played) return Bitmap::Invalid(UnknownImageFormat);
    if (exact.pixels && exact.drawCountAfter >= 0) {
      // The one image drawn 1:1: its own non-premultiplied pixels.
      for (int y = 0; y < exact.height; ++y) {
        // The image may lie partly outside the bitmap, so each row and column is clipped.
        const int oy = exact.y + y;
        if (oy < 0 || oy >= height) continue;
        for (int x = 0; x < exact.width; ++x) {
          const int ox = exact.x + x;
          if (ox < 0 || ox >= width) continue;
          const uint32_t v = (*exact.pixels)[size_t(y) * size_t(exact.width) + size_t(x)];
          uint8_t* px = bitmap->Row(oy) + 4 * ox;
          // Stores blue, green, red, alpha: 0x80FF0000 becomes the bytes 00 00 FF 80.
          px[0] = uint8_t(v), px[1] = uint8_t(v >> 8), px[2] = uint8_t(v >> 16), px[3] = uint8_t(v >> 24);
        }
      }
    } else {
      for (int y = 0; y < height; ++y) Unpremultiply(bitmap->Row(y), width);
    }
    bitmap->SetResolution(dpiX, dpiY);
    return bitmap;
  } catch (const std::bad_alloc&) {
    return Bitmap::Invalid(OutOfMemory);
  }
}

namespace metafile {

// Unlike PlayMetafile, this leaves premultiplied pixels in `out` and keeps no exact image. Sharing
// the caller's `work` makes nested drawing count against the same limits. `out` may hold a partial
// picture when the result is false.
bool RenderNested(const uint8_t* data, size_t size, int depth, int width, int height, DibImage& out,
                  DrawingWork& work) {
  Prepared p;
  if (depth > kMaxNesting || width <= 0 || height <= 0 || Prepare(data, size, p) != Ok) return false;
  if (!work.ChargePixels(double(width) * height)) return false;  // its canvas is cleared and read back
  out.width = width, out.height = height;
  out.pixels.assign(size_t(width) * size_t(height), 0);
  CairoSurface surface{cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels.data()),
                                                           CAIRO_FORMAT_ARGB32, width, height, width * 4)};
  CairoContext cr{cairo_create(surface.get())};
  const bool played = Play(data, size, p, cr.get(), width, height, depth, nullptr, work);
  cairo_surface_flush(surface.get());
  return played;
}

}  // namespace metafile

}  // namespace vellumark
