// Symbol-font text is mapped once, for the kind of font that draws it.
#include "platform/metafile/text_encoding.h"

#include <gtest/gtest.h>

namespace vellumark::metafile {
namespace {

// Runs a table of strings through SymbolFontText for both values of symbolEncoded. A second pass
// would show: U+00B4 becomes U+00D7 for a Unicode font, but U+00D7 as input becomes U+22C5.
TEST(SymbolFontText, MapsOnceForTheDrawingFont) {
  struct Case {
    const char* name;
    std::u16string text;
    bool symbolEncoded;
    std::u16string expected;
  } const cases[] = {
      {"multiply, unicode font", u"\u00B4", false, u"\u00D7"},
      {"private-use code, unicode font", u"\uF0B4", false, u"\u00D7"},
      {"alpha and dot operator, unicode font", u"a\u00D7", false, u"\u03B1\u22C5"},
      {"multiply, symbol font", u"\u00B4", true, u"\uF0B4"},
      {"private-use code stays, symbol font", u"\uF0B4", true, u"\uF0B4"},
      {"outside the symbol range stays", u"\u2022", true, u"\u2022"},
  };
  // EXPECT_EQ lets the loop run on after a mismatch, so c.name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(SymbolFontText(c.text, c.symbolEncoded), c.expected) << c.name;
}

}  // namespace
}  // namespace vellumark::metafile
