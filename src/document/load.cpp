// Loading image files and TIFF pages into the control, stepping through
// pages, testing files, blank images and clearing the control.
#include "document/load.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "control/dispatch_binding.h"
#include "platform/codecs/codec_registry.h"

namespace vellumark {

std::string PathExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext;
}

bool HasLoadableExtension(const std::string& path) {
  static constexpr std::array<const char*, 11> kLoadable = {".BMP", ".DIB", ".GIF", ".PNG", ".JPG", ".JPE",
                                                            ".JPEG", ".TIF", ".TIFF", ".WMF", ".EMF"};
  const std::string ext = PathExtension(path);
  return std::any_of(kLoadable.begin(), kLoadable.end(), [&](const char* e) { return ext == e; });
}

bool HasTiffExtension(const std::string& path) {
  const std::string ext = PathExtension(path);
  return ext == ".TIF" || ext == ".TIFF";
}

bool PathExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

namespace {
// A ratio below 1 cannot divide the image size; such loads are refused.
bool ValidRatio(int16_t ratio) { return ratio >= 1; }
}  // namespace

bool CVellumarkCtrl::DecodeIntoCurrentImage(const std::string& FilePath) {
  DisplayWidth = ClientWidth;
  DisplayHeight = ClientHeight;
  UpdateScrollBars();
  CurrentImage.reset();
  history_.ReleaseCopies();
  CurrentImage = LoadBitmapFromFile(FilePath);
  if (CurrentImage->IsValid()) return true;
  ClearImage();
  return false;
}

bool CVellumarkCtrl::InstallCurrentImage(int32_t W, int32_t H, bool updateView) {
  DisplayWidth = W;
  DisplayHeight = H;
  StretchToWindow = false;
  ImageX = ImageY = 0;
  AutoAlign = true;
  BlankView = false;
  // An image that cannot even be turned is not shown.
  if (CurrentImage->RotateFlip(Rotate180FlipNone) != Ok) {
    ClearImage();
    return false;
  }
  CurrentImage->RotateFlip(Rotate180FlipNone);
  history_.Start(CurrentImage.get());
  if (updateView) {
    UpdateScrollBars();
    Repaint();
  }
  return true;
}

bool CVellumarkCtrl::InstallShrunkImage(int16_t Ratio) {
  const int32_t w = CurrentImage->GetWidth() / Ratio, h = CurrentImage->GetHeight() / Ratio;
  if (w < 1 || h < 1) {
    ClearImage();
    return false;
  }
  Resize(w, h);
  return InstallCurrentImage(w, h, true);
}

void CVellumarkCtrl::LoadImage(const std::string& FilePath) {
  if (FilePath.empty() || !PathExists(FilePath)) {
    ClearImage();
    return;
  }
  if (!DecodeIntoCurrentImage(FilePath)) return;
  InstallCurrentImage(CurrentImage->GetWidth(), CurrentImage->GetHeight(), true);
}

void CVellumarkCtrl::LoadImageWithRatio(const std::string& FilePath, int16_t Ratio) {
  if (FilePath.empty() || !HasLoadableExtension(FilePath) || !PathExists(FilePath) || !ValidRatio(Ratio)) {
    ClearImage();
    return;
  }
  if (DecodeIntoCurrentImage(FilePath)) InstallShrunkImage(Ratio);
}

bool CVellumarkCtrl::LoadPage(const std::string& FilePath, int32_t Page, std::optional<int16_t> Ratio) {
  if (FilePath.empty() || !HasTiffExtension(FilePath) || !PathExists(FilePath) || Page <= 0 ||
      GetFrameCount(FilePath) < Page || (Ratio && !ValidRatio(*Ratio))) {
    ClearImage();
    return false;
  }
  if (!DecodeIntoCurrentImage(FilePath)) return false;
  // A page that does not decode is not shown as if it were the first one.
  if (CurrentImage->SelectActiveFrame(FrameDimensionPage, static_cast<uint32_t>(Page - 1)) != Ok) {
    ClearImage();
    return false;
  }
  const bool shown = Ratio ? InstallShrunkImage(*Ratio)
                           : InstallCurrentImage(CurrentImage->GetWidth(), CurrentImage->GetHeight(), true);
  if (!shown) return false;
  PageIndex = Page;
  return true;
}

void CVellumarkCtrl::LoadFrame(const std::string& FilePath, int32_t Page) {
  if (!LoadPage(FilePath, Page, std::nullopt)) return;
  PageFile = FilePath;
  UpdateScrollBars();
  Repaint();
}

void CVellumarkCtrl::LoadFrameWithRatio(const std::string& FilePath, int32_t Page, int16_t Ratio) {
  if (!LoadPage(FilePath, Page, Ratio)) return;
  UpdateScrollBars();
  Repaint();
}

