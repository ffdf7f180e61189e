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

void CVellumarkCtrl::FinishZoom() {
  AutoAlign = true;
  BlankView = false;
  StretchToWindow = false;
  UpdateScrollBars();
  Repaint();
}

void CVellumarkCtrl::Zoom() {
  if (!CurrentImage) return;
  // A factor of 0 or less (or NaN) would make the display size negative or
  // empty: it is refused and the display size stays.
  if (ZoomValue > 0) {
    if (auto size = Accepted(DisplayWidth * ZoomValue, DisplayHeight * ZoomValue))
      std::tie(DisplayWidth, DisplayHeight) = *size;
  }
  FinishZoom();
}

void CVellumarkCtrl::ZoomByOriginal() {
  if (!CurrentImage) return;
  const int32_t w = CurrentImage->GetWidth(), h = CurrentImage->GetHeight();
  if (ZoomValue > 0) {
    const auto size = Accepted(w * ZoomValue, h * ZoomValue);
    std::tie(DisplayWidth, DisplayHeight) = size ? *size : std::pair{w, h};
  }
  FinishZoom();
}

void CVellumarkCtrl::ZoomToRatio(FitRule rule) {
  if (!CurrentImage) return;
  FitToWindow();  // hides the bars, so the client area is the whole window
  const int32_t w = CurrentImage->GetWidth(), h = CurrentImage->GetHeight();
  std::optional<std::pair<int32_t, int32_t>> size;
  if (w > 0 && h > 0) {
    const double byWidth = double(ClientWidth) / w, byHeight = double(ClientHeight) / h;
    const double ratio = rule == FitRule::Width ? byWidth : rule == FitRule::Height ? byHeight
                                                                                     : std::min(byWidth, byHeight);
    size = Accepted(w * ratio, h * ratio);
  }
  std::tie(DisplayWidth, DisplayHeight) = size ? *size : std::pair{w, h};
  FinishZoom();
}

void CVellumarkCtrl::ZoomToFit() { ZoomToRatio(FitRule::Both); }
void CVellumarkCtrl::ZoomToFitByWidth() { ZoomToRatio(FitRule::Width); }
void CVellumarkCtrl::ZoomToFitByHeight() { ZoomToRatio(FitRule::Height); }

void CVellumarkCtrl::FitToWindow() {
  if (!CurrentImage) return;
  StretchToWindow = true;
  AutoAlign = false;
  BlankView = false;
  UpdateScrollBars();
  Repaint();
}

void CVellumarkCtrl::ZoomByClick(double Value) {
  if (!CurrentImage) return;
  Align = 4;  // Center
  const int64_t x = view::TruncateSaturated(GetCurrentImageXpos());
  const int64_t y = view::TruncateSaturated(GetCurrentImageYpos());
  const int32_t w = GetCurrentImageWidth(), h = GetCurrentImageHeight();
  if (w > ClientWidth && h > ClientHeight) {
    CenterValueX = view::ClampToLong(x * 100 / w);
    CenterValueY = view::ClampToLong(y * 100 / h);
  } else {
    CenterValueX = CenterValueY = -1;
  }
  PlaceImage();
  ZoomValue = Value;
  Zoom();
  UpdateScrollBars();
}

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
