// EMF+ objects from their serialized form, and the Cairo sources and paths
// made of them.
#include "platform/metafile/emf_plus_objects.h"

#include <algorithm>
#include <cmath>

#include "platform/drawing/cairo_handles.h"
#include "platform/drawing/graphics.h"
#include "platform/metafile/dib.h"

namespace vellumark::metafile {

namespace {

// Divides each colour channel by alpha, adding a / 2 so the integer division rounds to nearest.
// 0x80400000 has alpha 128 and red 64: (64 * 255 + 64) / 128 = 128, giving 0x80800000. The clamp
// to 255 matters for malformed pixels whose channel exceeds their alpha, which would otherwise
// spill into the neighbouring channel.
uint32_t Unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  // Zero alpha has to leave before the division below; its colour cannot be recovered, so the
  // pixel becomes 0.
  if (a == 255 || a == 0) return a == 0 ? 0 : p;
  auto ch = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a); };
  return a << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}

// Pixels of an uncompressed EMF+ bitmap as non-premultiplied ARGB.
bool ReadBitmapPixels(RecordReader r, int width, int height, int32_t stride, uint32_t format,
                      std::vector<uint32_t>& out) {
  // The pixel format carries its own depth in bits 8 to 15: 0x00021808 gives 0x18 = 24 bits per
  // pixel, 0x00030402 gives 4.
  const int bpp = (format >> 8) & 0xFF;
  const bool indexed = format & 0x10000;
  std::vector<uint32_t> palette;
  if (indexed) {
    r.U32();
    const uint32_t count = r.U32();
    if (count > 256 || !r.Ok()) return false;
    for (uint32_t i = 0; i < count; ++i) palette.push_back(r.U32());
    // Indices beyond the stored entries resolve to opaque black. With 256 entries present, even an
    // 8-bit index cannot run past the palette.
    palette.resize(256, 0xFF000000u);
  }
  // A row must hold all its pixels, compared in bits so that depths below a byte work: 3 pixels of
  // 24 bits need 72 bits, so a stride of 9 passes and 8 fails. The row indexing below relies on
  // this. Bitmaps with a negative stride are refused.
  if (stride <= 0 || uint64_t(stride) * 8 < uint64_t(width) * bpp) return false;
  // Dividing instead of multiplying stride by height avoids overflow. Once this passes, every
  // Bytes call in the loop has a full row to return, and the output is not allocated for data that
  // isn't there.
  if (r.Remaining() / size_t(stride) < size_t(height)) return false;
  out.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = r.Bytes(size_t(stride));
    uint32_t* dst = &out[size_t(y) * size_t(width)];
    for (int x = 0; x < width; ++x) {
      switch (format) {
        case 0x0026200A:
          // Bytes lie in the order blue, green, red, alpha. Alpha is widened before its shift
          // because a byte promotes to int, where shifting by 24 could reach the sign bit.
          dst[x] = uint32_t(row[4 * x]) | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | uint32_t(row[4 * x + 3]) << 24;
          break;
        case 0x000E200B:
          dst[x] = Unpremultiply(uint32_t(row[4 * x]) | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 |
                                 uint32_t(row[4 * x + 3]) << 24);
          break;
        case 0x00022009:
          dst[x] = 0xFF000000u | row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16;
          break;
        case 0x00021808:
          dst[x] = 0xFF000000u | row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
          break;
        case 0x00021005:
        case 0x00021006: {
          const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
          const bool six = format == 0x00021006;
          const uint32_t r5 = six ? v >> 11 : (v >> 10) & 0x1F, g = six ? (v >> 5) & 0x3F : (v >> 5) & 0x1F,
                         b = v & 0x1F;
          // Widens 5 or 6 bits to 8 so that the largest value reaches 255: 31 * 255 / 31 = 255 and
          // 16 * 255 / 31 = 131. Green divides by 63 in the format that gives it six bits.
          dst[x] = 0xFF000000u | (r5 * 255 / 31) << 16 | (g * 255 / (six ? 63 : 31)) << 8 | (b * 255 / 31);
          break;
        }
        case 0x00030101:
        case 0x00030402:
        case 0x00030803: {
          // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 0 shifts by 4
          // and x = 1 by 0; at 1 bit, x = 0 shifts by 7.
          const int shift = 8 - bpp - (x * bpp) % 8;
          dst[x] = palette[(row[size_t(x) * bpp / 8] >> shift) & ((1 << bpp) - 1)];
          break;
        }
        default:
          return false;
      }
    }
  }
  return true;
}

// Cairo takes non-premultiplied components here, unlike the pixels of an image surface, so the
// colour must not go through Premultiply first.
void SetColour(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
}

