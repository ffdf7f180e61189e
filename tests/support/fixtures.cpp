// Shared test fixtures.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vellumark {

namespace {
// Text renders the same on every machine: the tests see only the fonts of
// the private configuration the build writes, unless the caller chose one.
// Set before main, so before fontconfig first reads its configuration.
const bool kPrivateFonts = [] { return ::setenv("FONTCONFIG_FILE", VELLUMARK_TEST_FONTS_CONF, 0) == 0; }();
}  // namespace

void CtrlTestAccess::InstallImage(CVellumarkCtrl& ctrl, std::unique_ptr<Bitmap> image) {
  ctrl.CurrentImage = std::move(image);
  // A null image is shown as 0 x 0.
  ctrl.view_.ShowNewImage(ctrl.CurrentImage ? ctrl.CurrentImage->GetWidth() : 0,
                          ctrl.CurrentImage ? ctrl.CurrentImage->GetHeight() : 0);
  ctrl.UpdateScrollBars();
  ctrl.Repaint();
  // Handles the repaint just requested, so that a later NeedsPaint(), as read by Observe in
  // effect_fixtures.h, reflects the call under test and not this installation.
  if (MessageWindow* w = ctrl.GetWindow()) w->Update();
}

// The casts keep only the low eight bits, so each channel wraps: x = 37 gives red 259, stored as
// 3, and y = 20 gives green 260, stored as 4.
ARGB GradientPixel(int x, int y) {
  return MakeARGB(255, static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13), static_cast<uint8_t>((x + y) * 3));
}

// Since f is a plain function pointer, a lambda passed here cannot capture anything; FilledBitmap
// has to work around that.
std::unique_ptr<Bitmap> PatternBitmap(int width, int height, PixelFormat format, ARGB (*f)(int x, int y)) {
  // Build in 32bppARGB, then convert to the requested format.
  auto argb = Bitmap::Create(width, height, PixelFormat32bppARGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = argb->Row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      const ARGB c = f(x, y);
      // Bytes lie in memory as blue, green, red, alpha: 0xFF102030 is stored as 30 20 10 FF.
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = c >> 24;
    }
  }
  if (format == PixelFormat32bppARGB) return argb;
  // The stored colours are whatever Clone's conversion yields, so a format with less depth or no
  // alpha need not read back exactly as f gave them.
  return argb->Clone(Rect{0, 0, width, height}, format);
}

std::unique_ptr<Bitmap> FilledBitmap(int width, int height, PixelFormat format, ARGB argb) {
  if (IsIndexedPixelFormat(format)) {
    auto b = Bitmap::Create(width, height, format);
    ColorPalette palette;
    b->GetPalette(palette);
    // Only entry 0 changes. The fill relies on the new bitmap's indices being 0, and the palette
    // is read first so that its other entries survive.
    palette.Entries[0] = argb;
    b->SetPalette(palette);
    return b;
  }
  // A static can be used by the lambda without a capture, which keeps it convertible to a function
  // pointer. It is assigned on every call, since an initialiser would run only once per thread;
  // thread_local keeps parallel fills apart.
  static thread_local ARGB colour;
  colour = argb;
  return PatternBitmap(width, height, format, [](int, int) { return colour; });
}

std::unique_ptr<CRasterImage> FilledRaster(int width, int height, int bitCount, uint8_t b, uint8_t g, uint8_t r,
                                           uint8_t a) {
  // Three bytes are written for each pixel, so bitCount has to be 24 or 32.
  auto raster = std::make_unique<CRasterImage>();
  RasterDescriptor d;
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biBitCount = static_cast<uint16_t>(bitCount);
  // A failed Create still returns the object, not null, and reports nothing to the test, unlike
  // BlankRaster in effect_fixtures.h.
  if (!raster->Create(d)) return raster;
  const int step = bitCount / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = raster->PixelAddress(x, y);
      p[0] = b, p[1] = g, p[2] = r;
      // At 24 bits the step is 3 and the alpha argument is ignored.
      if (step == 4) p[3] = a;
    }
  return raster;
}

