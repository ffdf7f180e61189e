// The text style's font and persistence.
#include "text/text_style.h"

#include "text/text_drawing.h"

namespace vellumark {

// Turns the stored text properties into a font, DrawingFamily first and FontIn with its result,
// and persists them by name.
std::unique_ptr<FontFamily> CTextStyle::DrawingFamily() const {
  if (size_ <= 0) return nullptr;
  return FontFamily::FromName(font_);
}

Font CTextStyle::FontIn(const FontFamily& family) const {
  return Font{family, float(size_), TextFontStyle(bold_, italic_)};
}

// The defaults here repeat the member initialisers; change both together.
void CTextStyle::Exchange(PropExchange& px) {
  px.Bool("TextBold", bold_, false);
  px.String("TextFont", font_, "Arial");
  px.Bool("TextItalic", italic_, false);
  px.Short("TextSize", size_, 10);
}

}  // namespace vellumark