void AddStop(cairo_pattern_t* pattern, double offset, uint32_t argb) {
  // A stop at an infinite or NaN offset is dropped; a finite one outside the gradient is moved to
  // its nearer end.
  if (std::isfinite(offset))
    cairo_pattern_add_color_stop_rgba(pattern, std::clamp(offset, 0.0, 1.0), (argb >> 16 & 0xFF) / 255.0,
                                      (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

// Channel by channel from `a` (f = 0) to `b` (f = 1).
uint32_t MixArgb(uint32_t a, uint32_t b, double f) {
  uint32_t out = 0;
  // Alpha is mixed like the colour channels. `f` must lie in 0..1, which the callers ensure, or a
  // result could leave its byte and corrupt the neighbours. From 0 to 255 at f = 0.25 a channel
  // becomes 63.75, rounded to 64.
  for (int shift = 0; shift < 32; shift += 8)
    out |= uint32_t(std::lround((a >> shift & 0xFF) * (1 - f) + (b >> shift & 0xFF) * f)) << shift;
  return out;
}

// Blend positions then factors (EmfPlusBlendFactors), or positions then
// colours (EmfPlusBlendColors).
template <typename Value, typename Read>
bool ReadBlend(RecordReader& r, std::vector<std::pair<double, Value>>& out, Read read) {
  const uint32_t count = r.U32();
  // An entry takes 8 bytes, 4 for the position and 4 for the value, so a count the record cannot
  // hold is refused before anything is allocated for it.
  if (!r.Ok() || count > r.Remaining() / 8) return false;
  std::vector<double> positions(count);
  // All positions precede all values, so they are kept aside until the values can be paired with
  // them.
  for (double& p : positions) p = r.F32();
  // Replaces whatever an earlier blend put in `out`: in a linear gradient with both preset colours
  // and horizontal factors, the factors win.
  out.clear();
  for (uint32_t i = 0; i < count; ++i) out.push_back({positions[i], read()});
  return r.Ok() && std::all_of(out.begin(), out.end(), [](const auto& p) { return std::isfinite(p.first); });
}

// Bits of the flags word that leads gradient and texture brush data. Apart from kBrushPath, which
// selects the form of the boundary, a set bit means an optional field is present. The fields have
// a fixed order, so the readers must test the bits in that order to stay aligned.
enum BrushDataFlag : uint32_t {
  kBrushPath = 0x01,
  kBrushTransform = 0x02,
  kBrushPresetColors = 0x04,
  kBrushBlendFactorsH = 0x08,
  kBrushBlendFactorsV = 0x10,
  kBrushFocusScales = 0x40,
};

// Reduces the forms of a linear gradient to one list of colour stops in b.stops. The kind is set
// last, so a failed read leaves b.kind as it was even though other fields have changed.
bool ReadLinearGradient(RecordReader& r, PlusBrush& b) {
  const uint32_t flags = r.U32();
  b.wrap = r.U32();
  b.x = r.F32(), b.y = r.F32(), b.width = r.F32(), b.height = r.F32();
  const uint32_t start = r.U32(), end = r.U32();
  r.U32(), r.U32();  // reserved
  if (flags & kBrushTransform) b.transform = ReadMatrix(r);
  // Turns a blend factor into a colour while reading, so that drawing needs only stops. Between
  // opaque black and opaque white a factor of 0.5 becomes 0xFF808080.
  const auto factor = [&] { return MixArgb(start, end, std::clamp<double>(r.F32(), 0, 1)); };
  if ((flags & kBrushPresetColors) && !ReadBlend(r, b.stops, [&] { return r.U32(); })) return false;
  if ((flags & kBrushBlendFactorsH) && !ReadBlend(r, b.stops, factor)) return false;
  // Vertical factors alone turn the gradient along the rectangle's height;
  // with horizontal ones as well the horizontal ones are drawn.
  std::vector<std::pair<double, uint32_t>> vertical;
  // Read even when horizontal factors are present and the result goes unused, since malformed
  // vertical data still makes the brush invalid.
  if ((flags & kBrushBlendFactorsV) && !ReadBlend(r, vertical, factor)) return false;
  if (b.stops.empty() && !vertical.empty()) b.stops = std::move(vertical), b.vertical = true;
  // Without a blend the gradient runs plainly from the start to the end colour.
  if (b.stops.empty()) b.stops = {{0, start}, {1, end}};
  // The extent along the gradient's direction must not be zero, or its start and end would
  // coincide. Summing the rectangle's values tests them together: an infinity or NaN in one of
  // them carries into the sum.
  if (!r.Ok() || !Finite(b.transform) || !std::isfinite(b.x + b.y + b.width + b.height) ||
      (b.vertical ? b.height : b.width) == 0)
    return false;
  b.kind = PlusBrush::Kind::Linear;
  return true;
}

// Fills centre, surround colours and boundary for PathGradientPattern. Surround colours are
// appended, so `b` must come in without any. As with linear gradients, the kind is set only once
// everything has been checked.
bool ReadPathGradient(RecordReader& r, PlusBrush& b) {
  const uint32_t flags = r.U32();
  b.wrap = r.U32();
  b.argb = r.U32();
  b.centreX = r.F32(), b.centreY = r.F32();
  const uint32_t colours = r.U32();
  // At least one surround colour is required because the edge colour lookup indexes size() - 1.
  if (!r.Ok() || colours == 0 || colours > r.Remaining() / 4) return false;
  for (uint32_t i = 0; i < colours; ++i) b.surround.push_back(r.U32());
  if (flags & kBrushPath) {
    const uint32_t size = r.U32();
    if (!r.Ok() || size > r.Remaining()) return false;
    // The path is parsed from its own sub-reader, bounded by its declared size. Skipping that size
    // in `r` afterwards puts the next field in the right place however much of the path data was
    // consumed.
    RecordReader pathData = r.Sub(r.Position(), size);
    PlusPath path;
    if (!ReadPlusPath(pathData, path)) return false;
    b.boundary = FlattenPlusPath(path);
    r.Skip(size);
  } else {
    const uint32_t count = r.U32();
    if (!r.Ok() || !ReadPoints(r, count, false, false, b.boundary)) return false;
  }
  if (flags & kBrushTransform) b.transform = ReadMatrix(r);
  if ((flags & kBrushPresetColors) && !ReadBlend(r, b.stops, [&] { return r.U32(); })) return false;
  if ((flags & kBrushBlendFactorsH) && !ReadBlend(r, b.blend, [&] { return double(r.F32()); })) return false;
  if (flags & kBrushFocusScales) {
    r.U32();  // count: 2
    b.focusX = std::clamp<double>(r.F32(), 0, 1), b.focusY = std::clamp<double>(r.F32(), 0, 1);
  }
  const bool finiteBlend =
      std::all_of(b.blend.begin(), b.blend.end(), [](const auto& p) { return std::isfinite(p.second); });
  // Fewer than 3 points enclose no area. The upper limit bounds the mesh, which takes up to 32
  // patches for each boundary edge, plus one for the focus.
  if (!r.Ok() || !finiteBlend || !Finite(b.transform) || !std::isfinite(b.centreX + b.centreY + b.focusX + b.focusY) ||
      b.boundary.size() < 3 || b.boundary.size() > 65536)
    return false;
  b.kind = PlusBrush::Kind::PathGradient;
  return true;
}

bool ReadTexture(RecordReader& r, PlusBrush& b) {
  const uint32_t flags = r.U32();
  b.wrap = r.U32();
  if (flags & kBrushTransform) b.transform = ReadMatrix(r);
  r.U32();  // image version
  PlusBitmap bitmap;
  // The order of these tests matters: the object type is read first, so that Position() then
  // points at the bitmap, which takes the rest of the record. Images of another type are refused.
  if (!r.Ok() || r.U32() != 1 /* bitmap */ || !ReadPlusBitmap(r.Sub(r.Position(), r.Remaining()), bitmap) ||
      !Finite(b.transform))
    return false;
  b.texture = bitmap.premultiplied;
  b.kind = PlusBrush::Kind::Texture;
  return true;
}

// A surface holding `pixels` (premultiplied, w x h).
CairoSurface PixelSurface(const std::vector<uint32_t>& pixels, int w, int h) {
  CairoSurface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)};
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may keep using stale contents.
  cairo_surface_flush(surface.get());
  unsigned char* dst = cairo_image_surface_get_data(surface.get());
  // There is no data when the surface could not be created. The failed surface is returned as it
  // is, and a pattern made from it carries the error to the status check in SetPlusBrushSource.
  if (!dst) return surface;
  const int stride = cairo_image_surface_get_stride(surface.get());
  // Rows are copied one at a time because Cairo chooses the stride, which may differ from the
  // packed rows of `pixels`.
  for (int y = 0; y < h; ++y)
    std::copy_n(&pixels[size_t(y) * size_t(w)], w, reinterpret_cast<uint32_t*>(dst + y * stride));
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// The texture tile of a wrap mode: flipping modes tile the image with its
// mirror images.
CairoPattern TexturePattern(const DibImage& image, uint32_t wrap) {
  // Mirroring is built into the pixels: a flipped axis doubles the tile, which then simply
  // repeats. For an image 3 wide the tile is 6 wide and x = 4 reads column 6 - 1 - 4 = 1, so the
  // columns run 0 1 2 2 1 0.
  const bool flipX = wrap == 1 || wrap == 3, flipY = wrap == 2 || wrap == 3;
  const int w = image.width * (flipX ? 2 : 1), h = image.height * (flipY ? 2 : 1);
  std::vector<uint32_t> tile(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x < image.width ? x : w - 1 - x, sy = y < image.height ? y : h - 1 - y;
      tile[size_t(y) * size_t(w) + size_t(x)] = image.pixels[size_t(sy) * size_t(image.width) + size_t(sx)];
    }
  CairoSurface surface = PixelSurface(tile, w, h);
  CairoPattern pattern{cairo_pattern_create_for_surface(surface.get())};
  // Wrap mode 4 draws the image once and leaves everything outside it transparent.
  cairo_pattern_set_extend(pattern.get(), wrap == 4 ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_REPEAT);
  return pattern;
}

// The colour of a path gradient at `t` (0 boundary, 1 centre) for a
// boundary point of colour `edge`.
uint32_t PathGradientColour(const PlusBrush& b, uint32_t edge, double t) {
  // Piecewise linear lookup in a list that must not be empty; outside its positions the nearest
  // end value holds. With positions 0, 0.25 and 1, t = 0.5 falls in the second span at (0.5 -
  // 0.25) / 0.75 = 1/3. Where two entries share a position, that exact position takes the earlier
  // one.
  const auto interpolate = [t](const auto& points, auto mix) {
    if (t <= points.front().first) return points.front().second;
    for (size_t i = 1; i < points.size(); ++i)
      if (t <= points[i].first) {
        const double span = points[i].first - points[i - 1].first;
        return mix(points[i - 1].second, points[i].second, span > 0 ? (t - points[i - 1].first) / span : 1);
      }
    return points.back().second;
  };
  // Preset colours depend on `t` alone, so they override the surround colours, the centre colour
  // and the blend factors.
  if (!b.stops.empty()) return interpolate(b.stops, MixArgb);
  const double f =
      b.blend.empty() ? t : interpolate(b.blend, [](double a, double c, double k) { return a + (c - a) * k; });
  // Factor 0 gives the boundary colour and 1 the centre colour. The clamp is needed because blend
  // factors come from the file unbounded, while MixArgb expects 0..1.
  return MixArgb(edge, b.argb, std::clamp(f, 0.0, 1.0));
}

void SetCorner(cairo_pattern_t* mesh, unsigned corner, uint32_t argb) {
  cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0,
                                           (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

// A path gradient as a mesh: for each boundary edge, bands from the
// boundary to the centre (one per blend step), then the focus area in the
// centre colour.
CairoPattern PathGradientPattern(const PlusBrush& b) {
  // A patch blends its corner colours linearly, so a plain gradient needs a single band from 0 to
  // 1. Stops or factors bend the colour curve, which 32 bands then approximate.
  std::vector<double> steps{0};
  if (!b.stops.empty() || !b.blend.empty()) {
    constexpr int kBands = 32;
    for (int i = 1; i < kBands; ++i) steps.push_back(double(i) / kBands);
  }
  steps.push_back(1);
  const size_t n = b.boundary.size();
  // Boundary point `i` moved towards the centre: t = 0 leaves it on the boundary, t = 1 brings it
  // to the focus outline. With the centre at 0, a point at x = 100 and focusX = 0.2, t = 0.5 gives
  // 100 * (1 - 0.5 * 0.8) = 60. The modulo joins the last point to the first.
  const auto ring = [&](size_t i, double t) {
    const auto [px, py] = b.boundary[i % n];
    return std::pair{b.centreX + (px - b.centreX) * (1 - t * (1 - b.focusX)),
                     b.centreY + (py - b.centreY) * (1 - t * (1 - b.focusY))};
  };
  // When there are fewer surround colours than points, the last colour serves the remaining
  // points: colours A and B on four points give A B B B.
  const auto edgeColour = [&](size_t i) { return b.surround[std::min(i % n, b.surround.size() - 1)]; };
  CairoPattern mesh{cairo_pattern_create_mesh()};
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
      const double t0 = steps[k], t1 = steps[k + 1];
      // Corners go round the band: outer i, outer i + 1, inner i + 1, inner i. The corner numbers
      // 0 to 3 given to SetCorner below must follow this order. Without a focus the two inner
      // corners of the last band meet in the centre.
      const auto corners = {ring(i, t0), ring(i + 1, t0), ring(i + 1, t1), ring(i, t1)};
      cairo_mesh_pattern_begin_patch(mesh.get());
      bool first = true;
      for (const auto& [x, y] : corners) {
        first ? cairo_mesh_pattern_move_to(mesh.get(), x, y) : cairo_mesh_pattern_line_to(mesh.get(), x, y);
        first = false;
      }
      SetCorner(mesh.get(), 0, PathGradientColour(b, edgeColour(i), t0));
      SetCorner(mesh.get(), 1, PathGradientColour(b, edgeColour(i + 1), t0));
      SetCorner(mesh.get(), 2, PathGradientColour(b, edgeColour(i + 1), t1));
      SetCorner(mesh.get(), 3, PathGradientColour(b, edgeColour(i), t1));
      cairo_mesh_pattern_end_patch(mesh.get());
    }
    // With a focus the bands stop at its outline, leaving a hole that one triangle per edge fills.
    // Cairo completes a three-cornered patch by putting the fourth corner on the first, with the
    // same colour, so three colours are enough.
    if (b.focusX > 0 || b.focusY > 0) {  // the focus: centre colour throughout
      const uint32_t centre = PathGradientColour(b, edgeColour(i), 1);
      cairo_mesh_pattern_begin_patch(mesh.get());
      cairo_mesh_pattern_move_to(mesh.get(), b.centreX, b.centreY);
      for (const auto& [x, y] : {ring(i, 1), ring(i + 1, 1)}) cairo_mesh_pattern_line_to(mesh.get(), x, y);
      for (unsigned c = 0; c < 3; ++c) SetCorner(mesh.get(), c, centre);
      cairo_mesh_pattern_end_patch(mesh.get());
    }
  }
  return mesh;
}

}  // namespace

// Six floats in the order xx, yx, xy, yy, x0, y0, which is also the field order of cairo_matrix_t.
// Nothing is checked here: a caller has to test r.Ok() and Finite itself.
cairo_matrix_t ReadMatrix(RecordReader& r) {
  cairo_matrix_t m;
  m.xx = r.F32(), m.yx = r.F32(), m.xy = r.F32(), m.yy = r.F32(), m.x0 = r.F32(), m.y0 = r.F32();
  return m;
}

// One test serves all six values, since an infinity or NaN in one of them makes the sum infinite
// or NaN.
bool Finite(const cairo_matrix_t& m) { return std::isfinite(m.xx + m.yx + m.xy + m.yy + m.x0 + m.y0); }

// Rounded inverse of Unpremultiply, giving the pixel form Cairo's ARGB32 surfaces hold. 0x80FF0000
// becomes (255 * 128 + 127) / 255 = 128 for red, so 0x80800000; alpha 0 gives 0.
uint32_t Premultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  auto ch = [&](int shift) { return (((argb >> shift) & 0xFF) * a + 127) / 255; };
  return a << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}

