// Pango pieces shared by the GDI and EMF+ text of metafiles: owners of
// Pango objects and UTF-16 text for layouts.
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
// A layout on `cr` without hinting of metrics or outlines, so text scales
// smoothly with the picture.
PangoLayout* NewTextLayout(cairo_t* cr);

}  // namespace vellumark::metafile