int32_t CVellumarkCtrl::GetFrameCount(const std::string& FilePath) {
  if (FilePath.empty() || !HasTiffExtension(FilePath) || !PathExists(FilePath)) return 0;
  const auto image = LoadBitmapFromFile(FilePath);
  if (!image->IsValid()) return 0;
  const std::vector<Guid> dimensions = image->GetFrameDimensionsList();
  if (dimensions.empty()) return 0;
  return static_cast<int32_t>(image->GetFrameCount(dimensions.front()));
}

void CVellumarkCtrl::NextPage() {
  if (PageFile.empty()) return;
  const int32_t n = GetFrameCount(PageFile);
  if (n < 1) return;
  if (PageIndex < n) {
    const int32_t old = PageIndex;
    LoadFrame(PageFile, old + 1);
    PageIndex = old + 1;
  } else {
    LoadFrame(PageFile, PageIndex);
  }
}

void CVellumarkCtrl::PrevPage() {
  if (PageFile.empty()) return;
  if (PageIndex > 1) {
    const int32_t old = PageIndex;
    LoadFrame(PageFile, old - 1);
    PageIndex = old - 1;
  } else {
    LoadFrame(PageFile, 1);
  }
}

void CVellumarkCtrl::TopPage() {
  if (!PageFile.empty() && GetFrameCount(PageFile) >= 1) LoadFrame(PageFile, 1);
}

void CVellumarkCtrl::BottomPage() {
  if (PageFile.empty()) return;
  const int32_t n = GetFrameCount(PageFile);
  if (n >= 1) LoadFrame(PageFile, n);
}

void CVellumarkCtrl::JumpPage(int32_t Page) {
  if (PageFile.empty()) return;
  const int32_t n = GetFrameCount(PageFile);
  if (n >= 1 && Page >= 1 && Page <= n) LoadFrame(PageFile, Page);
}

int32_t CVellumarkCtrl::GetCurrentPageNumber() { return PageIndex; }

bool CVellumarkCtrl::CheckValidFormat(const std::string& FilePath) {
  if (FilePath.empty() || !HasLoadableExtension(FilePath) || !PathExists(FilePath)) return false;
  const auto image = LoadBitmapFromFile(FilePath);
  if (!image->IsValid() || image->RotateFlip(Rotate180FlipNone) != Ok) return false;
  image->RotateFlip(Rotate180FlipNone);
  return true;
}

void CVellumarkCtrl::NewImage(int16_t Width, int16_t Height, int16_t Dpi, OLE_COLOR BackColor) {
  CurrentImage.reset();
  CurrentImage = Bitmap::Create(Width, Height, PixelFormat24bppRGB);
  CurrentImage->SetResolution(Dpi, Dpi);
  history_.ReleaseCopies();
  if (!CurrentImage->IsValid()) {
    ClearImage();
    return;
  }
  if (!InstallCurrentImage(Width, Height, false)) return;
  // Every pixel is black, so replacing black by BackColor (Recolor) fills
  // the image with it. Filled row by row in place, without the source copy
  // a redraw through attributes would take.
  const auto c = static_cast<uint32_t>(BackColor);
  const uint8_t bgr[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = CurrentImage->Row(y);
    for (int x = 0; x < Width; ++x) std::memcpy(row + 3 * x, bgr, 3);
  }
  RefreshAfterEdit();
  UpdateScrollBars();
  Repaint();
}

void CVellumarkCtrl::ClearImage() {
  CurrentImage.reset();
  history_.ReleaseCopies();
  CurrentImage = Bitmap::Invalid(InvalidParameter);
  DisplayWidth = DisplayHeight = 0;
  ImageX = ImageY = 0;
  AutoAlign = true;
  BlankView = true;
  StretchToWindow = false;
  history_.Clear();
  UpdateScrollBars();
  Repaint();
}

void RegisterLoadMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, LoadImage);
  VELLUMARK_BIND_METHOD(b, LoadImageWithRatio);
  VELLUMARK_BIND_METHOD(b, LoadFrame);
  VELLUMARK_BIND_METHOD(b, LoadFrameWithRatio);
  VELLUMARK_BIND_METHOD(b, GetFrameCount);
  VELLUMARK_BIND_METHOD(b, NextPage);
  VELLUMARK_BIND_METHOD(b, PrevPage);
  VELLUMARK_BIND_METHOD(b, TopPage);
  VELLUMARK_BIND_METHOD(b, BottomPage);
  VELLUMARK_BIND_METHOD(b, JumpPage);
  VELLUMARK_BIND_METHOD(b, GetCurrentPageNumber);
  VELLUMARK_BIND_METHOD(b, CheckValidFormat);
  VELLUMARK_BIND_METHOD(b, NewImage);
  VELLUMARK_BIND_METHOD(b, ClearImage);
}

}  // namespace vellumark
