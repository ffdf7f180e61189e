// Fonts on fontconfig and text on Pango over Cairo.
#include "platform/drawing/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <optional>
#include <unordered_set>

#include "platform/drawing/cairo_handles.h"
#include "platform/drawing/symbol_font.h"

namespace vellumark {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, Deleter<FcPattern, FcPatternDestroy>>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, Deleter<FcFontSet, FcFontSetDestroy>>;
using FcObjectSetPtr = std::unique_ptr<FcObjectSet, Deleter<FcObjectSet, FcObjectSetDestroy>>;
using CairoPathPtr = std::unique_ptr<cairo_path_t, Deleter<cairo_path_t, cairo_path_destroy>>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, Deleter<cairo_font_options_t, cairo_font_options_destroy>>;
using FontDescriptionPtr =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;
struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

FcPatternPtr FamilyPattern(const std::string& name) {
  FcPatternPtr pattern(FcPatternCreate());
  if (pattern) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  return pattern;
}

// Fonts whose family list holds `name`; the configuration compares
// family names ignoring case and blanks.
bool IsInstalledFamily(const std::string& name) {
  FcPatternPtr pattern = FamilyPattern(name);
  FcObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return false;
  FcFontSetPtr fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  return fonts && fonts->nfont > 0;
}

// The installed family the configuration substitutes for `name` when it
// does so as a metric-compatible alias: the matched family sits in the
// substituted family list with a binding that is not weak. Weak entries
// are the generic fallbacks every unknown name receives.
std::string MetricCompatibleFamily(const std::string& name) {
  FcPatternPtr pattern = FamilyPattern(name);
  if (!pattern || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return "";
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* matched = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch) return "";
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString || FcStrCmpIgnoreCase(value.u.s, matched) != 0) continue;
    return binding == FcValueBindingWeak ? "" : reinterpret_cast<const char*>(matched);
  }
  return "";
}

// Text that Pango accepts: invalid UTF-8 sequences become U+FFFD.
std::string ValidUtf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(fixed);
  g_free(fixed);
  return result;
}

// Symbol-encoded text (UTF-8) mapped for the font that draws it.
std::string SymbolFontUtf8(const std::string& text, SymbolFontKind font) {
  gunichar2* wide = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  if (!wide) return text;
  std::u16string units(reinterpret_cast<const char16_t*>(wide));
  g_free(wide);
  const std::u16string mapped = SymbolFontText(units, font);
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(mapped.data()), static_cast<glong>(mapped.size()),
                                nullptr, nullptr, nullptr);
  if (!utf8) return text;
  std::string result(utf8);
  g_free(utf8);
  return result;
}

// A layout of `text` in `font` on `cr`, with fixed font options so that the
// result does not depend on the desktop's settings: greyscale edges, no
// hinting, unhinted metrics.
LayoutPtr MakeLayout(cairo_t* cr, const std::string& text, const Font& font) {
  LayoutPtr layout(pango_cairo_create_layout(cr));
  FontOptionsPtr options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
  pango_layout_context_changed(layout.get());

  FontDescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), font.family.InstalledName().c_str());
  pango_font_description_set_absolute_size(description.get(), font.emSizePixels * PANGO_SCALE);
  pango_font_description_set_weight(description.get(),
                                    (font.style & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description.get(),
                                   (font.style & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), description.get());
  std::string valid = ValidUtf8(text);
  if (font.family.SymbolEncoding())
    valid = SymbolFontUtf8(valid, SymbolFontKindOf(pango_layout_get_context(layout.get()), description.get()));
  pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
  return layout;
}

bool UsableSize(const Font& font) { return font.emSizePixels > 0 && font.emSizePixels < 1e6f; }

}  // namespace

std::vector<std::string> InstalledFontFamilies() {
  std::vector<std::string> families;
  FcPatternPtr all(FcPatternCreate());
  FcObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!all || !objects) return families;
  FcFontSetPtr fonts(FcFontList(nullptr, all.get(), objects.get()));
  if (!fonts) return families;
  std::unordered_set<std::string> seen;
  for (int f = 0; f < fonts->nfont; ++f) {
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(fonts->fonts[f], FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      std::string name(reinterpret_cast<const char*>(family));
      if (seen.insert(name).second) families.push_back(std::move(name));
    }
  }
  return families;
}

std::unique_ptr<FontFamily> FontFamily::FromName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
  const bool symbols = IsSymbolFamily(name);
  if (IsInstalledFamily(name)) return std::unique_ptr<FontFamily>(new FontFamily(name, symbols));
  std::string alias = MetricCompatibleFamily(name);
  if (alias.empty()) return nullptr;
  return std::unique_ptr<FontFamily>(new FontFamily(std::move(alias), symbols));
}

Status DrawString(Graphics& graphics, const std::string& text, const Font& font, PointF origin, ARGB color) {
  if (!UsableSize(font)) return InvalidParameter;
  cairo_t* cr = static_cast<cairo_t*>(graphics.NativeContext());
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return GenericError;
  cairo_save(cr);
  const std::array<float, 6> t = graphics.GetTransform();
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, t[0], t[1], t[2], t[3], t[4], t[5]);
  cairo_set_matrix(cr, &matrix);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        (color >> 24) / 255.0);
  LayoutPtr layout = MakeLayout(cr, text, font);
  cairo_new_path(cr);
  cairo_move_to(cr, origin.X, origin.Y);
  pango_cairo_show_layout(cr, layout.get());
  cairo_new_path(cr);
  cairo_restore(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? Ok : GenericError;
}

Status AddPathString(GraphicsPath& path, const std::string& text, const Font& font, PointF origin) {
  if (!UsableSize(font)) return InvalidParameter;
  // Outlines are taken in user space of a scratch context with the identity
  // transform, so they come out in the caller's world coordinates. The
  // scratch surface is unbounded: Pango leaves out glyphs that fall outside
  // the target's extents.
  CairoSurface surface(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr));
  CairoContext cr(cairo_create(surface.get()));
  LayoutPtr layout = MakeLayout(cr.get(), text, font);
  cairo_move_to(cr.get(), origin.X, origin.Y);
  pango_cairo_layout_path(cr.get(), layout.get());
  CairoPathPtr outline(cairo_copy_path(cr.get()));
  if (!outline || outline->status != CAIRO_STATUS_SUCCESS) return OutOfMemory;
  using Kind = GraphicsPath::SegmentKind;
  auto point = [](const cairo_path_data_t& d) { return PointF{float(d.point.x), float(d.point.y)}; };
  // A move is kept only when a figure follows it: the path starts with the
  // move to the layout point, and Cairo adds one after every close.
  std::optional<PointF> pendingMove;
  auto add = [&](GraphicsPath::Segment segment) {
    if (pendingMove) path.AddSegment({Kind::MoveTo, {*pendingMove}});
    pendingMove.reset();
    path.AddSegment(segment);
  };
  for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
    const cairo_path_data_t* d = &outline->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        pendingMove = point(d[1]);
        break;
      case CAIRO_PATH_LINE_TO:
        add({Kind::LineTo, {point(d[1])}});
        break;
      case CAIRO_PATH_CURVE_TO:
        add({Kind::CurveTo, {point(d[1]), point(d[2]), point(d[3])}});
        break;
      case CAIRO_PATH_CLOSE_PATH:
        add({Kind::Close, {}});
        break;
    }
  }
  return Ok;
}

}  // namespace vellumark
