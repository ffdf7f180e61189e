// The symbol encoding and the choice between its two forms.
#include "platform/drawing/symbol_font.h"

#include <hb.h>
#include <pango/pangocairo.h>

#include <cstdint>

namespace vellumark {

// Finds out how a symbol font holds its glyphs and rewrites text to suit it. SymbolFontKindOf
// inspects the font Pango loads, and the kind it returns tells SymbolFontText whether to map
// through MapSymbolFont's table or to shift codes into or out of the private-use range. Both text
// functions work on a copy and replace characters one for one, so lengths and indexes stay the
// same. The family test is a case-sensitive substring search: "MT Symbol" matches, "symbol" does
// not.
bool IsSymbolFamily(const std::string& family) { return family.find("Symbol") != std::string::npos; }

SymbolFontKind SymbolFontKindOf(PangoContext* context, const PangoFontDescription* description) {
  PangoFont* font = pango_context_load_font(context, description);
  if (!font) return SymbolFontKind::Unicode;
  SymbolFontKind kind = SymbolFontKind::Unicode;
  if (hb_font_t* hb = pango_font_get_hb_font(font)) {
    // The blob is a counted reference, released once the scan is done. A font without this table
    // gives an empty blob, so the table count stays 0 and the loop reads nothing.
    hb_blob_t* cmap = hb_face_reference_table(hb_font_get_face(hb), HB_TAG('c', 'm', 'a', 'p'));
    unsigned length = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(hb_blob_get_data(cmap, &length));
    const auto u16 = [&](unsigned at) { return unsigned(bytes[at] << 8 | bytes[at + 1]); };
    const unsigned tables = length >= 4 ? u16(2) : 0;
    bool symbolMap = false;
    // Records of 8 bytes follow a 4-byte header, and the bound covers just the two fields read:
    // for i = 1 they are bytes 12 to 15, so length must be at least 16.
    for (unsigned i = 0; i < tables && 4 + 8 * i + 4 <= length && !symbolMap; ++i)
      symbolMap = u16(4 + 8 * i) == 3 && u16(4 + 8 * i + 2) == 0;
    hb_blob_destroy(cmap);
    hb_codepoint_t glyph = 0;
    if (symbolMap)
      kind = SymbolFontKind::SymbolMap;
    else if (!hb_font_get_nominal_glyph(hb, 0x03B1, &glyph))  // no alpha where Unicode has it
      kind = SymbolFontKind::SymbolCodes;
  }
  // hb belongs to the Pango font, so this release has to come after its last use.
  g_object_unref(font);
  return kind;
}

std::u16string MapSymbolFont(const std::u16string& text) {
  // Symbol encoding 0x20..0xFF; 0 keeps the character as it is.
  static const char16_t kTable[224] = {
      0,      0,      0x2200, 0,      0x2203, 0,      0,      0x220B,
      0,      0,      0x2217, 0,      0,      0x2212, 0,      0,  // 0x20
      0,      0,      0,      0,      0,      0,      0,      0,
      0,      0,      0,      0,      0,      0,      0,      0,  // 0x30
      0x2245, 0x391,  0x392,  0x3A7,  0x394,  0x395,  0x3A6,  0x393,
      0x397,  0x399,  0x3D1,  0x39A,  0x39B,  0x39C,  0x39D,  0x39F,  // 0x40
      0x3A0,  0x398,  0x3A1,  0x3A3,  0x3A4,  0x3A5,  0x3C2,  0x3A9,
      0x39E,  0x3A8,  0x396,  0,      0x2234, 0,      0x22A5,
      0,  // 0x50
      0x203E, 0x3B1,  0x3B2,  0x3C7,  0x3B4,  0x3B5,  0x3C6,  0x3B3,
      0x3B7,  0x3B9,  0x3D5,  0x3BA,  0x3BB,  0x3BC,  0x3BD,  0x3BF,  // 0x60
      0x3C0,  0x3B8,  0x3C1,  0x3C3,  0x3C4,  0x3C5,  0x3D6,  0x3C9,
      0x3BE,  0x3C8,  0x3B6,  0,      0,      0,      0x223C, 0,  // 0x70
      0,      0,      0,      0,      0,      0,      0,      0,
      0,      0,      0,      0,      0,      0,      0,      0,  // 0x80
      0,      0,      0,      0,      0,      0,      0,      0,
      0,      0,      0,      0,      0,      0,      0,      0,  // 0x90
      0x20AC, 0x3D2,  0x2032, 0x2264, 0x2044, 0x221E, 0x192,  0x2663,
      0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,  // 0xA0
      0xB0,   0xB1,   0x2033, 0x2265, 0xD7,   0x221D, 0x2202, 0x2022,
      0xF7,   0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,  // 0xB0
      0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
      0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,  // 0xC0
      0x2220, 0x2207, 0xAE,   0xA9,   0x2122, 0x220F, 0x221A, 0x22C5,
      0xAC,   0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,  // 0xD0
      0x25CA, 0x2329, 0xAE,   0xA9,   0x2122, 0x2211, 0x239B, 0x239C,
      0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,  // 0xE0
      0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
      0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,  // 0xF0
  };
  std::u16string out = text;
  for (char16_t& c : out) {
    // 0xF061 becomes 0x61, whose entry at index 0x41 is 0x3B1, alpha.
    const char16_t code = (c >= 0xF020 && c <= 0xF0FF) ? char16_t(c - 0xF000) : c;
    if (code >= 0x20 && code <= 0xFF) {
      const char16_t mapped = kTable[code - 0x20];
      // Storing code rather than c brings a private-use character without an entry down to its
      // plain code: 0xF031 becomes 0x31.
      c = mapped ? mapped : code;
    }
  }
  return out;
}

std::u16string SymbolFontText(const std::u16string& text, SymbolFontKind font) {
  if (font == SymbolFontKind::Unicode) return MapSymbolFont(text);
  std::u16string out = text;
  for (char16_t& c : out) {
    // Text already in the private-use range lies outside these bounds and stays as it is, while
    // 0x61 becomes 0xF061.
    if (font == SymbolFontKind::SymbolMap && c >= 0x20 && c <= 0xFF) c = char16_t(0xF000 + c);
    if (font == SymbolFontKind::SymbolCodes && c >= 0xF020 && c <= 0xF0FF) c = char16_t(c - 0xF000);
  }
  return out;
}

}  // namespace vellumark