bool ReadPoints(RecordReader& r, uint32_t count, bool compressed, bool relative, PlusPoints& out) {
  // Relative coordinates are not read and make the object fail. The count is checked against the 4
  // or 8 bytes a point takes before `out` is resized to it.
  if (relative || count > r.Remaining() / (compressed ? 4 : 8)) return false;
  out.resize(count);
  for (auto& [x, y] : out) {
    x = compressed ? r.I16() : r.F32();
    y = compressed ? r.I16() : r.F32();
  }
  return r.Ok() && std::all_of(out.begin(), out.end(), [](auto p) { return std::isfinite(p.first + p.second); });
}

bool ReadPlusBitmap(RecordReader r, PlusBitmap& out) {
  const int32_t width = r.I32(), height = r.I32(), stride = r.I32();
  const uint32_t format = r.U32(), dataType = r.U32();
  // The pixel limit is applied in 64 bits before either branch allocates, so the size products
  // further down start from a bounded image.
  if (!r.Ok() || dataType > 1 || width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDibPixels)
    return false;
  auto image = std::make_shared<DibImage>();
  if (dataType == 1) {  // compressed: PNG, JPEG, GIF, TIFF or BMP
    if (!DecodeEmbedded(r.Sub(r.Position(), r.Remaining()), width, height, *image)) return false;
    // A decoded file yields only premultiplied pixels, so the straight ones are left null; code
    // using a PlusBitmap must allow for that.
    out = {image, nullptr};
    return true;
  }
  // Raw bitmaps keep both forms, as colours at low alpha lose precision when premultiplied and
  // cannot be restored from the result.
  auto straight = std::make_shared<std::vector<uint32_t>>();
  if (!ReadBitmapPixels(r.Sub(r.Position(), r.Remaining()), width, height, stride, format, *straight)) return false;
  image->width = width, image->height = height;
  image->pixels.resize(straight->size());
  for (size_t i = 0; i < straight->size(); ++i) image->pixels[i] = Premultiply((*straight)[i]);
  out = {image, straight};
  return true;
}

