// Text in symbol fonts ("Symbol" and its stand-ins): codes 0x20..0xFF of
// the symbol encoding stand for Greek letters, operators and bracket
// pieces. Text is mapped once, for the font that will draw it.
#pragma once

#include <string>

// Pango's own declarations, so that users of this header need no Pango.
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

namespace vellumark {

// Whether a face name asks for a symbol font ("Symbol", "MT Symbol", ...).
bool IsSymbolFamily(const std::string& family);
// How a font holds the symbol encoding: as a Unicode font (Greek letters
// and operators at their Unicode places), through a symbol character map
// (platform 3, encoding 0: the codes at U+F020..U+F0FF), or with the codes
// themselves at U+0020..U+00FF of a Unicode map (URW's Standard Symbols PS,
// which stands in for "Symbol" on many systems, has no alpha at U+03B1).
enum class SymbolFontKind { Unicode, SymbolMap, SymbolCodes };
// The kind of the font Pango picks for `description`.
SymbolFontKind SymbolFontKindOf(PangoContext* context, const PangoFontDescription* description);
// Maps text of the symbol encoding (codes U+0020..U+00FF, or the private-use
// range U+F020..U+F0FF) to the Unicode characters they stand for.
std::u16string MapSymbolFont(const std::u16string& text);
// Text of a symbol font prepared for the font that will draw it, mapped
// once: the Unicode characters of MapSymbolFont for a Unicode font, the
// private-use codes for a symbol map, the plain codes for a font that keeps
// them there. (Giving a symbol font Unicode text makes it look the codes up
// again as symbol codes: U+00D7 "×" would come out as symbol 0xD7, "⋅".)
std::u16string SymbolFontText(const std::u16string& text, SymbolFontKind font);

}  // namespace vellumark
