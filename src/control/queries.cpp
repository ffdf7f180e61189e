// Read-only queries of the image size, the displayed size and the colour of
// a painted client pixel.
#include "control/dispatch_binding.h"

namespace vellumark {

int32_t CVellumarkCtrl::GetWidth() { return CurrentImage ? CurrentImage->GetWidth() : 0; }
int32_t CVellumarkCtrl::GetHeight() { return CurrentImage ? CurrentImage->GetHeight() : 0; }
int32_t CVellumarkCtrl::GetCurrentImageWidth() { return StretchToWindow ? ClientWidth : DisplayWidth; }
int32_t CVellumarkCtrl::GetCurrentImageHeight() { return StretchToWindow ? ClientHeight : DisplayHeight; }

int32_t CVellumarkCtrl::GetPixelColor(int32_t X, int32_t Y) {
  const MessageWindow* window = GetWindow();
  return static_cast<int32_t>(window ? window->GetPixel(X, Y) : CLR_INVALID);
}
int32_t CVellumarkCtrl::GetPixelRed(int32_t X, int32_t Y) { return GetPixelColor(X, Y) & 0xFF; }
int32_t CVellumarkCtrl::GetPixelGreen(int32_t X, int32_t Y) { return (GetPixelColor(X, Y) >> 8) & 0xFF; }
int32_t CVellumarkCtrl::GetPixelBlue(int32_t X, int32_t Y) { return (GetPixelColor(X, Y) >> 16) & 0xFF; }

VELLUMARK_METHOD(GetWidth);
VELLUMARK_METHOD(GetHeight);
VELLUMARK_METHOD(GetCurrentImageWidth);
VELLUMARK_METHOD(GetCurrentImageHeight);
VELLUMARK_METHOD(GetPixelColor);
VELLUMARK_METHOD(GetPixelRed);
VELLUMARK_METHOD(GetPixelGreen);
VELLUMARK_METHOD(GetPixelBlue);

}  // namespace vellumark
