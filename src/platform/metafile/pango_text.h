// Pango pieces shared by the GDI and EMF+ text of metafiles: owners of
// Pango objects, UTF-16 text for layouts, and symbol-font detection.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <vector>

namespace vellumark::metafile {

struct LayoutOwner {
  PangoLayout* p;
  ~LayoutOwner() { g_object_unref(p); }
};
struct FontDescriptionOwner {
  PangoFontDescription* p;
  ~FontDescriptionOwner() { pango_font_description_free(p); }
};
struct AttrListOwner {
  PangoAttrList* p;
  ~AttrListOwner() { pango_attr_list_unref(p); }
};

// UTF-16 to UTF-8; `unitOfByte[b]` tells which UTF-16 unit byte b came
// from (one entry more, for the end). Unpaired surrogates become U+FFFD;
// control characters become spaces, except line breaks and tabs with
// `keepBreaks`.
std::string ToUtf8(const std::u16string& text, std::vector<size_t>& unitOfByte, bool keepBreaks);
// Characters no installed font covers are left blank (Pango would draw hex
// boxes, which do not scale with the text).
void BlankUnknownGlyphs(PangoLayout* layout);
// Whether the font Pango picks for `description` has a symbol-encoded
// character map (platform 3, encoding 0), as symbol fonts do.
bool IsSymbolEncoded(PangoContext* context, const PangoFontDescription* description);
// Whether a face name names a symbol font ("Symbol", "MT Symbol", ...).
bool IsSymbolFamily(const std::string& family);
// A layout on `cr` without hinting of metrics or outlines, so text scales
// smoothly with the picture.
PangoLayout* NewTextLayout(cairo_t* cr);

}  // namespace vellumark::metafile
