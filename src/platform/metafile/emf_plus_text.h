// EMF+ text: font and string-format objects, and the two string records
// (DrawString in a layout rectangle, DrawDriverString at glyph positions)
// drawn with Pango on Cairo.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/metafile/record_reader.h"

namespace vellumark::metafile {
class DrawingWork;
}

namespace vellumark::metafile {

struct PlusFont {
  bool valid = false;
  double emSize = 0;
  uint32_t unit = 0;  // UnitType of the em size (0 world, 2 pixel, 3 point, ...)
  bool bold = false, italic = false, underline = false, strikeout = false;
  std::string family;  // UTF-8
};

struct PlusStringFormat {
  uint32_t flags = 0;                 // StringFormatFlags
  uint32_t align = 0, lineAlign = 0;  // StringAlignment: near, center, far
  uint32_t hotkeyPrefix = 0;          // 0 none, 1 show, 2 hide
  // Margins before and after each line, in ems (GDI+'s default format
  // leaves a sixth of an em; the typographic one none).
  double leadingMargin = 1.0 / 6, trailingMargin = 1.0 / 6;
  double firstTabOffset = 0;
  std::vector<double> tabStops;  // distances between stops, world units
};

bool ReadPlusFont(RecordReader& r, PlusFont& font);
bool ReadPlusStringFormat(RecordReader& r, PlusStringFormat& format);

// Both draw with cr's current source, in cr's user space (world units,
// `emWorld` the font's em size there), charging `work` (when given) for the
// boxes of the text before it is drawn.
//
// DrawString: `text` laid out in the rectangle (x, y, w, h); a zero width
// or height leaves that direction unbounded.
void DrawPlusString(cairo_t* cr, const PlusFont& font, double emWorld, const PlusStringFormat& format,
                    const std::u16string& text, const double (&rect)[4], DrawingWork* work);

// DrawDriverString: characters (`cmapLookup`) or glyph indices of the font,
// each at its baseline position, or only the first positioned and the rest
// following their advances (`realizedAdvance`). Glyph indices are drawn only
// when the font Pango finds is the family asked for: another font's indices
// would draw other characters.
struct DriverGlyphs {
  std::vector<uint16_t> codes;
  std::vector<std::pair<double, double>> positions;
  bool cmapLookup = true, realizedAdvance = false;
};
void DrawPlusDriverString(cairo_t* cr, const PlusFont& font, double emWorld, const DriverGlyphs& glyphs,
                          DrawingWork* work);

}  // namespace vellumark::metafile