// Brush object: solid, hatch, texture, path gradient or linear gradient.
bool ReadPlusBrush(RecordReader& r, PlusBrush& b) {
  r.U32();  // version
  // The brush type selects the layout of the rest. Solid and hatch brushes set the kind to None
  // when the data runs out; the three readers called below set it only on success.
  switch (r.U32()) {
    case 0:
      b.argb = r.U32();
      b.kind = r.Ok() ? PlusBrush::Kind::Solid : PlusBrush::Kind::None;
      return r.Ok();
    case 1:
      b.hatch = r.I32(), b.argb = r.U32(), b.back = r.U32();
      b.kind = r.Ok() ? PlusBrush::Kind::Hatch : PlusBrush::Kind::None;
      return r.Ok();
    case 2:
      return ReadTexture(r, b);
    case 3:
      return ReadPathGradient(r, b);
    case 4:
      return ReadLinearGradient(r, b);
    default:
      return false;
  }
}

// Pen object: width, caps, join, miter limit, dash style, then its brush.
bool ReadPlusPen(RecordReader& r, PlusPen& pen) {
  r.U32(), r.U32();  // version, type
  // Optional fields follow in ascending order of their flag bits. Those that aren't drawn must
  // still be read or skipped, because the pen's brush comes after them.
  const uint32_t flags = r.U32();
  r.U32();  // unit: widths are taken in world units
  pen.width = r.F32();
  if (flags & 0x01) pen.transform = ReadMatrix(r);
  if (flags & 0x02) pen.startCap = r.I32();
  if (flags & 0x04) pen.endCap = r.I32();
  if (flags & 0x08) pen.join = r.I32();
  if (flags & 0x10) pen.miterLimit = r.F32();
  int32_t style = 0;
  if (flags & 0x20) style = r.I32();
  if (flags & 0x40) r.I32();  // dashed line cap
  if (flags & 0x80) pen.dashOffset = r.F32();
  static const std::vector<double> kStyles[] = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
  // Style 0 is a solid line with no dashes. Styles outside the table add none either, leaving the
  // pattern to the explicit array below.
  if (style > 0 && style < 5) pen.dashes = kStyles[style];
  if (flags & 0x100) {
    const uint32_t count = r.U32();
    if (!r.Ok() || count > r.Remaining() / 4) return false;
    // An explicit dash array replaces the pattern of the style.
    pen.dashes.clear();
    // The floor keeps lengths positive: Cairo puts the context in an error state for a negative
    // dash or for dashes that are all zero.
    for (uint32_t i = 0; i < count; ++i) pen.dashes.push_back(std::max(0.01, double(r.F32())));
  }
  if (flags & 0x200) r.I32();  // alignment
  if (flags & 0x400) {         // compound line: drawn as one line
    const uint32_t count = r.U32();
    if (!r.Ok() || count > r.Remaining() / 4) return false;
    r.Skip(size_t(count) * 4);
  }
  for (uint32_t cap : {0x800u, 0x1000u})
    if (flags & cap) r.Skip(r.U32());  // custom caps: drawn flat
  // Evaluated left to right, so the brush is read only after the pen's own fields have proved
  // readable and finite. A pen whose brush cannot be read is not valid.
  pen.valid = r.Ok() && std::isfinite(pen.width + pen.miterLimit + pen.dashOffset) &&
              std::all_of(pen.dashes.begin(), pen.dashes.end(), [](double d) { return std::isfinite(d); }) &&
              ReadPlusBrush(r, pen.brush);
  return pen.valid;
}

