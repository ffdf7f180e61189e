// Invert: every colour channel c becomes 255 - c through a colour matrix;
// alpha is kept.
#include "adjust/attribute_redraw.h"
#include "control/dispatch_binding.h"
#include "platform/drawing/graphics.h"
#include "raster/apply_effect.h"

namespace vellumark {

namespace {
// Opaque formats of whole-byte channels: the matrix gives 255 - c for every
// byte, so one pass over the pixels in place gives the drawn result.
bool InvertsInPlace(const Bitmap& image) { return image.IsValid() && image.GetPixelFormat() == PixelFormat24bppRGB; }
void InvertInPlace(Bitmap& image) {
  const size_t rowBytes = static_cast<size_t>(image.GetWidth()) * 3;
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.Row(y);
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
  }
}
}  // namespace

void CVellumarkCtrl::Invert() {
  if (!CurrentImage) return;
  if (InvertsInPlace(*CurrentImage)) {
    InvertInPlace(*CurrentImage);
  } else {
    InvertByDrawing(CurrentImage);
  }
  RefreshAfterEdit();
}

// The colour matrix drawn over the image (formats other than 24-bit).
void InvertByDrawing(std::unique_ptr<Bitmap>& image) {
  ImageAttributes attributes;
  ColorMatrix m{};
  m.m[0][0] = -1;
  m.m[1][1] = -1;
  m.m[2][2] = -1;
  m.m[3][3] = 1;
  m.m[4][0] = m.m[4][1] = m.m[4][2] = 1;
  m.m[4][4] = 1;
  attributes.SetColorMatrix(m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
  // The formats an effect widens are the ones drawn into a 24-bit copy.
  RedrawWithAttributes(image, attributes, RedrawFormats::CopyAllLowDepth);
}

void RegisterInvertMembers(ControlBindings& b) { VELLUMARK_BIND_METHOD(b, Invert); }

}  // namespace vellumark
