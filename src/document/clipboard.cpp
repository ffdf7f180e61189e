// Copying the current image to the clipboard, pasting from it, and handing
// the host a bitmap handle of the image.
#include "platform/windowing/clipboard.h"

#include <algorithm>

#include "control/dispatch_binding.h"
#include "platform/imaging/bitmap_handles.h"

namespace vellumark {

namespace {
// `image` composed on opaque white: what leaves the control as a plain
// bitmap (clipboard, bitmap handles) has no transparency. Null when the
// image cannot be read.
std::unique_ptr<Bitmap> ComposedOnWhite(const Bitmap& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (!image.IsValid() || w <= 0 || h <= 0) return nullptr;
  auto out = Bitmap::Create(w, h, PixelFormat32bppRGB);
  if (!out->IsValid()) return nullptr;
  BitmapData data;
  data.Stride = out->Stride();
  data.Scan0 = out->Scan0();
  auto& source = const_cast<Bitmap&>(image);  // a read lock leaves the bitmap as it is
  if (source.LockBits(Rect{0, 0, w, h}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB, &data) !=
      Ok)
    return nullptr;
  source.UnlockBits(&data);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = out->Row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      const int a = p[3];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
      p[3] = 255;
    }
  }
  return out;
}
}  // namespace

void CVellumarkCtrl::CopyToClipboard() {
  if (!CurrentImage) return;
  if (auto composed = ComposedOnWhite(*CurrentImage)) SystemClipboard().SetImage(*composed);
}

void CVellumarkCtrl::PasteFromClipboard() {
  std::unique_ptr<Bitmap> pasted = SystemClipboard().GetImage();
  std::unique_ptr<Bitmap> composed = pasted ? ComposedOnWhite(*pasted) : nullptr;
  if (!composed) {
    ClearImage();
    return;
  }
  // A new white image of the pasted size resets the view and starts a new
  // undo history; then the pasted pixels replace it (not pushed for undo).
  const auto shortSize = [](int v) { return static_cast<int16_t>(std::min(v, 32767)); };
  NewImage(shortSize(composed->GetWidth()), shortSize(composed->GetHeight()), 96, 0xFFFFFF);
  CurrentImage = std::move(composed);
  view_.SetDisplaySize(CurrentImage->GetWidth(), CurrentImage->GetHeight());
  UpdateScrollBars();
  Repaint();
}

int32_t CVellumarkCtrl::CopyToHBITMAP() {
  if (!CurrentImage) return 0;
  return CreateBitmapHandle(ComposedOnWhite(*CurrentImage));
}

void RegisterClipboardMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, CopyToClipboard);
  VELLUMARK_BIND_METHOD(b, PasteFromClipboard);
  VELLUMARK_BIND_METHOD(b, CopyToHBITMAP);
}

}  // namespace vellumark
