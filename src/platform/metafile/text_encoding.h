// 8-bit text of metafile records (strings and face names) to UTF-16, by the
// character set of the font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumark::metafile {

// Decodes `size` bytes in the code page of LOGFONT character set `charset`
// (Windows-1252 for ANSI and unknown sets). Bytes that do not decode
// become U+FFFD.
std::u16string DecodeCharset(const uint8_t* bytes, size_t size, uint8_t charset);
// Maps text drawn in a symbol font (character set SYMBOL_CHARSET, or the
// private-use range U+F020..U+F0FF) to the Unicode characters the symbol
// encoding stands for: Greek letters, operators and bracket pieces.
std::u16string MapSymbolFont(const std::u16string& text);
// Text of a symbol font prepared for the font that will draw it, mapped once:
// a font with a symbol-encoded character map (Windows platform, encoding 0)
// gets the codes in the private-use range U+F020..U+F0FF, which that map
// holds; any other font gets the Unicode characters of MapSymbolFont. (A
// symbol-encoded font given Unicode text looks the codes up again as symbol
// codes: U+00D7 "×" would come out as symbol 0xD7, "⋅".)
std::u16string SymbolFontText(const std::u16string& text, bool symbolEncodedFont);
// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace vellumark::metafile
