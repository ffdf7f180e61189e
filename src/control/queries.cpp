// Read-only queries of the image size, the displayed size and the colour of
// a painted client pixel.
#include "control/dispatch_binding.h"

namespace vellumark {

// Answers size and colour queries without changing the control. The first pair reports the image
// itself, or 0 when none is loaded, while the second asks the view for the size shown. Colours are
// read from the window, and the three channel queries split the value that GetPixelColor returns.
int32_t CVellumarkCtrl::GetWidth() { return CurrentImage ? CurrentImage->GetWidth() : 0; }
int32_t CVellumarkCtrl::GetHeight() { return CurrentImage ? CurrentImage->GetHeight() : 0; }
int32_t CVellumarkCtrl::GetCurrentImageWidth() { return view_.ShownWidth(); }
int32_t CVellumarkCtrl::GetCurrentImageHeight() { return view_.ShownHeight(); }

int32_t CVellumarkCtrl::GetPixelColor(int32_t X, int32_t Y) {
  const MessageWindow* window = GetWindow();
  return static_cast<int32_t>(window ? window->GetPixel(X, Y) : CLR_INVALID);
}
// Red is in the lowest byte: 0x332211 gives red 0x11, green 0x22 and blue 0x33. CLR_INVALID has
// all bits set, so without a window each channel reads 255.
int32_t CVellumarkCtrl::GetPixelRed(int32_t X, int32_t Y) { return GetPixelColor(X, Y) & 0xFF; }
int32_t CVellumarkCtrl::GetPixelGreen(int32_t X, int32_t Y) { return (GetPixelColor(X, Y) >> 8) & 0xFF; }
int32_t CVellumarkCtrl::GetPixelBlue(int32_t X, int32_t Y) { return (GetPixelColor(X, Y) >> 16) & 0xFF; }

void RegisterQueryMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, GetWidth);
  VELLUMARK_BIND_METHOD(b, GetHeight);
  VELLUMARK_BIND_METHOD(b, GetCurrentImageWidth);
  VELLUMARK_BIND_METHOD(b, GetCurrentImageHeight);
  VELLUMARK_BIND_METHOD(b, GetPixelColor);
  VELLUMARK_BIND_METHOD(b, GetPixelRed);
  VELLUMARK_BIND_METHOD(b, GetPixelGreen);
  VELLUMARK_BIND_METHOD(b, GetPixelBlue);
}

}  // namespace vellumark