// Path object: points (int16 when compressed) and one type byte each.
bool ReadPlusPath(RecordReader& r, PlusPath& path) {
  r.U32();  // version
  const uint32_t count = r.U32(), flags = r.U32();
  PlusPoints points;
  if (!r.Ok() || (flags & 0x1000) || !ReadPoints(r, count, flags & 0x4000, flags & 0x0800, points)) return false;
  const uint8_t* types = r.Bytes(count);
  // A path without points is accepted, and for it a null pointer from Bytes is no error.
  if (!r.Ok() || (count && !types)) return false;
  path.resize(count);
  for (uint32_t i = 0; i < count; ++i) path[i] = {points[i].first, points[i].second, types[i]};
  return true;
}

// Appends to the current path of `cr`. The low three bits of a type select start (0), Bezier (3)
// or line (the rest), and 0x80 closes the figure. Types 0 3 3 3 give one move and one curve.
void AddPlusPath(cairo_t* cr, const PlusPath& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const auto& p = path[i];
    const int kind = p.type & 0x7;
    // A path that doesn't open with a start point is begun at its first point, since a line or
    // curve needs a current point.
    if (kind == 0 || !cairo_has_current_point(cr)) {
      cairo_move_to(cr, p.x, p.y);
    } else if (kind == 3 && i + 2 < path.size()) {
      cairo_curve_to(cr, p.x, p.y, path[i + 1].x, path[i + 1].y, path[i + 2].x, path[i + 2].y);
      i += 2;
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
    // Tests path[i], not `p`: after a curve `i` has moved on to its last point, and that point's
    // flag decides whether the figure closes.
    if (path[i].type & 0x80) cairo_close_path(cr);
  }
}

