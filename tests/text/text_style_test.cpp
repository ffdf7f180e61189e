// The text style on its own: what it persists, in which order, and when it
// has no font to draw with.
#include "text/text_style.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace vellumark {
namespace {

TEST(TextStyle, PersistsBoldFontItalicSizeInStreamOrderButNotTheColour) {
  CTextStyle style;
  style.SetBold(true);
  style.SetFontName("DejaVu Sans");
  style.SetSize(-3);
  style.SetColor(0x0000FF);
  std::vector<uint8_t> stream;
  StreamPropExchange save(stream);
  style.Exchange(save);
  // bool 2 bytes, string with its u32 length, bool, short.
  const std::vector<uint8_t> expected = {0xFF, 0xFF, 11,  0,   0,   0,   'D', 'e', 'j',  'a', 'V',
                                         'u',  ' ',  'S', 'a', 'n', 's', 0,   0,   0xFD, 0xFF};
  EXPECT_EQ(stream, expected);

  CTextStyle loaded;
  StreamPropExchange load(stream, true);
  loaded.Exchange(load);
  EXPECT_TRUE(loaded.Bold());
  EXPECT_FALSE(loaded.Italic());
  EXPECT_EQ(loaded.FontName(), "DejaVu Sans");
  EXPECT_EQ(loaded.Size(), -3);
  EXPECT_EQ(loaded.Color(), 0u);  // black until the host sets it
}

TEST(TextStyle, NoFamilyToDrawWithForAnUnknownNameOrASizeBelowOne) {
  CTextStyle style;  // "Arial", as the text drawing tests draw with
  EXPECT_NE(style.DrawingFamily(), nullptr);
  for (int16_t size : {0, -5}) {
    style.SetSize(size);
    EXPECT_EQ(style.DrawingFamily(), nullptr) << size;
  }
  style.SetSize(10);
  style.SetFontName("NoSuchFontAnywhere");
  EXPECT_EQ(style.DrawingFamily(), nullptr);
}

}  // namespace
}  // namespace vellumark
