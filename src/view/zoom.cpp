// Zoom: the display size from ZoomValue, the image size or the client size,
// stretching over the whole client area, and zooming on a clicked point.
#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "control/dispatch_binding.h"
#include "view/view_arith.h"

namespace vellumark {

namespace {
// Display sizes are accepted only when both sides are greater than 10.
constexpr int32_t kMinDisplaySide = 10;

// The truncated new display size when both sides pass the acceptance rule;
// empty when either does not (or does not fit a long).
std::optional<std::pair<int32_t, int32_t>> Accepted(double width, double height) {
  const auto w = view::Truncate(width), h = view::Truncate(height);
  if (!w || !h || *w <= kMinDisplaySide || *h <= kMinDisplaySide) return std::nullopt;
  return std::pair{*w, *h};
}
}  // namespace

void CImageView::FinishZoom() {
  autoAlign_ = true;
  blankView_ = false;
  stretchToWindow_ = false;
  UpdateScrollBars();
  Repaint();
}

void CImageView::Zoom() {
  if (!image_) return;
  // A factor of 0 or less (or NaN) would make the display size negative or
  // empty: it is refused and the display size stays.
  const double factor = options_.ZoomValue;
  if (factor > 0) {
    if (auto size = Accepted(displayWidth_ * factor, displayHeight_ * factor))
      std::tie(displayWidth_, displayHeight_) = *size;
  }
  FinishZoom();
}

void CImageView::ZoomByOriginal() {
  if (!image_) return;
  const int32_t w = image_->GetWidth(), h = image_->GetHeight();
  const double factor = options_.ZoomValue;
  if (factor > 0) {
    const auto size = Accepted(w * factor, h * factor);
    std::tie(displayWidth_, displayHeight_) = size ? *size : std::pair{w, h};
  }
  FinishZoom();
}

void CImageView::ZoomToFit(FitRule rule) {
  if (!image_) return;
  FitToWindow();  // hides the bars, so the client area is the whole window
  const int32_t w = image_->GetWidth(), h = image_->GetHeight();
  std::optional<std::pair<int32_t, int32_t>> size;
  if (w > 0 && h > 0) {
    const double byWidth = double(clientWidth_) / w, byHeight = double(clientHeight_) / h;
    const double ratio = rule == FitRule::Width    ? byWidth
                         : rule == FitRule::Height ? byHeight
                                                   : std::min(byWidth, byHeight);
    size = Accepted(w * ratio, h * ratio);
  }
  std::tie(displayWidth_, displayHeight_) = size ? *size : std::pair{w, h};
  FinishZoom();
}

void CImageView::FitToWindow() {
  if (!image_) return;
  stretchToWindow_ = true;
  autoAlign_ = false;
  blankView_ = false;
  UpdateScrollBars();
  Repaint();
}

void CImageView::ZoomByClick(double value) {
  if (!image_) return;
  options_.Align = 4;  // Center
  const int64_t x = view::TruncateSaturated(MouseImageX());
  const int64_t y = view::TruncateSaturated(MouseImageY());
  const int32_t w = ShownWidth(), h = ShownHeight();
  if (w > clientWidth_ && h > clientHeight_) {
    options_.CenterValueX = view::ClampToLong(x * 100 / w);
    options_.CenterValueY = view::ClampToLong(y * 100 / h);
  } else {
    options_.CenterValueX = options_.CenterValueY = -1;
  }
  PlaceImage();
  options_.ZoomValue = value;
  Zoom();
  UpdateScrollBars();
}

void CVellumarkCtrl::Zoom() { view_.Zoom(); }
void CVellumarkCtrl::ZoomByOriginal() { view_.ZoomByOriginal(); }
void CVellumarkCtrl::ZoomToFit() { view_.ZoomToFit(CImageView::FitRule::Both); }
void CVellumarkCtrl::ZoomToFitByWidth() { view_.ZoomToFit(CImageView::FitRule::Width); }
void CVellumarkCtrl::ZoomToFitByHeight() { view_.ZoomToFit(CImageView::FitRule::Height); }
void CVellumarkCtrl::FitToWindow() { view_.FitToWindow(); }
void CVellumarkCtrl::ZoomByClick(double Value) { view_.ZoomByClick(Value); }

void RegisterZoomMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Zoom);
  VELLUMARK_BIND_METHOD(b, ZoomByOriginal);
  VELLUMARK_BIND_METHOD(b, ZoomToFit);
  VELLUMARK_BIND_METHOD(b, ZoomToFitByWidth);
  VELLUMARK_BIND_METHOD(b, ZoomToFitByHeight);
  VELLUMARK_BIND_METHOD(b, FitToWindow);
  VELLUMARK_BIND_METHOD(b, ZoomByClick);
}

}  // namespace vellumark
