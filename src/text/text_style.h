// CTextStyle: the font, size, weight, slant and colour that text is drawn
// with (the TextFont, TextSize, TextBold, TextItalic and TextColor
// properties), and the font they make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/automation/property_exchange.h"
#include "platform/drawing/fonts.h"

namespace vellumark {

class CTextStyle {
 public:
  const std::string& FontName() const { return font_; }
  void SetFontName(const std::string& name) { font_ = name; }
  // Em size in pixels; 0 or less draws no text.
  int16_t Size() const { return size_; }
  void SetSize(int16_t size) { size_ = size; }
  bool Bold() const { return bold_; }
  void SetBold(bool bold) { bold_ = bold; }
  bool Italic() const { return italic_; }
  void SetItalic(bool italic) { italic_ = italic; }
  // An OLE colour; not persisted, black until the host sets it.
  OLE_COLOR Color() const { return color_; }
  void SetColor(OLE_COLOR color) { color_ = color; }

  // The family text is drawn in; null when FontName names no usable family
  // or the size is not positive (such a style draws nothing).
  std::unique_ptr<FontFamily> DrawingFamily() const;
  // This style's font in `family` (which must outlive the font).
  Font FontIn(const FontFamily& family) const;

  // The persisted values in stream order: "TextBold", "TextFont",
  // "TextItalic", "TextSize" (the control exchanges them between
  // "SumbitUndo" and "ZoomValue").
  void Exchange(PropExchange& px);

 private:
  std::string font_ = "Arial";
  int16_t size_ = 10;
  bool bold_ = false;
  bool italic_ = false;
  OLE_COLOR color_ = 0;
};

}  // namespace vellumark
