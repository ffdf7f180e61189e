// EMF+ text drawn with Pango on Cairo: font and string-format objects, the
// layout rectangle of DrawString (alignment, wrapping, margins, tabs, hotkey
// prefixes, clipping) and the glyph positions of DrawDriverString.
#include "platform/metafile/emf_plus_text.h"

#include <algorithm>
#include <cmath>

#include "platform/drawing/symbol_font.h"
#include "platform/metafile/drawing_work.h"
#include "platform/metafile/pango_text.h"
#include "platform/metafile/text_encoding.h"

namespace vellumark::metafile {

namespace {

// Sizes beyond 4096 pixels are absurd and make font engines fail.
constexpr double kLargestEm = 4096;

// Only these bits of format.flags change the drawing; ReadPlusStringFormat stores the whole word,
// so other bits arrive here and are ignored.
enum StringFormatFlag : uint32_t {
  kRightToLeft = 0x1,
  kNoWrap = 0x1000,
  kNoClip = 0x4000,
};

// Takes the scale out of cr's matrix, so text is laid out in about output
// pixels along its own axes (font engines take sizes best in device units);
// answers that scale, or 0 for a degenerate matrix.
double UseTextAxes(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The root of the determinant is the geometric mean of the two axis scales: a stretch of 2 by 8
  // gives 4 and leaves 0.5 by 2 in the matrix, so rotation, shear and uneven stretch still apply
  // to the text.
  const double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
  if (!std::isfinite(scale) || scale < 1e-9) return 0;
  // From here on the caller must multiply every world length by the returned scale, and needs its
  // own cairo_save and cairo_restore around the call.
  cairo_scale(cr, 1 / scale, 1 / scale);
  return scale;
}

// The caller owns the result. The absolute size is in device units rather than points, so no
// screen resolution enters into it.
PangoFontDescription* Describe(const PlusFont& font, double em) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family.empty() ? "Sans" : font.family.c_str());
  pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d, em * PANGO_SCALE);
  return d;
}

// "&x" shows as "x" and "&&" as "&" (the hotkey marks of menu texts).
std::u16string WithoutHotkeyPrefixes(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping the mark and copying what follows unseen keeps the second half of "&&" from
    // counting as a new mark: "&&x" gives "&x". A lone "&" at the end stays.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

// Charges the box (x, y, w, h) in cr's user space; false when it must not
// be drawn.
bool Paid(cairo_t* cr, DrawingWork* work, double x, double y, double w, double h) {
  if (!work) return true;
  // The path is cleared before and after so that only this box is charged and it never joins later
  // drawing. That also drops the current point, so callers must call cairo_move_to after this.
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  const bool paid = work->ChargeFill(cr);
  cairo_new_path(cr);
  return paid;
}

// A layout on cr in the font at `em` pixels, with the text prepared for it.
struct FontLayout {
  LayoutOwner layout;
  // Kept beside the layout, which has its own copy, because SetText and DrawPlusDriverString need
  // the description itself.
  FontDescriptionOwner description;
  FontLayout(cairo_t* cr, const PlusFont& font, double em)
      : layout{NewTextLayout(cr)}, description{Describe(font, em)} {
    pango_layout_set_font_description(layout.p, description.p);
  }
  // Replaces the whole text, so one FontLayout can serve many strings in turn. Symbol mapping
  // works on UTF-16 and has to come before the conversion to UTF-8.
  void SetText(std::u16string text, const PlusFont& font, bool keepBreaks) {
    if (IsSymbolFamily(font.family))
      text = SymbolFontText(text, SymbolFontKindOf(pango_layout_get_context(layout.p), description.p));
    std::vector<size_t> unitOfByte;
    const std::string utf8 = ToUtf8(text, unitOfByte, keepBreaks);
    pango_layout_set_text(layout.p, utf8.c_str(), static_cast<int>(utf8.size()));
    BlankUnknownGlyphs(layout.p);
  }
};

}  // namespace

bool ReadPlusFont(RecordReader& r, PlusFont& font) {
  r.U32();  // version
  font.emSize = r.F32();
  font.unit = r.U32();
  const uint32_t style = r.U32();
  r.U32();  // reserved
  const uint32_t length = r.U32();
  // The length counts 16-bit units. Halving the remainder instead of doubling the length avoids
  // wrap-around: 0x80000001 doubled would be 2 in 32 bits and pass.
  if (!r.Ok() || length > r.Remaining() / 2) return false;
  std::u16string family;
  for (uint32_t i = 0; i < length; ++i) family.push_back(r.U16());
  while (!family.empty() && family.back() == 0) family.pop_back();
  font.family = Utf16ToUtf8(family);
  // One bit per style, so 5 means bold and underlined.
  font.bold = style & 1, font.italic = style & 2, font.underline = style & 4, font.strikeout = style & 8;
  font.valid = r.Ok() && std::isfinite(font.emSize) && font.emSize > 0;
  return font.valid;
}