namespace {

// Limits for region trees, whose shape comes from the file: one caps the memory for nodes, the
// other the recursion depth.
constexpr size_t kMaxRegionNodes = 4096;
constexpr int kMaxRegionDepth = 64;

// One node and, for combinations, its two children; answers its index.
int ReadRegionNode(RecordReader& r, PlusRegion& region, int depth) {
  if (depth > kMaxRegionDepth || region.nodes.size() >= kMaxRegionNodes) return -1;
  using Kind = PlusRegion::Node::Kind;
  const uint32_t type = r.U32();
  if (!r.Ok()) return -1;
  // The node takes its place before its children, so the root is always 0 and a parent precedes
  // its subtree. A combination of two rectangles is stored as 0, with the rectangles at 1 and 2.
  const int index = int(region.nodes.size());
  region.nodes.emplace_back();
  if (type >= 1 && type <= 5) {
    const int left = ReadRegionNode(r, region, depth + 1);
    const int right = left < 0 ? -1 : ReadRegionNode(r, region, depth + 1);
    if (right < 0) return -1;
    // Looked up only now because reading the children appends to region.nodes, which may move its
    // elements; a reference taken before that could dangle.
    PlusRegion::Node& node = region.nodes[size_t(index)];
    node.kind = Kind::Combine, node.mode = int(type), node.left = left, node.right = right;
    return index;
  }
  PlusRegion::Node& node = region.nodes[size_t(index)];
  switch (type) {
    case 0x10000000:
      for (double& v : node.rect) v = r.F32();
      node.kind = Kind::Rect;
      return r.Ok() && std::isfinite(node.rect[0] + node.rect[1] + node.rect[2] + node.rect[3]) ? index : -1;
    case 0x10000001: {
      const uint32_t size = r.U32();
      if (!r.Ok() || size > r.Remaining()) return -1;
      RecordReader data = r.Sub(r.Position(), size);
      // Steps over the declared size before the path is parsed, so the next sibling node starts at
      // the right place.
      r.Skip(size);
      node.kind = Kind::Path;
      return ReadPlusPath(data, node.path) ? index : -1;
    }
    case 0x10000002:
      node.kind = Kind::Empty;
      return index;
    case 0x10000003:
      node.kind = Kind::Infinite;
      return index;
    default:
      return -1;
  }
}

}  // namespace