ARGB PixelAt(const Bitmap& bitmap, int x, int y) {
  // LockBits is not const, hence the cast; the lock is for reading only and delivers into the
  // local buffer.
  auto& b = const_cast<Bitmap&>(bitmap);
  BitmapData data;
  uint8_t px[4] = {};
  data.Stride = 4;
  data.Scan0 = px;
  // The lock converts the single pixel to 32 bits in px, whose stride is therefore 4. A failed
  // lock returns 0, which looks the same as a fully transparent black pixel.
  if (b.LockBits(Rect{x, y, 1, 1}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB, &data) != Ok)
    return 0;
  b.UnlockBits(&data);
  return MakeARGB(px[3], px[2], px[1], px[0]);
}

std::unique_ptr<CVellumarkCtrl> MakeControl(int width, int height) {
  auto ctrl = std::make_unique<CVellumarkCtrl>();
  // State is reset before the window exists, and the closing Update() handles the first paint, so
  // tests start without one pending.
  ctrl->OnResetState();
  EXPECT_TRUE(ctrl->CreateControlWindow(width, height));
  ctrl->GetWindow()->Update();
  return ctrl;
}

HRESULT TryCall(CVellumarkCtrl& ctrl, const std::string& name, std::vector<Variant> args) {
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  const DISPID id = t.GetIDOfName(name);
  // An unknown name comes back as a result here, without failing the test, so tests can check for
  // it.
  if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  Variant result;
  // Only the method flag is passed; property reads go through Call.
  const HRESULT hr = t.Invoke(&ctrl, id, DISPATCH_METHOD, args, &result);
  if (MessageWindow* w = ctrl.GetWindow()) w->Update();
  return hr;
}

Variant Call(CVellumarkCtrl& ctrl, const std::string& name, std::vector<Variant> args) {
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  const DISPID id = t.GetIDOfName(name);
  EXPECT_NE(id, DISPID_UNKNOWN) << name;
  Variant result;
  // Passing both flags lets one function serve methods and property reads, which is why Get simply
  // forwards here.
  const HRESULT hr = t.Invoke(&ctrl, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, &result);
  EXPECT_EQ(hr, S_OK) << name << ": " << DescribeHResult(hr);
  if (MessageWindow* w = ctrl.GetWindow()) w->Update();
  return result;
}

void Put(CVellumarkCtrl& ctrl, const std::string& name, Variant value) {
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  const DISPID id = t.GetIDOfName(name);
  EXPECT_NE(id, DISPID_UNKNOWN) << name;
  // The new value travels as the sole argument, and no result is requested.
  const Variant args[] = {std::move(value)};
  const HRESULT hr = t.Invoke(&ctrl, id, DISPATCH_PROPERTYPUT, args, nullptr);
  EXPECT_EQ(hr, S_OK) << name << ": " << DescribeHResult(hr);
  if (MessageWindow* w = ctrl.GetWindow()) w->Update();
}

Variant Get(CVellumarkCtrl& ctrl, const std::string& name) { return Call(ctrl, name); }

namespace {
// The sample roots; the environment may point them elsewhere (the fresh-clone
// check runs this binary against a copy of the tree without the collection).
std::string Root(const char* variable, const char* built_in) {
  const char* v = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  return v != nullptr && *v != '\0' ? v : built_in;
}
std::string CarriedRoot() { return Root("VELLUMARK_TESTDATA", VELLUMARK_TESTDATA); }
std::string SharedRoot() { return Root("VELLUMARK_SHARED_TESTDATA", VELLUMARK_SHARED_TESTDATA); }
}  // namespace

std::string TestDataPath(const std::string& relative) {
  const std::string path = CarriedRoot() + "/" + relative;
  // The failure is recorded without stopping the test, and the path is returned all the same.
  if (!std::filesystem::exists(path))
    ADD_FAILURE() << relative << " is not in tests/data/samples: copy it there with its licence row, "
                  << "or read it through SamplePath if the repository may not carry it";
  return path;
}

std::string SharedTestDataPath(const std::string& relative) {
  // Only the collection's directory is checked, so a non-empty result does not prove that the file
  // exists; SamplePath tests that itself.
  if (!std::filesystem::is_directory(SharedRoot())) return "";
  return SharedRoot() + "/" + relative;
}

std::string SamplePath(const std::string& relative) {
  const std::string carried = CarriedRoot() + "/" + relative;
  if (std::filesystem::exists(carried)) return carried;
  const std::string shared = SharedTestDataPath(relative);
  return !shared.empty() && std::filesystem::exists(shared) ? shared : "";
}

}  // namespace vellumark