// Expects a fresh format, since tab stops are appended to those already there. After a false
// return some fields may have been filled in.
bool ReadPlusStringFormat(RecordReader& r, PlusStringFormat& format) {
  r.U32();  // version
  format.flags = r.U32();
  r.U32();  // language
  format.align = r.U32();
  format.lineAlign = r.U32();
  r.U32(), r.U32();  // digit substitution and its language
  format.firstTabOffset = r.F32();
  format.hotkeyPrefix = r.U32();
  format.leadingMargin = r.F32();
  format.trailingMargin = r.F32();
  r.F32();  // tracking: Pango's own spacing is kept
  r.U32();  // trimming
  const int32_t tabStops = r.I32();
  r.I32();  // character ranges (for measuring only)
  // The sign is tested before the cast, which would turn -1 into a huge count. Each stop takes
  // four bytes, so 12 remaining bytes allow at most 3.
  if (!r.Ok() || tabStops < 0 || uint32_t(tabStops) > r.Remaining() / 4) return false;
  for (int32_t i = 0; i < tabStops; ++i) format.tabStops.push_back(r.F32());
  const auto finite = [](double v) { return std::isfinite(v); };
  // DrawPlusString relies on these checks: 2 - align would wrap for values above 2, and std::clamp
  // lets a NaN through to a cast to int.
  return r.Ok() && format.align <= 2 && format.lineAlign <= 2 && finite(format.firstTabOffset) &&
         finite(format.leadingMargin) && finite(format.trailingMargin) &&
         std::all_of(format.tabStops.begin(), format.tabStops.end(), finite);
}

// The rectangle is x, y, width, height in the same units as emWorld. A width of zero or less means
// no box: the text is not wrapped and is aligned about the point x.
void DrawPlusString(cairo_t* cr, const PlusFont& font, double emWorld, const PlusStringFormat& format,
                    const std::u16string& text, const double (&rect)[4], DrawingWork* work) {
  if (text.empty() || !std::isfinite(emWorld) || emWorld <= 0) return;
  cairo_save(cr);
  const double scale = UseTextAxes(cr);
  const double x = rect[0] * scale, y = rect[1] * scale;
  const double w = std::max(0.0, rect[2] * scale), h = std::max(0.0, rect[3] * scale);
  // One sum tests all four values, since an infinity or NaN in a term makes it non-finite. A NaN
  // width or height has already become 0 in std::max.
  if (scale == 0 || !std::isfinite(x + y + w + h)) return cairo_restore(cr);
  const double em = std::clamp(emWorld * scale, 0.01, kLargestEm);
  FontLayout laid{cr, font, em};
  PangoLayout* layout = laid.layout.p;
  AttrListOwner attrs{pango_attr_list_new()};
  if (font.underline) pango_attr_list_insert(attrs.p, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.strikeout) pango_attr_list_insert(attrs.p, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout, attrs.p);

  // Near, centre, far; right-to-left text swaps near and far.
  uint32_t align = format.align;
  if ((format.flags & kRightToLeft) && align != 1) align = 2 - align;
  pango_layout_set_alignment(layout, align == 1   ? PANGO_ALIGN_CENTER
                                     : align == 2 ? PANGO_ALIGN_RIGHT
                                                  : PANGO_ALIGN_LEFT);
  // Margins are fractions of the em: 0.5 at an em of 24 pixels gives 12.
  const double lead = std::clamp(format.leadingMargin, 0.0, 10.0) * em;
  const double trail = std::clamp(format.trailingMargin, 0.0, 10.0) * em;
  const bool wrap = w > 0 && !(format.flags & kNoWrap);
  if (wrap) {
    // The floor of 1 keeps margins wider than the box from giving a negative width. The cap keeps
    // the product within an int: 1e6 times 1024 is about half its range.
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, std::min(w - lead - trail, 1e6)) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (!format.tabStops.empty()) {
    const size_t count = std::min<size_t>(format.tabStops.size(), 256);
    PangoTabArray* tabs = pango_tab_array_new(static_cast<int>(count), FALSE);
    double at = format.firstTabOffset * scale;
    for (size_t i = 0; i < count; ++i) {
      // Stops are stored as distances, while Pango wants positions from the line start: a first
      // offset of 10 with stops 20 and 30 gives 30 and 60 at scale 1.
      at += format.tabStops[i] * scale;
      pango_tab_array_set_tab(tabs, static_cast<int>(i), PANGO_TAB_LEFT,
                              static_cast<int>(std::clamp(at, 0.0, 1e6) * PANGO_SCALE));
    }
    pango_layout_set_tabs(layout, tabs);
    pango_tab_array_free(tabs);
  }
  // Any nonzero hotkeyPrefix removes the marks; no letter gets underlined for them.
  laid.SetText(format.hotkeyPrefix ? WithoutHotkeyPrefixes(text) : text, font, true);

  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const double width = logical.width / double(PANGO_SCALE), height = logical.height / double(PANGO_SCALE);
  // With a width Pango aligns the lines inside it; without one the block is
  // placed by the alignment around the rectangle.
  double left = x + lead;
  // With x 100, w 200 and a text width of 50, the centre case starts at 175. With w 0 the text is
  // centred on x.
  if (!wrap && align == 1) left = x + w / 2 - width / 2;
  if (!wrap && align == 2) left = (w > 0 ? x + w - trail : x) - width;
  // Text taller than the box sticks out evenly when centred: y 10, h 100 and height 140 put the
  // top at -10.
  const double top = format.lineAlign == 1 ? y + (h - height) / 2 : format.lineAlign == 2 ? y + h - height : y;
  // A box without area must not clip, or nothing would show.
  if (w > 0 && h > 0 && !(format.flags & kNoClip)) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
  }
  if (Paid(cr, work, left, top, std::max(width, w), height)) {
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_restore(cr);
}

