// The graphics object: drawing on a bitmap through Cairo. 32bppPARGB,
// 32bppRGB and 16bppRGB565 bitmaps are drawn on in place; the other drawable
// formats through a premultiplied shadow copy whose changed pixels are
// written back on Flush, so that pixels nothing was drawn on keep their
// exact values. The shadow is made when a drawing first needs Cairo: a
// rotated image drawn first (RotateByAngle's one drawing) goes straight into
// the bitmap's rows, changed runs written back as Flush writes them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/drawing/cairo_handles.h"
#include "platform/drawing/rotated_image.h"
#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/resample.h"
#include "platform/threads/parallel_rows.h"

namespace vellumark {

namespace {

constexpr double kEpsilon = 1e-3;

bool Near(double a, double b) { return std::fabs(a - b) < kEpsilon; }
bool Integral(double v) { return Near(v, std::round(v)); }

void SetSourceColor(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                        (c >> 24) / 255.0);
}

// A premultiplied native-endian ARGB32 pixel.
uint32_t PremultipliedPixel(ARGB c) {
  const uint32_t a = c >> 24;
  auto p = [a](uint32_t v) { return (v * a + 127) / 255; };
  return (a << 24) | (p((c >> 16) & 0xFF) << 16) | (p((c >> 8) & 0xFF) << 8) | p(c & 0xFF);
}

// The brush as a Cairo source. Hatch patterns are 8x8 tiles aligned to the
// device pixel grid whatever the world transform is.
CairoPattern BrushPattern(const Brush& brush, const cairo_matrix_t& ctm) {
  if (const auto* solid = dynamic_cast<const SolidBrush*>(&brush)) {
    const ARGB c = solid->GetColor();
    return CairoPattern(cairo_pattern_create_rgba(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                                  (c & 0xFF) / 255.0, (c >> 24) / 255.0));
  }
  const auto* hatch = dynamic_cast<const HatchBrush*>(&brush);
  if (hatch == nullptr) return nullptr;
  CairoSurface tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
  if (cairo_surface_status(tile.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(tile.get());
  const auto rows = HatchPattern(hatch->GetHatchStyle());
  const uint32_t fore = PremultipliedPixel(hatch->GetForegroundColor());
  const uint32_t back = PremultipliedPixel(hatch->GetBackgroundColor());
  uint8_t* data = cairo_image_surface_get_data(tile.get());
  const int stride = cairo_image_surface_get_stride(tile.get());
  for (int y = 0; y < 8; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < 8; ++x) row[x] = (rows[y] & (0x80 >> x)) ? fore : back;
  }
  cairo_surface_mark_dirty(tile.get());
  CairoPattern pattern(cairo_pattern_create_for_surface(tile.get()));
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_matrix(pattern.get(), &ctm);  // user space -> device pixels
  return pattern;
}

// Transforms are (m11, m12, m21, m22, dx, dy) acting on row vectors:
// p' = p * M. `Multiply(a, b)` applies a first, then b.
std::array<float, 6> Multiply(const std::array<float, 6>& a, const std::array<float, 6>& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

cairo_antialias_t AntialiasFor(SmoothingMode mode) {
  const bool smooth = mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality;
  return smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
}

cairo_filter_t FilterFor(InterpolationMode mode) {
  switch (mode) {
    case InterpolationModeNearestNeighbor:
      return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQualityBilinear:
      return CAIRO_FILTER_GOOD;
    case InterpolationModeHighQuality:
    case InterpolationModeBicubic:
    case InterpolationModeHighQualityBicubic:
      return CAIRO_FILTER_BEST;
    default:
      return CAIRO_FILTER_BILINEAR;
  }
}

// Modes whose axis-aligned scaling goes through the high-quality resampler.
bool ResamplesWell(InterpolationMode mode) {
  return mode == InterpolationModeHighQuality || mode == InterpolationModeBicubic ||
         mode == InterpolationModeHighQualityBicubic || mode == InterpolationModeHighQualityBilinear;
}

// A Cairo surface holding `area` of `image` premultiplied, through the
// attributes. 32bppPARGB and 32bppRGB bitmaps without attributes are used
// in place (read only).
CairoSurface ImageSurface(const Bitmap& image, const Rect& area, const ImageAttributes* attributes,
                          std::vector<uint8_t>& storage) {
  const bool plain = attributes == nullptr || attributes->IsIdentity();
  const PixelFormat f = image.GetPixelFormat();
  if (plain && (f == PixelFormat32bppPARGB || f == PixelFormat32bppRGB)) {
    auto* data = const_cast<uint8_t*>(image.Row(area.Y)) + static_cast<size_t>(area.X) * 4;
    return CairoSurface(
        cairo_image_surface_create_for_data(data, f == PixelFormat32bppPARGB ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                            area.Width, area.Height, image.Stride()));
  }
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, area.Width);
  try {
    storage.assign(static_cast<size_t>(stride) * area.Height, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (ReadArea(image, area, PixelFormat32bppPARGB, storage.data(), stride, attributes) != Ok) return nullptr;
  return CairoSurface(
      cairo_image_surface_create_for_data(storage.data(), CAIRO_FORMAT_ARGB32, area.Width, area.Height, stride));
}

bool SurfaceOk(const CairoSurface& s) { return s && cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS; }

std::atomic<Graphics::TransformedImagePath> gTransformedPath{Graphics::TransformedImagePath::Own};

}  // namespace

struct Graphics::Impl {
  enum class Mode { InPlace, InPlaceOpaque, Shadow };
  // Drawing holds a pointer into the target's store (in place) or writes
  // it back on Flush, also from the destructor: the store is made the
  // target's own when drawing starts and stays pinned (never shared with a
  // copy) until the Graphics is gone, so no later write has to copy it.
  struct Pin {
    Bitmap* bitmap = nullptr;
    ~Pin() {
      if (bitmap) bitmap->UnpinPixels();
    }
  } pin;
  Bitmap* target = nullptr;
  Mode mode = Mode::Shadow;
  int width = 0, height = 0;
  std::vector<uint8_t> shadow;  // premultiplied copy being drawn on (Shadow mode)
  int32_t shadowStride = 0;
  CairoSurface surface;  // null in Shadow mode until a drawing needs Cairo
  CairoContext cr;

  // Makes the Shadow mode's copy of the target as it is now, and the Cairo
  // context on it. False when memory ran out (nothing changes).
  bool MakeShadow() {
    if (cr) return true;
    // Cairo's image surfaces end at 32767 pixels a side: refused before the
    // shadow is allocated (a 37070-pixel canvas cleared 5.5 GB to be refused).
    constexpr int kCairoMaxSide = 32767;
    if (width > kCairoMaxSide || height > kCairoMaxSide) return false;
    const int32_t stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    try {
      shadow.resize(static_cast<size_t>(stride) * height);
    } catch (const std::bad_alloc&) {
      return false;
    }
    shadowStride = stride;
    ReadArea(*target, Rect{0, 0, width, height}, PixelFormat32bppPARGB, shadow.data(), shadowStride, nullptr);
    CairoSurface s(
        cairo_image_surface_create_for_data(shadow.data(), CAIRO_FORMAT_ARGB32, width, height, shadowStride));
    if (!SurfaceOk(s)) return false;
    CairoContext c(cairo_create(s.get()));
    if (cairo_status(c.get()) != CAIRO_STATUS_SUCCESS) return false;
    surface = std::move(s);
    cr = std::move(c);
    return true;
  }
};

void Graphics::SetTransformedImagePath(TransformedImagePath path) {
  gTransformedPath = path;
  UsePlainTransformedImageFilter(path == TransformedImagePath::OwnWithoutVectors);
}

bool Graphics::CanDrawOn(PixelFormat format) {
  return IsKnownPixelFormat(format) && !IsIndexedPixelFormat(format) && format != PixelFormat16bppARGB1555 &&
         format != PixelFormat16bppGrayScale;
}

std::unique_ptr<Graphics> Graphics::FromImage(Bitmap& target) {
  std::unique_ptr<Graphics> g(new Graphics());
  if (!target.IsValid()) {
    g->status_ = InvalidParameter;
    return g;
  }
  const PixelFormat format = target.GetPixelFormat();
  if (!CanDrawOn(format)) {
    g->status_ = OutOfMemory;
    return g;
  }
  auto impl = std::make_unique<Impl>();
  target.Scan0();  // a shared store is copied here, where failing may throw
  target.PinPixels();
  impl->pin.bitmap = &target;
  impl->target = &target;
  impl->width = target.GetWidth();
  impl->height = target.GetHeight();
  const struct {
    PixelFormat format;
    cairo_format_t cairo;
    Impl::Mode mode;
  } kInPlace[] = {{PixelFormat32bppPARGB, CAIRO_FORMAT_ARGB32, Impl::Mode::InPlace},
                  {PixelFormat32bppRGB, CAIRO_FORMAT_RGB24, Impl::Mode::InPlaceOpaque},
                  {PixelFormat16bppRGB565, CAIRO_FORMAT_RGB16_565, Impl::Mode::InPlace}};
  for (const auto& p : kInPlace) {
    if (p.format != format || cairo_format_stride_for_width(p.cairo, impl->width) != target.Stride()) continue;
    impl->mode = p.mode;
    impl->surface.reset(
        cairo_image_surface_create_for_data(target.Scan0(), p.cairo, impl->width, impl->height, target.Stride()));
  }
  if (impl->surface) {
    if (!SurfaceOk(impl->surface)) {
      g->status_ = OutOfMemory;
      return g;
    }
    impl->cr.reset(cairo_create(impl->surface.get()));
    if (cairo_status(impl->cr.get()) != CAIRO_STATUS_SUCCESS) {
      g->status_ = OutOfMemory;
      return g;
    }
  } else {
    impl->mode = Impl::Mode::Shadow;  // the shadow follows when a drawing needs it
  }
  g->impl_ = std::move(impl);
  g->status_ = Ok;
  return g;
}

Graphics::~Graphics() { Flush(); }

Status Graphics::Flush() {
  if (!impl_) return status_;
  Impl& d = *impl_;
  if (!d.surface) {  // nothing drawn through Cairo: the drawings went into the target
    d.target->MarkChanged();
    return status_ = Ok;
  }
  cairo_surface_flush(d.surface.get());
  if (d.mode == Impl::Mode::InPlaceOpaque) {
    for (int y = 0; y < d.height; ++y) {
      uint8_t* row = d.target->Row(y);
      for (int x = 0; x < d.width; ++x) row[4 * x + 3] = 255;
    }
  } else if (d.mode == Impl::Mode::Shadow) {
    // Write back the runs of pixels that differ from the target as it reads
    // premultiplied: the pixels drawing changed.
    // Rows are independent: they are split over the call's threads.
    const PixelFormat format = d.target->GetPixelFormat();
    const int bytes = GetPixelFormatSize(format) / 8;
    const ColorPalette none;
    uint8_t* base = d.target->Scan0();  // the pinned store of its own
    const int32_t stride = d.target->Stride();
    ParallelRows(d.height, [&](int begin, int end) {
      std::vector<uint32_t> before(d.width);
      for (int y = begin; y < end; ++y) {
        uint8_t* row = base + static_cast<size_t>(y) * stride;
        const auto* now = reinterpret_cast<const uint32_t*>(d.shadow.data() + static_cast<size_t>(y) * d.shadowStride);
        ConvertRow(format, row, PixelFormat32bppPARGB, reinterpret_cast<uint8_t*>(before.data()), d.width, none);
        for (int x = 0; x < d.width;) {
          if (now[x] == before[x]) {
            ++x;
            continue;
          }
          int stop = x;
          while (stop < d.width && now[stop] != before[stop]) ++stop;
          ConvertRow(PixelFormat32bppPARGB, reinterpret_cast<const uint8_t*>(now + x), format,
                     row + static_cast<size_t>(x) * bytes, stop - x, none);
          x = stop;
        }
      }
    });
  }
  cairo_surface_mark_dirty(d.surface.get());
  d.target->MarkChanged();  // in-place surfaces drew into the pixels without a Row() call
  return status_ = Ok;
}

void* Graphics::NativeContext() {
  if (!impl_ || !impl_->MakeShadow()) return nullptr;
  ApplyState();
  return impl_->cr.get();
}

bool Graphics::Ready() {
  if (!impl_) return false;
  if (impl_->MakeShadow()) return true;
  status_ = OutOfMemory;
  return false;
}

void Graphics::ApplyState() {
  cairo_t* cr = impl_->cr.get();
  const cairo_matrix_t m = ToCairoMatrix(transform_);
  cairo_set_matrix(cr, &m);
  cairo_set_antialias(cr, AntialiasFor(smoothing_));
  cairo_set_operator(cr, compositing_ == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

// ---- Transform -------------------------------------------------------------

Status Graphics::Combine(const std::array<float, 6>& op, MatrixOrder order) {
  if (!impl_) return status_;
  if (order != MatrixOrderPrepend && order != MatrixOrderAppend) return status_ = InvalidParameter;
  const auto next = order == MatrixOrderPrepend ? Multiply(op, transform_) : Multiply(transform_, op);
  // Cairo cannot work with a transform that has no inverse.
  const double det = static_cast<double>(next[0]) * next[3] - static_cast<double>(next[1]) * next[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return status_ = InvalidParameter;
  for (float v : next)
    if (!std::isfinite(v)) return status_ = InvalidParameter;
  transform_ = next;
  return status_ = Ok;
}

Status Graphics::TranslateTransform(float dx, float dy, MatrixOrder order) {
  return Combine({1, 0, 0, 1, dx, dy}, order);
}

Status Graphics::RotateTransform(float degrees, MatrixOrder order) {
  const double r = static_cast<double>(degrees) * M_PI / 180.0;
  const float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
  return Combine({c, s, -s, c, 0, 0}, order);
}

Status Graphics::ScaleTransform(float sx, float sy, MatrixOrder order) { return Combine({sx, 0, 0, sy, 0, 0}, order); }

Status Graphics::ResetTransform() {
  if (!impl_) return status_;
  transform_ = {1, 0, 0, 1, 0, 0};
  return status_ = Ok;
}

// ---- Fills and strokes -----------------------------------------------------

Status Graphics::Clear(ARGB color) {
  if (!Ready()) return status_;
  cairo_t* cr = impl_->cr.get();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColor(cr, color);
  cairo_paint(cr);
  cairo_restore(cr);
  return status_ = Ok;
}

Status Graphics::FillPath(const Brush& brush, const GraphicsPath& path) {
  if (!Ready()) return status_;
  cairo_t* cr = impl_->cr.get();
  ApplyState();
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  CairoPattern source = BrushPattern(brush, ctm);
  if (!source) return status_ = InvalidParameter;
  cairo_new_path(cr);
  AppendPath(cr, path);
  cairo_set_fill_rule(cr, path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source(cr, source.get());
  cairo_fill(cr);
  return status_ = Ok;
}

namespace {
// True when every figure of the path is closed (and there is one).
bool AllFiguresClosed(const GraphicsPath& path) {
  const auto& segments = path.Segments();
  if (segments.empty()) return false;
  for (size_t i = 1; i < segments.size(); ++i)
    if (segments[i].kind == GraphicsPath::SegmentKind::MoveTo &&
        segments[i - 1].kind != GraphicsPath::SegmentKind::Close)
      return false;
  return segments.back().kind == GraphicsPath::SegmentKind::Close;
}
}  // namespace

Status Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
  if (!Ready()) return status_;
  cairo_t* cr = impl_->cr.get();
  ApplyState();
  cairo_save(cr);
  double width = pen.GetWidth();
  if (!(width > 0)) {  // a zero-width pen draws one device pixel wide
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(cr, &dx, &dy);
    width = std::hypot(dx, dy);
  }
  if (pen.GetAlignment() == PenAlignmentInset && AllFiguresClosed(path)) {
    // The stroke lies inside the figure: clip to it and stroke twice as wide.
    cairo_new_path(cr);
    AppendPath(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    width *= 2;
  } else {
    // Lines are centred on pixel centres, so a one-pixel line along y = 5
    // covers row 5 only.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    m.x0 += 0.5;
    m.y0 += 0.5;
    cairo_set_matrix(cr, &m);
  }
  cairo_new_path(cr);
  AppendPath(cr, path);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  SetSourceColor(cr, pen.GetColor());
  cairo_stroke(cr);
  cairo_restore(cr);
  return status_ = Ok;
}

Status Graphics::FillRectangle(const Brush& brush, const RectF& rect) {
  GraphicsPath path;
  path.AddRectangle(rect);
  return FillPath(brush, path);
}

Status Graphics::DrawRectangle(const Pen& pen, const RectF& rect) {
  GraphicsPath path;
  path.AddRectangle(rect);
  return DrawPath(pen, path);
}

Status Graphics::DrawLine(const Pen& pen, PointF a, PointF b) {
  GraphicsPath path;
  path.AddLine(a, b);
  return DrawPath(pen, path);
}

Status Graphics::FillEllipse(const Brush& brush, const RectF& rect) {
  GraphicsPath path;
  path.AddEllipse(rect);
  return FillPath(brush, path);
}

Status Graphics::DrawEllipse(const Pen& pen, const RectF& rect) {
  GraphicsPath path;
  path.AddEllipse(rect);
  return DrawPath(pen, path);
}

Status Graphics::FillPolygon(const Brush& brush, const std::vector<PointF>& points) {
  GraphicsPath path;
  path.AddPolygon(points);
  return FillPath(brush, path);
}

Status Graphics::FillRegion(const Brush& brush, const Region& region) {
  if (!Ready()) return status_;
  cairo_t* cr = impl_->cr.get();
  ApplyState();
  const cairo_matrix_t ctm = ToCairoMatrix(transform_);
  CairoSurface mask = RegionMask(region, impl_->width, impl_->height, ctm);
  if (!mask) return status_ = OutOfMemory;
  CairoPattern source = BrushPattern(brush, ctm);
  if (!source) return status_ = InvalidParameter;
  cairo_save(cr);
  cairo_identity_matrix(cr);  // the mask is in device pixels
  cairo_set_source(cr, source.get());
  cairo_mask_surface(cr, mask.get(), 0, 0);
  cairo_restore(cr);
  return status_ = Ok;
}

// ---- Images ----------------------------------------------------------------

Status Graphics::DrawImage(const Bitmap& image, float x, float y) {
  const RectF all{0, 0, static_cast<float>(image.GetWidth()), static_cast<float>(image.GetHeight())};
  return DrawImage(image, RectF{x, y, all.Width, all.Height}, all);
}

Status Graphics::DrawImage(const Bitmap& image, const RectF& dest, const RectF& src,
                           const ImageAttributes* attributes) {
  if (!impl_) return status_;
  if (!image.IsValid()) return status_ = InvalidParameter;
  if (!(src.Width > 0) || !(src.Height > 0) || !std::isfinite(dest.X) || !std::isfinite(dest.Y) ||
      !std::isfinite(dest.Width) || !std::isfinite(dest.Height))
    return status_ = InvalidParameter;
  if (dest.Width == 0 || dest.Height == 0) return status_ = Ok;

  // Keep the part of the source inside the image, and the matching part of
  // the destination.
  const double kx = dest.Width / static_cast<double>(src.Width), ky = dest.Height / static_cast<double>(src.Height);
  const double sx0 = std::max<double>(src.X, 0), sy0 = std::max<double>(src.Y, 0);
  const double sx1 = std::min<double>(src.X + src.Width, image.GetWidth());
  const double sy1 = std::min<double>(src.Y + src.Height, image.GetHeight());
  if (sx1 - sx0 <= kEpsilon || sy1 - sy0 <= kEpsilon) return status_ = Ok;
  const double dx = dest.X + (sx0 - src.X) * kx, dy = dest.Y + (sy0 - src.Y) * ky;
  const double dw = (sx1 - sx0) * kx, dh = (sy1 - sy0) * ky;
  const Rect cover{static_cast<int>(std::floor(sx0 + kEpsilon)), static_cast<int>(std::floor(sy0 + kEpsilon)), 0, 0};
  const Rect area{cover.X, cover.Y, static_cast<int>(std::ceil(sx1 - kEpsilon)) - cover.X,
                  static_cast<int>(std::ceil(sy1 - kEpsilon)) - cover.Y};

  // Device rectangle, when the transform only scales and moves.
  const auto& t = transform_;
  const bool axisAligned = t[1] == 0 && t[2] == 0 && t[0] * dw > 0 && t[3] * dh > 0;
  if (axisAligned) {
    const double X0 = t[0] * dx + t[4], Y0 = t[3] * dy + t[5], DW = t[0] * dw, DH = t[3] * dh;
    const bool oneToOne = Near(DW, sx1 - sx0) && Near(DH, sy1 - sy0) && Integral(X0) && Integral(Y0) && Integral(sx0) &&
                          Integral(sy0) && Integral(sx1) && Integral(sy1);
    if (oneToOne || ResamplesWell(interpolation_))
      return status_ = DrawResampled(image, RectF{float(sx0), float(sy0), float(sx1 - sx0), float(sy1 - sy0)}, X0, Y0,
                                     DW, DH, attributes);
  }

  cairo_matrix_t toSource;  // destination user space -> pixels of the area
  cairo_matrix_init_translate(&toSource, sx0 - area.X, sy0 - area.Y);
  cairo_matrix_scale(&toSource, 1 / kx, 1 / ky);
  cairo_matrix_translate(&toSource, -dx, -dy);
  if (FilterFor(interpolation_) == CAIRO_FILTER_BEST && gTransformedPath != TransformedImagePath::Cairo) {
    TransformedImageFill fill;
    fill.image = &image;
    fill.area = area;
    fill.attributes = attributes;
    fill.toSource = toSource;
    fill.x = dx, fill.y = dy, fill.width = dw, fill.height = dh;
    bool reproducible = true;
    if (impl_->cr) {  // drawing on Cairo's surface: its state must be one the pass reproduces
      ApplyState();
      reproducible = TransformedTargetOf(impl_->cr.get(), fill);
    } else {  // straight into the bitmap's rows, before any shadow exists
      reproducible = compositing_ == CompositingModeSourceOver;
      fill.target = TransformedImageTarget{nullptr, 0, false, impl_->target, impl_->width, impl_->height};
      fill.ctm = ToCairoMatrix(transform_);
      fill.antialias = AntialiasFor(smoothing_);
      fill.fillRule = CAIRO_FILL_RULE_WINDING;  // a new context's
    }
    if (reproducible) {
      const TransformedFillResult drawn = FillTransformedImage(fill);
      if (impl_->cr) cairo_surface_mark_dirty(cairo_get_target(impl_->cr.get()));
      if (drawn == TransformedFillResult::Drawn) return status_ = Ok;
      if (drawn == TransformedFillResult::Failed) return status_ = OutOfMemory;
    }
  }
  if (!Ready()) return status_;
  std::vector<uint8_t> storage;
  CairoSurface surface = ImageSurface(image, area, attributes, storage);
  if (!SurfaceOk(surface)) return status_ = OutOfMemory;
  cairo_t* cr = impl_->cr.get();
  ApplyState();
  CairoPattern pattern(cairo_pattern_create_for_surface(surface.get()));
  cairo_pattern_set_matrix(pattern.get(), &toSource);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);  // edges do not fade
  cairo_pattern_set_filter(pattern.get(), FilterFor(interpolation_));
  cairo_new_path(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_set_source(cr, pattern.get());
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);  // release the image surface
  return status_ = Ok;
}

// Axis-aligned drawing: the visible part of the destination is computed in
// whole device pixels and filled by the resampler (or copied 1:1).
Status Graphics::DrawResampled(const Bitmap& image, const RectF& src, double X0, double Y0, double DW, double DH,
                               const ImageAttributes* attributes) {
  // Whole device pixels, kept in a range where the arithmetic cannot overflow.
  auto pixel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9))); };
  const int ix0 = pixel(X0), iy0 = pixel(Y0), ix1 = pixel(X0 + DW), iy1 = pixel(Y0 + DH);
  const int vx0 = std::max(ix0, 0), vy0 = std::max(iy0, 0);
  const int vx1 = std::min(ix1, impl_->width), vy1 = std::min(iy1, impl_->height);
  if (vx0 >= vx1 || vy0 >= vy1) return Ok;
  // The source area that lands on the visible pixels.
  const double sx = src.Width / DW, sy = src.Height / DH;
  const RectF visible{static_cast<float>(src.X + (vx0 - X0) * sx), static_cast<float>(src.Y + (vy0 - Y0) * sy),
                      static_cast<float>((vx1 - vx0) * sx), static_cast<float>((vy1 - vy0) * sy)};
  const int w = vx1 - vx0, h = vy1 - vy0;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(static_cast<size_t>(stride) * h);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  if (!Ready()) return status_;
  const Status s = ResampleArea(
      image, src, visible, w, h, PixelFormat32bppPARGB, pixels.data(), stride, attributes,
      interpolation_ == InterpolationModeHighQualityBilinear ? ResampleFilter::Triangle : ResampleFilter::CatmullRom);
  if (s != Ok) return s;
  CairoSurface surface(cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, w, h, stride));
  if (!SurfaceOk(surface)) return OutOfMemory;
  cairo_t* cr = impl_->cr.get();
  ApplyState();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, surface.get(), vx0, vy0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_new_path(cr);
  cairo_rectangle(cr, vx0, vy0, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
  return Ok;
}

}  // namespace vellumark
