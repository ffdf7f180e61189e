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
#include "document/image_document.h"
#include "platform/codecs/codec_registry.h"
#include "platform/codecs/color_management.h"
#include "platform/codecs/exif_orientation.h"

namespace vellumark {

// Turns a file, a TIFF page or a blank canvas into the control's current image, or clears the
// control when that fails. A load checks the name, decodes into CurrentImage, applies the loading
// options and installs the result, which resets the view, starts the history and counts the load.
// TIFF pages take the same path through LoadPage, with the wanted frame selected between decoding
// and installing. The stepping methods read the page file and index kept in document_ and go back
// through LoadFrame. When a load fails, ClearImage comes first and NoteOutcome stores the reason
// after it.
std::string PathExtension(const std::string& path) {
  // The search covers the whole path, not just the last component: "a.b.tif" gives ".TIF", while
  // "dir.v2/scan" gives ".V2/SCAN", which matches no known extension.
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = path.substr(dot);
  // The parameter is unsigned char because toupper is undefined for negative values, which bytes
  // above 127 become where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext;
}

// Judges the name alone and never opens the file. LoadImage does not ask it, so only the other
// entry points refuse a file for its extension.
bool HasLoadableExtension(const std::string& path) {
  static constexpr std::array<const char*, 11> kLoadable = {".BMP",  ".DIB", ".GIF",  ".PNG", ".JPG", ".JPE",
                                                            ".JPEG", ".TIF", ".TIFF", ".WMF", ".EMF"};
  const std::string ext = PathExtension(path);
  return std::any_of(kLoadable.begin(), kLoadable.end(), [&](const char* e) { return ext == e; });
}

bool HasTiffExtension(const std::string& path) {
  const std::string ext = PathExtension(path);
  return ext == ".TIF" || ext == ".TIFF";
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing; the decoder then has to report the failure.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Tests whether an image can be turned, without leaving it turned: two half turns bring each pixel
// back to its place. An image that flips in place skips the work and passes at once, and the
// status answered is that of the first turn.
Status TurnTwiceByHalf(Bitmap& image) {
  if (image.FlipsInPlace()) return Ok;
  const Status first = image.RotateFlip(Rotate180FlipNone);
  if (first != Ok) return first;
  image.RotateFlip(Rotate180FlipNone);
  return Ok;
}

// Works on the frame that is active now, so LoadPage and ShowAnimationFrame call it again after
// selecting another one.
void PrepareDecodedImage(const CDocumentOptions& options, Bitmap& image) {
  if (options.ColorManaged) ConvertToSrgb(image);
  if (options.AutoOrient) ApplyExifOrientation(image);
}

namespace {
constexpr const char* kNotLoadableName =
    "not an image file name (.bmp .dib .gif .jpg .jpe .jpeg .png .tif .tiff .wmf .emf)";

// A ratio below 1 cannot divide the image size; such loads are refused.
bool ValidRatio(int16_t ratio) { return ratio >= 1; }
}  // namespace

// Why a file named for loading cannot be loaded before it is read; "" when
// it may be.
static std::string LoadPathProblem(const std::string& path) {
  if (path.empty()) return "no file name given";
  if (!PathExists(path)) return "file not found";
  return "";
}

// An empty reason means success: it clears lastError_ and answers true, which lets callers return
// this result directly. The counter goes up for every non-empty reason, even one with the same
// text as before.
bool CVellumarkCtrl::NoteOutcome(std::string reason) {
  if (!reason.empty()) ++lastErrorCount_;
  lastError_ = std::move(reason);
  return lastError_.empty();
}

bool CVellumarkCtrl::DecodeIntoCurrentImage(const std::string& FilePath) {
  view_.SetDisplaySize(view_.ClientWidth(), view_.ClientHeight());
  UpdateScrollBars();
  // The old image and the history copies are let go before decoding, so old and new need not be in
  // memory together. The price is that a failed load cannot fall back on the previous picture.
  CurrentImage.reset();
  history_.ReleaseCopies();
  DecodeOptions decode;
  decode.ColorManaged = document_.Options().ColorManaged;
  CurrentImage = LoadBitmapFromFile(FilePath, decode);
  // A file that decodes may still have a word to say (data cut short).
  const std::string note = CurrentImage->GetDecodeNote();
  if (CurrentImage->IsValid()) {
    // A valid image with a note still counts as loaded, but the note goes into lastError_ and
    // raises the error count; without a note this call clears the last error.
    NoteOutcome(note);
    PrepareDecodedImage(document_.Options(), *CurrentImage);
    return true;
  }
  // The note was copied out above because this call replaces the bitmap it came from.
  ClearImage();
  NoteOutcome(note.empty() ? "cannot decode the file" : note);
  return false;
}

// Expects a valid CurrentImage and W and H equal to its size. Passing false for updateView leaves
// the scroll bars and repaint to the caller, as NewImage needs while its pixels are still
// unfilled.
bool CVellumarkCtrl::InstallCurrentImage(int32_t W, int32_t H, bool updateView) {
  view_.ShowNewImage(W, H);
  // An image that cannot even be turned is not shown.
  if (TurnTwiceByHalf(*CurrentImage) != Ok) {
    ClearImage();
    NoteOutcome("image cannot be shown");
    return false;
  }
  history_.Start(CurrentImage.get());
  ++loadCount_;
  if (updateView) {
    UpdateScrollBars();
    Repaint();
  }
  return true;
}

bool CVellumarkCtrl::InstallShrunkImage(int16_t Ratio) {
  // Integer division drops the remainder: 1000 x 7 at ratio 8 gives 125 x 0, which is refused
  // below, while 1000 x 9 gives 125 x 1.
  const int32_t w = CurrentImage->GetWidth() / Ratio, h = CurrentImage->GetHeight() / Ratio;
  if (w < 1 || h < 1) {
    ClearImage();
    NoteOutcome("ratio leaves no pixels of the image");
    return false;
  }
  Resize(w, h);
  return InstallCurrentImage(w, h, true);
}

void CVellumarkCtrl::LoadImage(const std::string& FilePath) {
  // A refused name also clears the control, so the previous picture never stays up as if it were
  // the file asked for.
  if (FilePath.empty() || !PathExists(FilePath)) {
    ClearImage();
    NoteOutcome(LoadPathProblem(FilePath));
    return;
  }
  if (!DecodeIntoCurrentImage(FilePath)) return;
  InstallCurrentImage(CurrentImage->GetWidth(), CurrentImage->GetHeight(), true);
}

void CVellumarkCtrl::LoadImageWithRatio(const std::string& FilePath, int16_t Ratio) {
  if (FilePath.empty() || !HasLoadableExtension(FilePath) || !PathExists(FilePath) || !ValidRatio(Ratio)) {
    ClearImage();
    std::string why = LoadPathProblem(FilePath);
    // The path problem is reported ahead of the others, so a missing "a.txt" is "file not found".
    // With path and extension in order, only the ratio can have failed the test above.
    if (why.empty()) why = !HasLoadableExtension(FilePath) ? kNotLoadableName : "ratio below 1";
    NoteOutcome(why);
    return;
  }
  if (DecodeIntoCurrentImage(FilePath)) InstallShrunkImage(Ratio);
}

// Shared by both frame loaders; Page counts from 1, and no Ratio means full size. The page index
// changes only on success, and recording the page file is left to LoadFrame.
bool CVellumarkCtrl::LoadPage(const std::string& FilePath, int32_t Page, std::optional<int16_t> Ratio) {
  // GetFrameCount decodes the file, so the cheap tests stand before it and short-circuit. The
  // reasons below are tried one by one, which leaves a page number out of range as the last
  // possibility.
  if (FilePath.empty() || !HasTiffExtension(FilePath) || !PathExists(FilePath) || Page <= 0 ||
      GetFrameCount(FilePath) < Page || (Ratio && !ValidRatio(*Ratio))) {
    ClearImage();
    std::string why = LoadPathProblem(FilePath);
    if (why.empty() && !HasTiffExtension(FilePath)) why = "not a TIFF file name (.tif or .tiff)";
    if (why.empty() && Ratio && !ValidRatio(*Ratio)) why = "ratio below 1";
    if (why.empty()) why = "no page " + std::to_string(Page) + " in the file";
    NoteOutcome(why);
    return false;
  }
  if (!DecodeIntoCurrentImage(FilePath)) return false;
  // A page that does not decode is not shown as if it were the first one.
  if (CurrentImage->SelectActiveFrame(FrameDimensionPage, static_cast<uint32_t>(Page - 1)) != Ok) {
    // The note has to be read before ClearImage swaps the bitmap for an invalid one.
    const std::string why = CurrentImage->GetDecodeNote();
    ClearImage();
    NoteOutcome(why.empty() ? "page " + std::to_string(Page) + " cannot be decoded" : why);
    return false;
  }
  // DecodeIntoCurrentImage applied the options before this page was selected, so they are applied
  // again to the page now active.
  PrepareDecodedImage(document_.Options(), *CurrentImage);
  const bool shown = Ratio ? InstallShrunkImage(*Ratio)
                           : InstallCurrentImage(CurrentImage->GetWidth(), CurrentImage->GetHeight(), true);
  if (!shown) return false;
  document_.SetPageIndex(Page);
  return true;
}

void CVellumarkCtrl::LoadFrame(const std::string& FilePath, int32_t Page) {
  if (!LoadPage(FilePath, Page, std::nullopt)) return;
  document_.SetPageFile(FilePath);
  UpdateScrollBars();
  Repaint();
}

// Leaves the page file as it was, although LoadPage has already moved the page index.
void CVellumarkCtrl::LoadFrameWithRatio(const std::string& FilePath, int32_t Page, int16_t Ratio) {
  if (!LoadPage(FilePath, Page, Ratio)) return;
  UpdateScrollBars();
  Repaint();
}

// Answers 0 for every failure, so callers can compare against a page number without a separate
// error test. Each call decodes the file anew and does not touch CurrentImage or the last error.
int32_t CVellumarkCtrl::GetFrameCount(const std::string& FilePath) {
  if (FilePath.empty() || !HasTiffExtension(FilePath) || !PathExists(FilePath)) return 0;
  const auto image = LoadBitmapFromFile(FilePath);
  if (!image->IsValid()) return 0;
  const std::vector<Guid> dimensions = image->GetFrameDimensionsList();
  if (dimensions.empty()) return 0;
  return static_cast<int32_t>(image->GetFrameCount(dimensions.front()));
}

void CVellumarkCtrl::NextPage() {
  const std::string file = document_.PageFile();
  const int32_t page = document_.PageIndex();
  if (file.empty()) return;
  const int32_t n = GetFrameCount(file);
  if (n < 1) return;
  if (page < n) {
    const int32_t old = page;
    LoadFrame(file, old + 1);
    // Set even when LoadFrame failed, so stepping gets past a bad page: if page 2 of 3 does not
    // decode, the index still becomes 2 and the next call asks for page 3.
    document_.SetPageIndex(old + 1);
  } else {
    // There is no wrap to the first page; the last one is loaded again.
    LoadFrame(file, page);
  }
}

// Asks for no page count first, unlike NextPage: if the file has gone, LoadPage refuses it and
// clears the control, where NextPage would return with the picture unchanged.
void CVellumarkCtrl::PrevPage() {
  const std::string file = document_.PageFile();
  const int32_t page = document_.PageIndex();
  if (file.empty()) return;
  if (page > 1) {
    const int32_t old = page;
    LoadFrame(file, old - 1);
    // As in NextPage, the index moves even when the page failed to load.
    document_.SetPageIndex(old - 1);
  } else {
    LoadFrame(file, 1);
  }
}

void CVellumarkCtrl::TopPage() {
  const std::string file = document_.PageFile();
  if (!file.empty() && GetFrameCount(file) >= 1) LoadFrame(file, 1);
}

void CVellumarkCtrl::BottomPage() {
  const std::string file = document_.PageFile();
  if (file.empty()) return;
  const int32_t n = GetFrameCount(file);
  if (n >= 1) LoadFrame(file, n);
}

void CVellumarkCtrl::JumpPage(int32_t Page) {
  const std::string file = document_.PageFile();
  if (file.empty()) return;
  const int32_t n = GetFrameCount(file);
  // A page out of range is ignored here, before LoadPage could clear the picture for it.
  if (n >= 1 && Page >= 1 && Page <= n) LoadFrame(file, Page);
}

int32_t CVellumarkCtrl::GetCurrentPageNumber() { return document_.PageIndex(); }

bool CVellumarkCtrl::ShowAnimationFrame(uint32_t index) {
  if (!CurrentImage || !CurrentImage->IsValid() || index >= CurrentImage->GetFrameCount(FrameDimensionTime))
    return false;
  // The frame already active counts as shown, without decoding or repainting.
  if (index == CurrentImage->GetActiveFrame()) return true;
  const int w = CurrentImage->GetWidth(), h = CurrentImage->GetHeight();
  if (CurrentImage->SelectActiveFrame(FrameDimensionTime, index) != Ok) return false;
  PrepareDecodedImage(document_.Options(), *CurrentImage);
  // Frames share one size; an image turned since it was loaded comes back
  // unturned, so the view starts again from the frame's size.
  if (CurrentImage->GetWidth() != w || CurrentImage->GetHeight() != h) {
    view_.ShowNewImage(CurrentImage->GetWidth(), CurrentImage->GetHeight());
    UpdateScrollBars();
  }
  Repaint();
  return true;
}

// Applies the tests a load would, including the turn, but on a bitmap of its own: the current
// image and the last error stay as they are.
bool CVellumarkCtrl::CheckValidFormat(const std::string& FilePath) {
  if (FilePath.empty() || !HasLoadableExtension(FilePath) || !PathExists(FilePath)) return false;
  const auto image = LoadBitmapFromFile(FilePath);
  return image->IsValid() && TurnTwiceByHalf(*image) == Ok;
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
  // OLE_COLOR holds red in its lowest byte and blue in its third, while a 24-bit row stores blue
  // first. 0x00FF8040 therefore becomes the bytes FF, 80, 40; the top byte is dropped.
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
  // An invalid bitmap takes the place of null, so code that asks CurrentImage->IsValid() after a
  // clear has an object to ask. The last error, page file and page index are not touched.
  CurrentImage = Bitmap::Invalid(InvalidParameter);
  view_.ShowNothing();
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
  VELLUMARK_BIND_PROPERTY(b, AutoOrient);
  VELLUMARK_BIND_PROPERTY(b, ColorManaged);
  VELLUMARK_BIND_READONLY_PROPERTY(b, LastError);
}

}  // namespace vellumark
