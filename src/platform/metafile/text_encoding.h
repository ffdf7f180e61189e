// 8-bit text of metafile records (strings and face names) to UTF-16, by the
// character set of the font. (Text in symbol fonts: platform/drawing/symbol_font.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumark::metafile {

// Decodes `size` bytes in the code page of LOGFONT character set `charset`
// (Windows-1252 for ANSI and unknown sets). Bytes that do not decode
// become U+FFFD.
std::u16string DecodeCharset(const uint8_t* bytes, size_t size, uint8_t charset);
// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace vellumark::metafile
