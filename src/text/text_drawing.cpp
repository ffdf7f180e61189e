// The six text styles burnt into the current image: plain, rotated,
// watermark, outlined, filled outline and shadowed.
#include "text/text_drawing.h"

#include "control/dispatch_binding.h"

namespace vellumark {

namespace {

constexpr ARGB kWatermarkDark = 0x99000000;
constexpr ARGB kWatermarkLight = 0x99FFFFFF;
constexpr float kOutlinePenWidth = 2.0f;

// What a style draws with: the graphics on the image and the control's font,
// which is absent when TextFont names no usable family.
struct TextCanvas {
  Graphics& graphics;
  const Font* font;
};

// The frame every style shares: the font from the text properties, a
// graphics on the current image (or on a 24-bit copy of it for formats that
// cannot be drawn on, which then replaces it), the style's drawing, and the
// refresh. An unknown font draws nothing but still refreshes.
template <class Style>
void DrawWithTextFont(CVellumarkCtrl& ctrl, const CTextStyle& style, Style draw) {
  if (!ctrl.Image()) return;
  const std::unique_ptr<FontFamily> family = style.DrawingFamily();
  std::optional<Font> font;
  if (family) font.emplace(style.FontIn(*family));

  std::unique_ptr<Bitmap> copy;
  if (ctrl.NeedsWidening()) {
    const Bitmap& image = *ctrl.Image();
    copy = image.Clone(Rect{0, 0, image.GetWidth(), image.GetHeight()}, PixelFormat24bppRGB);
    if (!copy->IsValid() || copy->GetLastStatus() != Ok) return;
  }
  {
    std::unique_ptr<Graphics> graphics = Graphics::FromImage(copy ? *copy : *ctrl.Image());
    if (graphics->GetLastStatus() == Ok) draw(TextCanvas{*graphics, font ? &*font : nullptr});
  }
  if (copy) ctrl.SetCurrentImage(std::move(copy));
  ctrl.RefreshAfterEdit();
}

// Host text ends at its first NUL; what follows is not drawn.
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

void String(const TextCanvas& canvas, const std::string& text, float x, float y, ARGB color) {
  if (canvas.font) DrawString(canvas.graphics, UpToNul(text), *canvas.font, PointF{x, y}, color);
}

// Glyph outlines stroked with the 2-pixel pen, filled first when asked.
void Outline(const TextCanvas& canvas, const std::string& text, float x, float y, ARGB penColor,
             std::optional<ARGB> fillColor) {
  if (!canvas.font) return;
  GraphicsPath path(FillModeAlternate);
  if (AddPathString(path, UpToNul(text), *canvas.font, PointF{x, y}) != Ok) return;
  if (fillColor) canvas.graphics.FillPath(SolidBrush(*fillColor), path);
  canvas.graphics.DrawPath(Pen(penColor, kOutlinePenWidth), path);
}

}  // namespace

void CVellumarkCtrl::DrawText(int16_t X, int16_t Y, const std::string& Text) {
  const ARGB color = TextArgb(text_.Color());
  DrawWithTextFont(*this, text_, [&](const TextCanvas& c) { String(c, Text, X, Y, color); });
}

void CVellumarkCtrl::DrawRotateText(int16_t X, int16_t Y, const std::string& Text, int16_t Degree, bool IsClockwise) {
  const ARGB color = TextArgb(text_.Color());
  DrawWithTextFont(*this, text_, [&](const TextCanvas& c) {
    // Prepending T(X, Y), R, T(-X, -Y) turns the text about (X, Y).
    c.graphics.TranslateTransform(X, Y, MatrixOrderPrepend);
    c.graphics.RotateTransform(TextRotationAngle(Degree, IsClockwise), MatrixOrderPrepend);
    c.graphics.TranslateTransform(-X, -Y, MatrixOrderPrepend);
    String(c, Text, X, Y, color);
    c.graphics.ResetTransform();
  });
}

void CVellumarkCtrl::DrawWaterMarkText(int32_t X, int32_t Y, const std::string& Text) {
  DrawWithTextFont(*this, text_, [&](const TextCanvas& c) {
    String(c, Text, float(X), float(Y), kWatermarkDark);
    String(c, Text, float(X) + 1, float(Y) + 1, kWatermarkLight);
  });
}

void CVellumarkCtrl::DrawShadowText(int32_t X, int32_t Y, const std::string& Text, int32_t ShadowColor) {
  const ARGB color = TextArgb(text_.Color()), shadow = TextArgb(static_cast<uint32_t>(ShadowColor));
  DrawWithTextFont(*this, text_, [&](const TextCanvas& c) {
    String(c, Text, float(X) + 1, float(Y) + 1, shadow);
    String(c, Text, float(X), float(Y), color);
  });
}

void CVellumarkCtrl::DrawOutlineText(int32_t X, int32_t Y, const std::string& Text) {
  const ARGB color = TextArgb(text_.Color());
  DrawWithTextFont(*this, text_,
                   [&](const TextCanvas& c) { Outline(c, Text, float(X), float(Y), color, std::nullopt); });
}

void CVellumarkCtrl::DrawFillOutlineText(int32_t X, int32_t Y, const std::string& Text, int32_t FillColor) {
  const ARGB color = TextArgb(text_.Color()), fill = TextArgb(static_cast<uint32_t>(FillColor));
  DrawWithTextFont(*this, text_, [&](const TextCanvas& c) { Outline(c, Text, float(X), float(Y), color, fill); });
}

void RegisterTextDrawingMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, DrawText);
  VELLUMARK_BIND_METHOD(b, DrawRotateText);
  VELLUMARK_BIND_METHOD(b, DrawWaterMarkText);
  VELLUMARK_BIND_METHOD(b, DrawOutlineText);
  VELLUMARK_BIND_METHOD(b, DrawFillOutlineText);
  VELLUMARK_BIND_METHOD(b, DrawShadowText);
}

}  // namespace vellumark