bool ReadPlusRegion(RecordReader& r, PlusRegion& region) {
  // The stored node count is not used; the tree ends where its combinations have all received
  // their children.
  r.U32(), r.U32();  // version, node count
  region.nodes.clear();
  // Success means index 0, that of the root. On failure the nodes read so far are dropped, so no
  // half-built tree is left to draw.
  if (ReadRegionNode(r, region, 0) == 0) return true;
  region.nodes.clear();
  return false;
}

// Draws a curve through the points as one Bezier per segment. At an inner point the control arms
// lie along the line between its neighbours. With tension 0.5, t = 0.15: for (10, 0) between (0,
// 0) and (20, 10) the arms end at (7, -1.5) and (13, 1.5). Tension 0 gives straight lines.
// `offset` and `segments` apply to open curves only.
void AddCardinalSpline(cairo_t* cr, const PlusPoints& p, double tension, bool closed, size_t offset, size_t segments) {
  const size_t n = p.size();
  if (n < 2 || !std::isfinite(tension)) return;
  const double t = std::clamp(tension, 0.0, 1e3) * 0.3;  // control arm per unit of tension
  // Wraps round in both directions, as a closed curve asks for points -1 and n. Adding n handles
  // the negative remainder: with n = 4, -1 becomes 3.
  const auto at = [&](long i) { return p[size_t((i % long(n) + long(n)) % long(n))]; };
  // The control points around point i: before and after it along its tangent.
  const auto arms = [&](long i, bool after) {
    const auto [x, y] = at(i);
    // The ends of an open curve have a single neighbour, so their arm points straight at it.
    if (!closed && (i == 0 || i == long(n) - 1)) {
      const auto [ax, ay] = at(i == 0 ? 1 : long(n) - 2);
      return std::pair{x + t * (ax - x), y + t * (ay - y)};
    }
    const auto [nx, ny] = at(i + 1);
    const auto [px, py] = at(i - 1);
    const double s = after ? t : -t;
    return std::pair{x + s * (nx - px), y + s * (ny - py)};
  };
  const size_t total = closed ? n : n - 1;
  // Clamped so that no sum overflows and no segment passes the end. Five points have 4 segments;
  // offset 1 with 2 segments draws from point 1 to point 3. The tangents there still take account
  // of points outside the drawn part.
  const size_t first = closed ? 0 : std::min(offset, total),
               last = closed ? total : std::min(total, first + std::min(segments, total));
  if (first >= last) return;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, at(long(first)).first, at(long(first)).second);
  for (size_t i = first; i < last; ++i) {
    const auto c1 = arms(long(i), true), c2 = arms(long(i + 1), false);
    const auto end = at(long(i + 1));
    cairo_curve_to(cr, c1.first, c1.second, c2.first, c2.second, end.first, end.second);
  }
  if (closed) cairo_close_path(cr);
}

