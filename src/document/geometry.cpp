// Geometry of the current image: quarter turns, mirroring, resizing,
// cropping and rotation by any angle, with the rotation bookkeeping that
// undo reads.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "control/dispatch_binding.h"
#include "platform/drawing/graphics.h"
#include "platform/threads/parallel_rows.h"
#include "raster/raster_image.h"

namespace vellumark {

namespace {
bool HasTransparency(const Bitmap& image) {
  const PixelFormat format = image.GetPixelFormat();
  if (IsAlphaPixelFormat(format)) return true;
  if (!IsIndexedPixelFormat(format)) return false;
  ColorPalette palette;
  image.GetPalette(palette);
  return std::any_of(palette.Entries.begin(), palette.Entries.end(), [](ARGB c) { return (c >> 24) != 0xFF; });
}

// The canvas of a rotation keeps the image's format where a graphics object
// can draw on it. Indexed and the other undrawable formats are rotated on a
// true-colour canvas instead (32 bits when the image has transparency), so
// that they are not left blank.
PixelFormat CanvasFormat(const Bitmap& image) {
  const PixelFormat format = image.GetPixelFormat();
  if (Graphics::CanDrawOn(format)) return format;
  return HasTransparency(image) ? PixelFormat32bppARGB : PixelFormat24bppRGB;
}

struct RotatedSize {
  int Width, Height;
};
// Size of the canvas that holds a w x h image turned by `degrees`.
RotatedSize RotatedCanvasSize(int w, int h, int degrees) {
  const double theta = (degrees % 360) * 0.017453292519943295;
  const double c = std::cos(theta), s = std::sin(theta);
  auto extent = [](double a, double b) {
    return std::max(std::abs(static_cast<int>(a)), std::abs(static_cast<int>(b)));
  };
  return {extent(w * c - h * s, w * c + h * s), extent(w * s - h * c, w * s + h * c)};
}

// `source`, drawn at w x h, turned clockwise by `degrees` about the centre of
// a new canvas in `format` with `like`'s resolution; the corners stay zero.
// Null when the canvas cannot be made or drawn on.
std::unique_ptr<Bitmap> RotateOntoCanvas(const Bitmap& source, int degrees, int w, int h, PixelFormat format,
                                         const Bitmap& like) {
  const RotatedSize size = RotatedCanvasSize(w, h, degrees);
  auto canvas = Bitmap::Create(size.Width, size.Height, format);
  if (!canvas->IsValid()) return nullptr;
  canvas->SetResolution(like.GetHorizontalResolution(), like.GetVerticalResolution());
  {
    auto g = Graphics::FromImage(*canvas);
    if (g->GetLastStatus() != Ok) return nullptr;
    g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
    g->SetSmoothingMode(SmoothingModeHighQuality);
    const int dx = (size.Width - w) / 2, dy = (size.Height - h) / 2;
    const float cx = static_cast<float>(dx + w / 2), cy = static_cast<float>(dy + h / 2);
    g->TranslateTransform(cx, cy, MatrixOrderPrepend);
    g->RotateTransform(static_cast<float>(degrees), MatrixOrderPrepend);
    g->TranslateTransform(-cx, -cy, MatrixOrderPrepend);
    const RectF dest{float(dx), float(dy), float(w), float(h)};
    const RectF src{0, 0, float(source.GetWidth()), float(source.GetHeight())};
    // A drawing that ran out of memory leaves the canvas part drawn: the
    // image stays as it was rather than become that canvas.
    if (g->DrawImage(source, dest, src) != Ok) return nullptr;
    g->ResetTransform();
  }
  return canvas;
}

// A copy through the control's raster, as the later rotations of a sequence
// install their result. Formats the raster cannot hold keep the drawn bitmap
// rather than losing the image; null when the copy back cannot be made (the
// image then stays as it was).
// The raster holds 24-bit and 32-bit straight-alpha pixels as they are, so
// for those canvases the copy there and back gives the drawn bytes on a new
// bitmap, which differs only by a new bitmap's resolution: the drawn bitmap
// is installed with it instead of two more canvas-sized copies.
std::unique_ptr<Bitmap> ThroughRaster(std::unique_ptr<Bitmap> drawn) {
  const PixelFormat format = drawn->GetPixelFormat();
  if (format == PixelFormat24bppRGB || format == PixelFormat32bppARGB) {
    const auto fresh = Bitmap::Create(1, 1, format);
    drawn->SetResolution(fresh->GetHorizontalResolution(), fresh->GetVerticalResolution());
    return drawn;
  }
  CRasterImage raster;
  raster.FromBitmap(*drawn);
  if (!raster.HasPixels()) return drawn;
  drawn.reset();  // the raster holds the pixels now: two canvases at a time, not three
  auto converted = raster.ToBitmap();
  if (converted && converted->IsValid()) return converted;
  return nullptr;
}

bool Made(const std::unique_ptr<Bitmap>& b) { return b && b->IsValid() && b->GetLastStatus() == Ok; }

// Turned or flipped pixels stand as they are to be shown: an Orientation
// item kept from the camera would make every other viewer turn them again.
void ResetOrientation(Bitmap& image) {
  constexpr uint32_t kOrientation = 0x0112;
  if (!image.GetPropertyItem(kOrientation)) return;
  image.SetPropertyItem(PropertyItem{kOrientation, PropertyTagTypeShort, {1, 0}});  // top-left
}
}  // namespace

void CVellumarkCtrl::QuarterTurnOrFlip(RotateFlipType type, int32_t degrees) {
  if (!CurrentImage) return;
  {
    const ThreadBudgetScope threads(threads_);
    CurrentImage->RotateFlip(type);
  }
  ResetOrientation(*CurrentImage);
  if (degrees != 0) {
    history_.NoteQuarterTurn(degrees);
    if (degrees != 180) view_.SwapDisplaySides();
  } else {
    history_.NoteFlip();
  }
  UpdateScrollBars();
  RefreshAfterEdit();
}

void CVellumarkCtrl::Rotate90() { QuarterTurnOrFlip(Rotate90FlipNone, 90); }
void CVellumarkCtrl::Rotate180() { QuarterTurnOrFlip(Rotate180FlipNone, 180); }
void CVellumarkCtrl::Rotate270() { QuarterTurnOrFlip(Rotate270FlipNone, 270); }
void CVellumarkCtrl::Flip(bool Vertically) { QuarterTurnOrFlip(Vertically ? RotateNoneFlipY : RotateNoneFlipX, 0); }

void CVellumarkCtrl::Resize(int32_t NewWidth, int32_t NewHeight) {
  if (!CurrentImage) return;
  // A size the image cannot take (not positive, too large) leaves the image
  // and its display size as they are.
  const ThreadBudgetScope threads(threads_);
  auto thumbnail = CurrentImage->GetThumbnailImage(NewWidth, NewHeight);
  if (Made(thumbnail)) {
    view_.SetDisplaySize(NewWidth, NewHeight);
    CurrentImage = std::move(thumbnail);
  }
  UpdateScrollBars();
  RefreshAfterEdit();
}

void CVellumarkCtrl::VFPResize(int32_t NewWidth, int32_t NewHeight) { Resize(NewWidth, NewHeight); }

void CVellumarkCtrl::Crop(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  if (!CurrentImage || Width == 0 || Height == 0) return;
  const int64_t w = std::min<int64_t>(Width, int64_t(CurrentImage->GetWidth()) - Left);
  const int64_t h = std::min<int64_t>(Height, int64_t(CurrentImage->GetHeight()) - Top);
  std::unique_ptr<Bitmap> clone;
  if (w > 0 && h > 0) {
    const ThreadBudgetScope threads(threads_);
    clone = CurrentImage->Clone(Rect{Left, Top, int(w), int(h)}, PixelFormatUndefined);
  }
  // The display size follows the image only when the crop was made: a
  // rectangle outside the image leaves both as they are.
  if (Made(clone)) {
    view_.SetDisplaySize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    CurrentImage = std::move(clone);
  }
  RefreshAfterEdit();
  UpdateScrollBars();
}

void CVellumarkCtrl::RotateByAngle(int32_t Angle) {
  if (!CurrentImage || Angle <= 0 || Angle >= 360) return;
  if (MessageWindow* w = GetWindow()) {
    if (view_.HorzBarVisible()) {
      w->SetScrollPos(SB_HORZ, 0);
      MoveXTo(-w->GetScrollPos(SB_HORZ));
    }
    if (view_.VertBarVisible()) {
      w->SetScrollPos(SB_VERT, 0);
      MoveYTo(-w->GetScrollPos(SB_VERT));
    }
  }
  const PixelFormat format = CanvasFormat(*CurrentImage);
  const ThreadBudgetScope threads(threads_);  // the drawing of the canvas splits its rows
  if (history_.NoteAngleRotation(Angle)) {
    // First rotation of a sequence: the image itself becomes the source that
    // every later rotation redraws from, so quality does not degrade.
    auto rotated = RotateOntoCanvas(*CurrentImage, Angle, CurrentImage->GetWidth(), CurrentImage->GetHeight(), format,
                                    *CurrentImage);
    history_.HoldRotateSource(rotated ? std::move(CurrentImage) : CurrentImage->Clone());
    if (!rotated) return;
    CurrentImage = std::move(rotated);
  } else {
    const Bitmap* source = history_.RotateSource();
    if (!source) return;
    // The source is drawn at its own size; that is the size before the chain
    // of rotations, whether or not undo entries recorded it.
    auto drawn = RotateOntoCanvas(*source, history_.TotalRotation(), source->GetWidth(), source->GetHeight(), format,
                                  *CurrentImage);
    if (!drawn) return;
    auto installed = ThroughRaster(std::move(drawn));
    if (!installed) return;
    CurrentImage = std::move(installed);
  }
  view_.SetDisplaySize(CurrentImage->GetWidth(), CurrentImage->GetHeight());
  view_.StopBlanking();
  UpdateScrollBars();
  PlaceImage();
  RefreshAfterEdit();
}

void RegisterGeometryMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Rotate90);
  VELLUMARK_BIND_METHOD(b, Rotate180);
  VELLUMARK_BIND_METHOD(b, Rotate270);
  VELLUMARK_BIND_METHOD(b, Flip);
  VELLUMARK_BIND_METHOD(b, Resize);
  VELLUMARK_BIND_METHOD(b, VFPResize);
  VELLUMARK_BIND_METHOD(b, Crop);
  VELLUMARK_BIND_METHOD(b, RotateByAngle);
}

}  // namespace vellumark
