// Symbol-font text is mapped once, for the kind of font that draws it.
#include "platform/drawing/symbol_font.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

// Mapping twice would show in the Unicode rows: U+00B4 becomes U+00D7, but U+00D7 read as a symbol
// code becomes U+22C5, the dot operator. The symbol-map rows instead add 0xF000 to a code, giving
// 0xF0B4 for 0xB4, and leave text that is already there, or outside the range, as it is.
TEST(SymbolFontText, MapsOnceForTheDrawingFont) {
  struct Case {
    const char* name;
    std::u16string text;
    SymbolFontKind font;
    std::u16string expected;
  } const cases[] = {
      {"multiply, unicode font", u"\u00B4", SymbolFontKind::Unicode, u"\u00D7"},
      {"private-use code, unicode font", u"\uF0B4", SymbolFontKind::Unicode, u"\u00D7"},
      {"alpha and dot operator, unicode font", u"a\u00D7", SymbolFontKind::Unicode, u"\u03B1\u22C5"},
      {"multiply, symbol map", u"\u00B4", SymbolFontKind::SymbolMap, u"\uF0B4"},
      {"private-use code stays, symbol map", u"\uF0B4", SymbolFontKind::SymbolMap, u"\uF0B4"},
      {"outside the symbol range stays", u"\u2022", SymbolFontKind::SymbolMap, u"\u2022"},
      {"multiply stays, codes in place", u"\u00B4", SymbolFontKind::SymbolCodes, u"\u00B4"},
      {"private-use code to its code, codes in place", u"a\uF0B4", SymbolFontKind::SymbolCodes, u"a\u00B4"},
  };
  for (const Case& c : cases) EXPECT_EQ(SymbolFontText(c.text, c.font), c.expected) << c.name;
}

}  // namespace
}  // namespace vellumark