// Lets Cairo turn curves into lines on a scratch context that is never drawn to. Figures run
// together into one list and close marks are dropped, so the result serves as a single outline
// whose last point joins the first.
PlusPoints FlattenPlusPath(const PlusPath& path) {
  CairoSurface scratch{cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)};
  CairoContext cr{cairo_create(scratch.get())};
  double lo = 0, hi = 0;
  for (const PlusPathPoint& p : path) lo = std::min({lo, p.x, p.y}), hi = std::max({hi, p.x, p.y});
  // The tolerance follows the size of the path, measured to include the origin, as its units may
  // be of any scale: coordinates from 0 to 1000 allow an error of 2. It must be set before the
  // path is flattened.
  cairo_set_tolerance(cr.get(), std::max(1e-3, (hi - lo) / 500));
  AddPlusPath(cr.get(), path);
  PlusPoints points;
  cairo_path_t* flat = cairo_copy_path_flat(cr.get());
  // On failure Cairo returns a path with an error status and no data, so the loop doesn't run and
  // the result is empty. The header's length counts the header itself, which puts the point at i +
  // 1.
  for (int i = 0; flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data; i += flat->data[i].header.length)
    if (flat->data[i].header.type == CAIRO_PATH_MOVE_TO || flat->data[i].header.type == CAIRO_PATH_LINE_TO)
      points.push_back({flat->data[i + 1].point.x, flat->data[i + 1].point.y});
  cairo_path_destroy(flat);
  return points;
}

// Sets the source of `cr` for a brush. Cairo fixes a source to the user space in force when it is
// set, so the world transform must already be in place on `cr`. Brushes that cannot be built
// become transparent.
void SetPlusBrushSource(cairo_t* cr, const PlusBrush& b, const cairo_matrix_t& worldToHatch) {
  using Kind = PlusBrush::Kind;
  CairoPattern pattern{nullptr};
  cairo_matrix_t toPattern = b.transform;  // user (world) to pattern space
  // Cairo's pattern matrix maps user space to pattern space, the opposite of the brush transform,
  // hence the inversion. A transform that has no inverse is ignored.
  if (cairo_matrix_invert(&toPattern) != CAIRO_STATUS_SUCCESS) cairo_matrix_init_identity(&toPattern);
  switch (b.kind) {
    case Kind::Hatch: {
      const std::array<uint8_t, 8> rows = HatchPattern(static_cast<HatchStyle>(b.hatch));
      std::vector<uint32_t> cells(64);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          cells[size_t(y * 8 + x)] = Premultiply((rows[size_t(y)] & (0x80 >> x)) ? b.argb : b.back);
      CairoSurface surface = PixelSurface(cells, 8, 8);
      pattern.reset(cairo_pattern_create_for_surface(surface.get()));
      cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
      // Hatches ignore the brush transform and take the caller's matrix instead.
      toPattern = worldToHatch;
      break;
    }
    case Kind::Texture:
      if (!b.texture || b.texture->width <= 0) return SetColour(cr, 0);
      pattern = TexturePattern(*b.texture, b.wrap);
      break;
    case Kind::Linear: {
      pattern.reset(b.vertical ? cairo_pattern_create_linear(b.x, b.y, b.x, b.y + b.height)
                               : cairo_pattern_create_linear(b.x, b.y, b.x + b.width, b.y));
      for (const auto& [offset, argb] : b.stops) AddStop(pattern.get(), offset, argb);
      // Mode 4 extends the end colours, 0 starts the gradient over, and the flipping modes run it
      // back and forth.
      cairo_pattern_set_extend(pattern.get(), b.wrap == 4   ? CAIRO_EXTEND_PAD
                                              : b.wrap == 0 ? CAIRO_EXTEND_REPEAT
                                                            : CAIRO_EXTEND_REFLECT);
      break;
    }
    case Kind::PathGradient: {
      // Mesh patches cost their size on the device, clipped or not: a
      // boundary reaching absurdly far out is drawn in its centre colour.
      constexpr double kFarthest = 1 << 16;
      // The points are copied, so transforming them to device space leaves the brush's boundary
      // unchanged.
      for (auto [x, y] : b.boundary) {
        cairo_matrix_transform_point(&b.transform, &x, &y);
        cairo_user_to_device(cr, &x, &y);
        // Written as a negated "less than" so that NaN coordinates, for which every comparison is
        // false, also end up here.
        if (!(std::fabs(x) < kFarthest && std::fabs(y) < kFarthest)) return SetColour(cr, b.argb);
      }
      pattern = PathGradientPattern(b);
      break;
    }
    default:
      return SetColour(cr, b.argb);
  }
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) return SetColour(cr, 0);
  cairo_pattern_set_matrix(pattern.get(), &toPattern);
  // The context takes its own reference to the pattern, so the local handle may release its one on
  // return.
  cairo_set_source(cr, pattern.get());
}

}  // namespace vellumark::metafile
