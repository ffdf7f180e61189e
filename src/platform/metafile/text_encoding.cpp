// Code-page decoding of metafile text through the C library's iconv.
#include "platform/metafile/text_encoding.h"

#include <iconv.h>

#include <map>
#include <vector>

namespace vellumark::metafile {

namespace {

// Converts the 8-bit text of metafile records to UTF-16 and UTF-16 to UTF-8. DecodeCharset turns a
// character set number into a code page name, fetches this thread's converter for that page from
// ConverterFor and feeds it the bytes until none are left. If no converter could be opened, each
// byte becomes one character instead. Utf16ToUtf8 encodes by hand and needs no converter.
const char* CodePageOf(uint8_t charset) {
  switch (charset) {
    case 77:
      return "MACINTOSH";
    case 128:
      return "CP932";
    case 129:
      return "CP949";
    case 134:
      return "CP936";
    case 136:
      return "CP950";
    case 161:
      return "CP1253";
    case 162:
      return "CP1254";
    case 163:
      return "CP1258";
    case 177:
      return "CP1255";
    case 178:
      return "CP1256";
    case 186:
      return "CP1257";
    case 204:
      return "CP1251";
    case 222:
      return "CP874";
    case 238:
      return "CP1250";
    default:
      return "CP1252";
  }
}

// Closes its converter once; -1 is iconv's failure value and means there is nothing to close.
// Copying is barred because two owners would close the same converter.
struct IconvOwner {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  IconvOwner() = default;
  IconvOwner(const IconvOwner&) = delete;
  IconvOwner& operator=(const IconvOwner&) = delete;
  ~IconvOwner() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

// Opening a converter loads and sets up its code page, which costs far more
// than converting a record's few bytes: each thread keeps the converters it
// opened (at most one per code page above), reset to the initial state.
iconv_t ConverterFor(const char* page) {
  thread_local std::map<std::string, IconvOwner> open;
  auto [it, added] = open.try_emplace(page);
  // A failed open is kept too, so an unsupported page is not tried again for every string.
  if (added) it->second.cd = iconv_open("UTF-16LE", page);
  if (it->second.cd != reinterpret_cast<iconv_t>(-1)) iconv(it->second.cd, nullptr, nullptr, nullptr, nullptr);
  return it->second.cd;
}

}  // namespace

std::u16string DecodeCharset(const uint8_t* bytes, size_t size, uint8_t charset) {
  std::u16string out;
  const iconv_t cd = ConverterFor(CodePageOf(charset));
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (size_t i = 0; i < size; ++i) out.push_back(char16_t(bytes[i]));  // Latin-1
    return out;
  }
  std::vector<char> buffer(size * 4 + 8);
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  size_t inLeft = size;
  while (inLeft > 0) {
    char* dst = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    for (char* p = buffer.data(); p + 1 < dst; p += 2) out.push_back(char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8));
    // The units decoded before the bad byte are already in `out`. Each failed pass drops one byte,
    // so the loop ends even when the text stops inside a multi-byte character.
    if (r == static_cast<size_t>(-1) && inLeft > 0) {
      out.push_back(u'\uFFFD');  // undecodable byte: skip it
      ++in, --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The bounds
    // test comes first, so a high surrogate at the end falls through to U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6)), out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | c >> 12)), out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | c >> 18)), out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F))), out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace vellumark::metafile
