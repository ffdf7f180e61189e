// Text of metafile records drawn with Pango on Cairo: LOGFONT to a Pango font,
// GDI text alignment, per-character advances, escapement and background.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/drawing/symbol_font.h"
#include "platform/metafile/gdi_canvas.h"
#include "platform/metafile/pango_text.h"
#include "platform/metafile/text_encoding.h"

namespace vellumark::metafile {

// UTF-16 to UTF-8; `unitOfByte[b]` tells which UTF-16 unit byte b came from.
// Unpaired surrogates become U+FFFD; control characters become spaces, but
// with `keepBreaks` line breaks and tabs stay.
std::string ToUtf8(const std::u16string& text, std::vector<size_t>& unitOfByte, bool keepBreaks) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    const size_t unit = i;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    } else if (c < 0x20 && !(keepBreaks && (c == '\n' || c == '\r' || c == '\t'))) {
      c = ' ';
    }
    char buf[4];
    size_t n;
    if (c < 0x80)
      buf[0] = char(c), n = 1;
    else if (c < 0x800)
      buf[0] = char(0xC0 | c >> 6), buf[1] = char(0x80 | (c & 0x3F)), n = 2;
    else if (c < 0x10000)
      buf[0] = char(0xE0 | c >> 12), buf[1] = char(0x80 | ((c >> 6) & 0x3F)), buf[2] = char(0x80 | (c & 0x3F)), n = 3;
    else
      buf[0] = char(0xF0 | c >> 18), buf[1] = char(0x80 | ((c >> 12) & 0x3F)), buf[2] = char(0x80 | ((c >> 6) & 0x3F)),
      buf[3] = char(0x80 | (c & 0x3F)), n = 4;
    out.append(buf, n);
    unitOfByte.insert(unitOfByte.end(), n, unit);
  }
  unitOfByte.push_back(text.size());
  return out;
}

// Characters no installed font covers are left blank (Pango would draw hex
// boxes, which do not scale with the text).
void BlankUnknownGlyphs(PangoLayout* layout) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i)
      if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) run->glyphs->glyphs[i].glyph = PANGO_GLYPH_EMPTY;
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

// One context per thread (on the thread's own default font map), made once
// with the options: a context per layout cost a context, a font options
// object and their set-up for every text record. Each layout takes the
// matrix and target of its `cr` afresh, as a context made for it would.
PangoLayout* NewTextLayout(cairo_t* cr) {
  struct ContextOwner {
    PangoContext* p;
    ~ContextOwner() { g_object_unref(p); }
  };
  thread_local const ContextOwner context{[] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    return c;
  }()};
  pango_cairo_update_context(cr, context.p);
  return pango_layout_new(context.p);
}

namespace {

constexpr double kPi = 3.14159265358979323846;

PangoFontDescription* Describe(const FontSpec& font, double emSize) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.face.empty() ? "Arial" : font.face.c_str());
  pango_font_description_set_weight(
      d, static_cast<PangoWeight>(font.weight > 0 ? std::clamp(font.weight, 100, 1000) : 400));
  pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d, emSize * PANGO_SCALE);
  return d;
}

// Gives each glyph cluster the advance the record asks for.
void ApplyAdvances(PangoLayout* layout, const std::vector<size_t>& unitOfByte, const std::vector<double>& dx) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    PangoGlyphString* glyphs = run->glyphs;
    const int base = run->item->offset;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const int start = base + glyphs->log_clusters[i];
      if (i > 0 && glyphs->log_clusters[i] == glyphs->log_clusters[i - 1]) {
        glyphs->glyphs[i].geometry.width = 0;
        continue;
      }
      int end = base + run->item->length;
      for (int j = i + 1; j < glyphs->num_glyphs; ++j)
        if (glyphs->log_clusters[j] != glyphs->log_clusters[i]) {
          end = std::max(start, base + glyphs->log_clusters[j]);
          break;
        }
      if (size_t(end) >= unitOfByte.size()) end = int(unitOfByte.size() - 1);
      double width = 0;
      for (size_t u = unitOfByte[size_t(start)]; u < unitOfByte[size_t(end)] && u < dx.size(); ++u) width += dx[u];
      glyphs->glyphs[i].geometry.width = static_cast<int>(std::lround(width * PANGO_SCALE));
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
}

