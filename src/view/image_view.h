// CImageView: the control's view of its image. It keeps where and at which
// size the image is drawn in the client area, the scroll bars and the mouse
// panning in step with that, and paints the client area. The invariants of
// placement (AutoAlign, BlankView, StretchToWindow, the display size and the
// bars' visibility) are private state changed only through its operations.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/automation/ole_control.h"
#include "platform/imaging/bitmap.h"
#include "view/scaled_image_cache.h"

namespace vellumark {

class Graphics;

// The view's automation properties, stored as the host set them; they have
// no invariants among themselves (the control runs their change actions).
struct CViewOptions {
  int16_t Align = 4;  // ImageAlign 0..7
  int16_t VFPAlign = 4;
  int16_t BackStyle = 0;  // BackStyle 0..53
  OLE_COLOR BorderColor = 0xFFFFFF;
  double BorderWidth = 1.0;
  bool ShowBorder = true;
  double ZoomValue = 1.0;
  bool MovementMode = true;
  bool ScrollBarMode = true;
  int32_t CenterValueX = -1, CenterValueY = -1;
};

class CImageView {
 public:
  // `owner` supplies the window (scroll bars, cursor, invalidation) and the
  // stock colours; `image` is the control's current image, read only.
  CImageView(COleControl& owner, const std::unique_ptr<Bitmap>& image) : owner_(owner), image_(image) {}
  CImageView(const CImageView&) = delete;
  CImageView& operator=(const CImageView&) = delete;

  CViewOptions& Options() { return options_; }
  const CViewOptions& Options() const { return options_; }

  // ---- State ----
  int32_t ClientWidth() const { return clientWidth_; }
  int32_t ClientHeight() const { return clientHeight_; }
  // Client coordinates of the image's top-left corner.
  int32_t ImageX() const { return imageX_; }
  int32_t ImageY() const { return imageY_; }
  // The size the image is drawn at (its zoomed size).
  int32_t DisplayWidth() const { return displayWidth_; }
  int32_t DisplayHeight() const { return displayHeight_; }
  // The size it appears at: the client size while stretched to the window.
  int32_t ShownWidth() const { return stretchToWindow_ ? clientWidth_ : displayWidth_; }
  int32_t ShownHeight() const { return stretchToWindow_ ? clientHeight_ : displayHeight_; }
  bool StretchToWindow() const { return stretchToWindow_; }
  // Every paint places the image by Align first.
  bool AutoAlign() const { return autoAlign_; }
  // Paint fills the whole client area with BackColor first.
  bool BlankView() const { return blankView_; }
  bool HorzBarVisible() const { return horzBarVisible_; }
  bool VertBarVisible() const { return vertBarVisible_; }
  // Client coordinates of the last mouse move.
  int32_t MouseX() const { return mouseX_; }
  int32_t MouseY() const { return mouseY_; }
  bool Dragging() const { return dragging_; }
  // The image scaled to the display size, kept between paints. Dropping it
  // (to measure or compare painting without it) changes nothing shown.
  const ScaledImageCache& ScaledImage() const { return scaledImage_; }
  void DropScaledImage() const { scaledImage_.Clear(); }

  // ---- Window ----
  void SetClientSize(int32_t width, int32_t height) { clientWidth_ = width, clientHeight_ = height; }
  void WindowDestroyed() { blankView_ = true; }
  // Invalidates the whole client area.
  void Repaint() { owner_.InvalidateControl(); }

  // ---- The image changed (loads, edits, undo) ----
  // A new image at w x h: at the origin, placed by Align, not stretched.
  void ShowNewImage(int32_t width, int32_t height);
  // No image: nothing shown, the client area blank.
  void ShowNothing();
  void SetDisplaySize(int32_t width, int32_t height) { displayWidth_ = width, displayHeight_ = height; }
  // A quarter turn: the display's sides swap.
  void SwapDisplaySides() { std::swap(displayWidth_, displayHeight_); }
  // Puts the image's corner at (x, y) without changing how it is placed.
  void SetImagePosition(int32_t x, int32_t y) { imageX_ = x, imageY_ = y; }
  // The client area is no longer painted blank.
  void StopBlanking() { blankView_ = false; }

  // ---- Placement and painting ----
  // Places the image by Align (nothing without an image).
  void PlaceImage();
  // The Align and VFPAlign change actions.
  void AlignChanged();
  void VFPAlignChanged();
  // Paints the client area onto `surface`.
  void Paint(Bitmap& surface, const Rect& bounds);

  // ---- Zoom and scrolling (each zoom does nothing without an image) ----
  void Zoom();
  void ZoomByOriginal();
  enum class FitRule { Both, Width, Height };
  void ZoomToFit(FitRule rule);
  void FitToWindow();
  void ZoomByClick(double value);
  // Shows or hides each bar for the display size and ScrollBarMode.
  void UpdateScrollBars();
  int32_t HorzScrollPos() const;
  int32_t VertScrollPos() const;
  void SaveScrollPos();
  void RestoreScrollPos();
  void SetScrollPos(int32_t x, int32_t y);
  void OnScroll(ScrollBarId bar, int code, int pos);
  void OnWheel(unsigned flags, short delta);
  // The last mouse position in the image's displayed coordinates.
  double MouseImageX() const { return double(mouseX_) - imageX_; }
  double MouseImageY() const { return double(mouseY_) - imageY_; }

  // ---- Positioning and panning ----
  void MoveTo(int32_t x, int32_t y);
  void MoveXTo(int32_t x);
  void MoveYTo(int32_t y);
  void ShiftX(int32_t dx);
  void ShiftY(int32_t dy);
  void OnMouseMove(unsigned flags, int x, int y);
  void OnLButtonDown(int x, int y);
  void OnLButtonUp();

 private:
  void FinishZoom();
  void PaintBackground(Graphics& g);
  void PaintFrame(Graphics& g);
  void PaintImage(Graphics& g);
  int32_t ScrollPos(ScrollBarId bar) const;
  // Sets a bar's position; answers the position the window accepted.
  int32_t SetScrollPosAccepted(ScrollBarId bar, int32_t pos);
  // Sets a bar's position to `pos` and moves the image to -pos.
  void ScrollTo(ScrollBarId bar, int32_t pos);
  // Sets a bar's position and moves the image to minus the accepted position.
  void ScrollToAccepted(ScrollBarId bar, int32_t pos);
  void MoveAlong(ScrollBarId bar, int32_t offset);
  int64_t Overhang(ScrollBarId bar) const;
  // A quarter of the overhang back (direction -1) or forward (+1), within 0..overhang.
  void ScrollByQuarter(ScrollBarId bar, int direction);

  COleControl& owner_;
  const std::unique_ptr<Bitmap>& image_;
  CViewOptions options_;

  int32_t clientWidth_ = 0, clientHeight_ = 0;
  int32_t imageX_ = 0, imageY_ = 0;
  int32_t displayWidth_ = 0, displayHeight_ = 0;
  bool stretchToWindow_ = false;
  bool autoAlign_ = false;
  bool blankView_ = true;
  bool scrollBarsReady_ = false;
  bool horzBarVisible_ = false, vertBarVisible_ = false;
  int32_t savedHorzPos_ = 0, savedVertPos_ = 0;
  bool savedHorzValid_ = false, savedVertValid_ = false;
  int32_t mouseX_ = 0, mouseY_ = 0;
  bool dragging_ = false;
  int32_t dragAnchorX_ = 0, dragAnchorY_ = 0;
  mutable ScaledImageCache scaledImage_;
};

}  // namespace vellumark
