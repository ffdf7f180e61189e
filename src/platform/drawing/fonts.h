// Font families, fonts and string drawing of the imaging layer: families
// come from the system's font configuration, strings are laid out and drawn
// on a Graphics or turned into glyph outlines. No library type shows here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/drawing/graphics.h"

namespace vellumark {

// Style bits of a font; bold and italic together are 3.
enum FontStyle : int { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleBoldItalic = 3 };

// Names of the installed font families, each once, in the order the font
// configuration lists the installed fonts. Generic aliases ("Sans",
// "Monospace") are not installed families and do not appear.
std::vector<std::string> InstalledFontFamilies();

// A family that can be drawn with. A name resolves when an installed family
// has it (compared as the font configuration compares names: without regard
// to case) or when the configuration maps it to a metric-compatible
// installed family ("Arial" to "Liberation Sans"). Fallbacks to unrelated
// fonts do not count: such names resolve to nothing.
class FontFamily {
 public:
  // Null (status FontFamilyNotFound) when `name` resolves to no family.
  static std::unique_ptr<FontFamily> FromName(const std::string& name);
  // The installed family that draws the text.
  const std::string& InstalledName() const { return installed_; }
  // Whether the name asked for a symbol font ("Symbol"): its text is in the
  // symbol encoding, drawn as that font draws it whichever font stands in.
  bool SymbolEncoding() const { return symbols_; }

 private:
  FontFamily(std::string installed, bool symbols) : installed_(std::move(installed)), symbols_(symbols) {}
  std::string installed_;
  bool symbols_;
};

// A family at an em size in pixels with a style.
struct Font {
  const FontFamily& family;
  float emSizePixels;
  FontStyle style;
};

// Draws `text` (UTF-8; invalid bytes are replaced) in `color` so that the
// top-left corner of its layout box lies at `origin` in the world
// coordinates of `graphics`. The box has no size: nothing wraps or clips.
// Lines break at line feeds.
Status DrawString(Graphics& graphics, const std::string& text, const Font& font, PointF origin, ARGB color);

// Appends the glyph outlines of `text`, laid out like DrawString from
// `origin`, as closed figures of `path`.
Status AddPathString(GraphicsPath& path, const std::string& text, const Font& font, PointF origin);

}  // namespace vellumark