bool IsSymbolFace(const FontSpec& font) { return font.charset == 2 || IsSymbolFamily(font.face); }

struct FontMeasures {
  double ascent, descent, charWidth;
};

// Pango measures a font by shaping a sample text on every call: records
// repeat a few fonts, so each thread keeps what it measured (by description
// and the context's axes, which pick the font instance; the font map and
// options are the same for every layout of NewTextLayout). Bounded, since a
// hostile file may ask for endless sizes. Looked up by Pango's own hash and
// equality of descriptions: no name is formatted for a font already measured.
struct MeasuredFont {
  guint hash;
  PangoMatrix axes;
  FontDescriptionOwner description;
  FontMeasures measures;
};

FontMeasures MeasureFont(PangoContext* context, const PangoFontDescription* description) {
  thread_local std::vector<std::unique_ptr<MeasuredFont>> measured;
  const PangoMatrix* m = pango_context_get_matrix(context);
  PangoMatrix axes = PANGO_MATRIX_INIT;
  if (m) axes.xx = m->xx, axes.xy = m->xy, axes.yx = m->yx, axes.yy = m->yy;
  const guint hash = pango_font_description_hash(description);
  for (const auto& f : measured)
    if (f->hash == hash && f->axes.xx == axes.xx && f->axes.xy == axes.xy && f->axes.yx == axes.yx &&
        f->axes.yy == axes.yy && pango_font_description_equal(f->description.p, description))
      return f->measures;
  PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
  const FontMeasures measures{pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE),
                              pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE),
                              pango_font_metrics_get_approximate_char_width(metrics) / double(PANGO_SCALE)};
  pango_font_metrics_unref(metrics);
  if (measured.size() >= 256) measured.clear();
  // Made in place: the owner of the description must not be copied.
  measured.emplace_back(new MeasuredFont{hash, axes, {pango_font_description_copy(description)}, measures});
  return measures;
}

}  // namespace

