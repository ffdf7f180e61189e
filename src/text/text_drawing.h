// Helpers of the text drawing methods, shared with their tests.
#pragma once

#include <cstdint>

#include "platform/drawing/fonts.h"

namespace vellumark {

// Bold 1, italic 2, both 3, neither 0.
constexpr FontStyle TextFontStyle(bool bold, bool italic) {
  return static_cast<FontStyle>((bold ? FontStyleBold : 0) | (italic ? FontStyleItalic : 0));
}

// An OLE colour 0x??BBGGRR as the opaque drawing colour 0xFFRRGGBB; the
// high byte (a system-colour flag) is ignored.
constexpr ARGB TextArgb(uint32_t ole) { return MakeARGB(255, ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF); }

// The rotation of DrawRotateText in degrees, clockwise on screen.
constexpr float TextRotationAngle(int16_t degree, bool clockwise) {
  return clockwise ? float(degree) : 360.0f - float(degree);
}

}  // namespace vellumark
