// Shared test fixtures: filled bitmaps and rasters, and installing an image
// into a control without going through a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/vellumark_ctrl.h"
#include "platform/automation/dispatch.h"
#include "platform/imaging/bitmap.h"
#include "raster/raster_image.h"

namespace vellumark {

// Test-only access to the control's internals.
class CtrlTestAccess {
 public:
  // Installs `image` as the current image the way a load does: display size
  // = image size, placement by Align, blank view off.
  static void InstallImage(CVellumarkCtrl& ctrl, std::unique_ptr<Bitmap> image);
  // The control's own undo history, for setting up a history as a load does.
  static CHistory& History(CVellumarkCtrl& ctrl) { return ctrl.history_; }
  // The view's stored properties, for setting them without change actions
  // (as restoring persisted properties does).
  static CViewOptions& ViewOptions(CVellumarkCtrl& ctrl) { return ctrl.view_.Options(); }
  static CImageDocument& Document(CVellumarkCtrl& ctrl) { return ctrl.document_; }
};

// A width x height bitmap of `format` with every pixel set to `argb`
// (indexed formats: palette entry 0 set to the colour, all indices 0).
std::unique_ptr<Bitmap> FilledBitmap(int width, int height, PixelFormat format, ARGB argb);
// A bitmap whose pixel (x, y) is f(x, y) as ARGB, stored in `format`.
std::unique_ptr<Bitmap> PatternBitmap(int width, int height, PixelFormat format, ARGB (*f)(int x, int y));
// A deterministic colourful pattern: r = x*7, g = y*13, b = (x+y)*3, a = 255.
ARGB GradientPixel(int x, int y);

// A raster of the given depth filled with one BGR(A) pixel value.
std::unique_ptr<CRasterImage> FilledRaster(int width, int height, int bitCount, uint8_t b, uint8_t g, uint8_t r,
                                           uint8_t a = 255);

// Reads pixel (x, y) of any bitmap as non-premultiplied ARGB.
ARGB PixelAt(const Bitmap& bitmap, int x, int y);

// A control with a headless window of the given client size, painted once.
std::unique_ptr<CVellumarkCtrl> MakeControl(int width = 640, int height = 480);

// Invokes a member by name through the dispatch interface; fails the test
// on an automation error.
Variant Call(CVellumarkCtrl& ctrl, const std::string& name, std::vector<Variant> args = {});
void Put(CVellumarkCtrl& ctrl, const std::string& name, Variant value);
Variant Get(CVellumarkCtrl& ctrl, const std::string& name);
// The HRESULT of an invocation (S_OK on success).
HRESULT TryCall(CVellumarkCtrl& ctrl, const std::string& name, std::vector<Variant> args = {});

// Path of a sample file in the repository's copy (tests/data/samples), by
// its sub-path there; a file the copy lacks fails the test that asks for it.
std::string TestDataPath(const std::string& relative);
// Path in the full sample collection named by VELLUMARK_SHARED_TESTDATA,
// for sweeps over it and for files the repository does not carry
// (copyleft); "" when the collection is absent.
std::string SharedTestDataPath(const std::string& relative);

// The repository's copy of a sample when it carries one, else the full
// collection's; "" when neither has it.
std::string SamplePath(const std::string& relative);

// In a test body: declares `var` as SamplePath(relative), or skips the test
// with a message when the file is not at hand (a file the repository does
// not carry, without the full collection beside the checkout).
#define VELLUMARK_SAMPLE(var, relative)                                                    \
  const std::string var = ::vellumark::SamplePath(relative);                               \
  if (var.empty())                                                                         \
  GTEST_SKIP() << (relative)                                                               \
               << " is not carried by the repository; it needs the full sample collection" \
                  " named by VELLUMARK_SHARED_TESTDATA"

}  // namespace vellumark
