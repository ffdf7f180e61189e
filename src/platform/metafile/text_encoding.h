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
// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace vellumark::metafile
