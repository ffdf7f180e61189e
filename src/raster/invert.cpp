// Invert: every colour channel c becomes 255 - c through a colour matrix;
// alpha is kept.
#include "control/dispatch_binding.h"
#include "platform/drawing/graphics.h"

namespace vellumark {

void CVellumarkCtrl::Invert() {
  if (!CurrentImage) return;
  ImageAttributes attributes;
  ColorMatrix m{};
  m.m[0][0] = -1;
  m.m[1][1] = -1;
  m.m[2][2] = -1;
  m.m[3][3] = 1;
  m.m[4][0] = m.m[4][1] = m.m[4][2] = 1;
  m.m[4][4] = 1;
  attributes.SetColorMatrix(m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);

  const int w = CurrentImage->GetWidth(), h = CurrentImage->GetHeight();
  const RectF all{0, 0, static_cast<float>(w), static_cast<float>(h)};
  if (NeedsWidening()) {
    auto clone = CurrentImage->Clone(Rect{0, 0, w, h}, PixelFormat24bppRGB);
    {
      auto g = Graphics::FromImage(*clone);
      g->DrawImage(*CurrentImage, all, all, &attributes);
    }
    CurrentImage = std::move(clone);
  } else {
    // Drawing an image onto itself: draw from a copy of its pixels, replacing
    // them, so that alpha is kept (blending over the old pixels would raise
    // the alpha of semi-transparent images).
    auto source = CurrentImage->Clone();
    auto g = Graphics::FromImage(*CurrentImage);
    g->SetCompositingMode(CompositingModeSourceCopy);
    g->DrawImage(*source, all, all, &attributes);
  }
  RefreshAfterEdit();
}

void RegisterInvertMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Invert);
}

}  // namespace vellumark