void DrawGdiText(cairo_t* cr, const DcState& state, const cairo_matrix_t& logicalToOutput, const TextCall& call,
                 bool asPath, Pt& advance, DrawingWork* work) {
  const FontSpec& font = state.font;

  // The text's own axes: logical units, kept upright on the device.
  cairo_matrix_t linear = logicalToOutput;
  linear.x0 = linear.y0 = 0;
  if (linear.xx * linear.yy - linear.xy * linear.yx < 0) {
    linear.xy = -linear.xy, linear.yy = -linear.yy;
  }
  cairo_matrix_t rotation;
  cairo_matrix_init_rotate(&rotation, -double(font.escapement) / 10.0 * kPi / 180.0);
  cairo_matrix_t textMatrix;
  cairo_matrix_multiply(&textMatrix, &rotation, &linear);
  double ox = call.reference.x, oy = call.reference.y;
  cairo_matrix_transform_point(&logicalToOutput, &ox, &oy);
  textMatrix.x0 = ox, textMatrix.y0 = oy;
  if (!std::isfinite(textMatrix.xx + textMatrix.yy + textMatrix.xy + textMatrix.yx + ox + oy)) return;
  cairo_matrix_t check = textMatrix;
  if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return;

  // Text is set in output pixels along the text's axes: font engines take
  // sizes best in device units, not as huge or tiny logical sizes under a
  // scaling matrix.
  const double scale = std::sqrt(std::fabs(textMatrix.xx * textMatrix.yy - textMatrix.xy * textMatrix.yx));
  cairo_matrix_t axes = textMatrix;
  axes.xx /= scale, axes.yx /= scale, axes.xy /= scale, axes.yy /= scale;

  cairo_save(cr);
  cairo_set_matrix(cr, &axes);
  LayoutOwner layout{NewTextLayout(cr)};

  // A positive height is the cell height (ascent + descent); a negative one
  // the character height (em). Sizes beyond 4096 pixels are absurd and make
  // font engines fail.
  constexpr double kLargest = 4096;
  double em = font.height == 0 ? 12.0 : std::fabs(double(font.height));
  em = std::clamp(em * scale, 0.01, kLargest);
  FontDescriptionOwner description{Describe(font, em)};
  const auto [ascent, descent, charWidth] = MeasureFont(pango_layout_get_context(layout.p), description.p);
  const double measuredEm = em;
  if (font.height > 0 && ascent + descent > 0) {
    em = std::clamp(em * em / (ascent + descent), 0.01, kLargest);
    pango_font_description_set_absolute_size(description.p, em * PANGO_SCALE);
  }
  pango_layout_set_font_description(layout.p, description.p);
  std::vector<size_t> unitOfByte;
  const std::string utf8 =
      ToUtf8(IsSymbolFace(font)
                 ? SymbolFontText(call.text, SymbolFontKindOf(pango_layout_get_context(layout.p), description.p))
                 : call.text,
             unitOfByte, false);
  AttrListOwner attrs{pango_attr_list_new()};
  if (font.underline) pango_attr_list_insert(attrs.p, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.strikeout) pango_attr_list_insert(attrs.p, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout.p, attrs.p);
  pango_layout_set_text(layout.p, utf8.c_str(), static_cast<int>(utf8.size()));
  pango_layout_set_single_paragraph_mode(layout.p, TRUE);

  // A requested average width stretches the glyphs horizontally.
  if (font.width > 0 && charWidth > 0) {
    const double stretch = std::clamp(font.width * scale / (charWidth * em / measuredEm), 0.05, 20.0);
    cairo_scale(cr, stretch, 1);
    pango_cairo_update_layout(cr, layout.p);
  }
  BlankUnknownGlyphs(layout.p);
  std::vector<double> dx = call.dx;
  for (double& d : dx) d *= scale;
  if (!dx.empty()) ApplyAdvances(layout.p, unitOfByte, dx);

  PangoRectangle logical;
  pango_layout_get_extents(layout.p, nullptr, &logical);
  double width = logical.width / double(PANGO_SCALE);
  if (!dx.empty()) {
    width = 0;
    for (double d : dx) width += d;
  }
  const double height = logical.height / double(PANGO_SCALE);
  const double baseline = pango_layout_get_baseline(layout.p) / double(PANGO_SCALE);

  double x = 0, y = 0;
  switch (state.textAlign & 6) {
    case 2:
      x = -width;
      break;  // TA_RIGHT
    case 6:
      x = -width / 2;
      break;  // TA_CENTER
    default:
      break;
  }
  switch (state.textAlign & 24) {
    case 8:
      y = -height;
      break;  // TA_BOTTOM
    case 24:
      y = -baseline;
      break;  // TA_BASELINE
    default:
      break;
  }
  if (asPath) {
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout.p);
  } else {
    cairo_rectangle(cr, x, y, width, height);  // what the glyphs and their background cover
    const bool paid = !work || work->ChargeFill(cr);
    cairo_new_path(cr);
    if (!paid) {
      cairo_restore(cr);
      return;
    }
    if (state.bkMode == 2 && !(call.options & 0x2)) {  // OPAQUE background, no ETO_OPAQUE box
      cairo_set_source_rgb(cr, RedOf(state.bkColor), GreenOf(state.bkColor), BlueOf(state.bkColor));
      cairo_rectangle(cr, x, y, width, height);
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, RedOf(state.textColor), GreenOf(state.textColor), BlueOf(state.textColor));
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.p);
  }
  cairo_restore(cr);
  advance = {width / scale, 0};
}

}  // namespace vellumark::metafile