// Codes are characters when cmapLookup is set, otherwise glyph indexes of the named font. Both
// branches share the pen, which holds the baseline origin of the next glyph in scaled units.
void DrawPlusDriverString(cairo_t* cr, const PlusFont& font, double emWorld, const DriverGlyphs& glyphs,
                          DrawingWork* work) {
  const size_t count = glyphs.codes.size();
  // With realizedAdvance the first position is enough, as widths move the pen on; without it each
  // code needs its own.
  if (count == 0 || glyphs.positions.empty() || (!glyphs.realizedAdvance && glyphs.positions.size() < count) ||
      !std::isfinite(emWorld) || emWorld <= 0)
    return;
  cairo_save(cr);
  const double scale = UseTextAxes(cr);
  if (scale == 0) return cairo_restore(cr);
  const double em = std::clamp(emWorld * scale, 0.01, kLargestEm);
  FontLayout text{cr, font, em};
  double penX = glyphs.positions[0].first * scale, penY = glyphs.positions[0].second * scale;
  const auto placeAt = [&](size_t i) {
    if (!glyphs.realizedAdvance && i < glyphs.positions.size())
      penX = glyphs.positions[i].first * scale, penY = glyphs.positions[i].second * scale;
  };

  if (glyphs.cmapLookup) {
    // One character at a time, each at its own origin on the baseline (a
    // surrogate pair takes the position of its first half).
    for (size_t i = 0; i < count; ++i) {
      placeAt(i);
      const bool pair = glyphs.codes[i] >= 0xD800 && glyphs.codes[i] <= 0xDBFF && i + 1 < count &&
                        glyphs.codes[i + 1] >= 0xDC00 && glyphs.codes[i + 1] <= 0xDFFF;
      text.SetText(std::u16string(glyphs.codes.begin() + long(i), glyphs.codes.begin() + long(i + (pair ? 2 : 1))),
                   font, false);
      if (pair) ++i;
      // Cairo places a layout by its top left corner, while positions lie on the baseline: penY 50
      // with a baseline of 12 puts the top at 38.
      const double baseline = pango_layout_get_baseline(text.layout.p) / double(PANGO_SCALE);
      PangoRectangle logical;
      pango_layout_get_extents(text.layout.p, nullptr, &logical);
      const double width = logical.width / double(PANGO_SCALE), height = logical.height / double(PANGO_SCALE);
      // A bad position skips just this character, as a later one may be finite; a refused charge
      // ends the whole run.
      if (!std::isfinite(penX + penY)) continue;
      if (!Paid(cr, work, penX, penY - baseline, width, height)) break;
      cairo_move_to(cr, penX, penY - baseline);
      pango_cairo_show_layout(cr, text.layout.p);
      // Counts only with realizedAdvance; otherwise placeAt overwrites the pen for the next code.
      penX += width;
    }
    return cairo_restore(cr);
  }

  PangoFont* loaded = pango_context_load_font(pango_layout_get_context(text.layout.p), text.description.p);
  if (!loaded) return cairo_restore(cr);
  FontDescriptionOwner actual{pango_font_describe(loaded)};
  const char* family = pango_font_description_get_family(actual.p);
  // Pango may load a substitute, in which the same indexes would show other glyphs, so nothing is
  // drawn unless the family matches, ignoring ASCII case.
  if (family && g_ascii_strcasecmp(family, font.family.c_str()) == 0) {
    PangoGlyphString* one = pango_glyph_string_new();
    pango_glyph_string_set_size(one, 1);
    for (size_t i = 0; i < count; ++i) {
      placeAt(i);
      PangoRectangle logical;
      pango_font_get_glyph_extents(loaded, glyphs.codes[i], nullptr, &logical);
      one->glyphs[0].glyph = glyphs.codes[i];
      one->glyphs[0].geometry = {logical.width, 0, 0};
      one->glyphs[0].attr.is_cluster_start = 1;
      one->log_clusters[0] = 0;
      if (!std::isfinite(penX + penY)) continue;
      // Logical y is negative above the baseline, so the sum is the top of the box.
      if (!Paid(cr, work, penX + logical.x / double(PANGO_SCALE), penY + logical.y / double(PANGO_SCALE),
                logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)))
        break;
      // A glyph string is drawn from its baseline origin, so no baseline is subtracted as it is
      // for layouts.
      cairo_move_to(cr, penX, penY);
      pango_cairo_show_glyph_string(cr, loaded, one);
      penX += logical.width / double(PANGO_SCALE);
    }
    pango_glyph_string_free(one);
  }
  g_object_unref(loaded);
  cairo_restore(cr);
}

}  // namespace vellumark::metafile
