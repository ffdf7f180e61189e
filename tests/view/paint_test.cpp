// Placement by Align and the painted pixels: blank view, background fill
// and hatches, frame, the image, stretching, and the scaled-image layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/codecs/codec_registry.h"
#include "platform/drawing/graphics.h"
#include "platform/files/file_output.h"
#include "platform/windowing/clipboard.h"
#include "support/editing.h"
#include "support/metafile_builder.h"
#include "support/scratch_dir.h"
#include "support/view_fixtures.h"
#include "view/scaled_image_cache.h"

namespace vellumark {
namespace {
using namespace viewtest;

constexpr uint32_t kRed = 0x0000FF;  // as GetPixelColor answers: 0x00BBGGRR
constexpr uint32_t kWhite = 0xFFFFFF;
// The default BackColor is the system window colour 0x80000005. The blank
// fill translates it (white); the background brush takes the stored low
// bytes as they are, (5, 0, 0).
constexpr uint32_t kUntranslatedBack = 0x000005;

uint32_t Pixel(CVellumarkCtrl& ctrl, int x, int y) {
  return static_cast<uint32_t>(Call(ctrl, "GetPixelColor", {Variant::Long(x), Variant::Long(y)}).AsLong());
}

TEST(Placement, AlignTable) {
  const struct {
    int16_t align;
    int x, y;
  } cases[] = {{0, 7, 9}, {1, 7, 0}, {2, 0, 0}, {3, 201, 0}, {4, 100, 75}, {5, 7, 150}, {6, 0, 150}, {7, 201, 150}};
  for (const auto& c : cases) {
    auto ctrl = ControlWithImage(301, 200, 100, 50);
    Call(*ctrl, "MoveTo", {Variant::Long(7), Variant::Long(9)});
    Put(*ctrl, "Align", Variant::Short(c.align));  // placement follows at the next paint
    SCOPED_TRACE(::testing::Message() << "Align " << c.align);
    EXPECT_EQ(ctrl->View().ImageX(), c.x);
    EXPECT_EQ(ctrl->View().ImageY(), c.y);
  }
  // VFPAlign places at once, before any paint.
  auto ctrl = ControlWithImage(301, 200, 100, 50);
  CtrlTestAccess::ViewOptions(*ctrl).VFPAlign = 0;
  ctrl->SetVFPAlign(7);
  EXPECT_EQ(ctrl->GetAlign(), 7);
  EXPECT_EQ(ctrl->View().ImageX(), 201);
  EXPECT_EQ(ctrl->View().ImageY(), 150);
}

TEST(Painting, BlankViewBeforeAnyImage) {
  auto ctrl = MakeControl(50, 40);
  Put(*ctrl, "BackColor", Variant::Long(0x336699));
  for (auto [x, y] : {std::pair{0, 0}, {49, 39}, {25, 20}}) EXPECT_EQ(Pixel(*ctrl, x, y), 0x336699u);
  EXPECT_EQ(Pixel(*ctrl, 50, 0), CLR_INVALID);
}

TEST(Painting, CentredImageWithFrameAndBackground) {
  auto ctrl = ControlWithImage(301, 200, 100, 50, /*align=*/4);
  EXPECT_EQ(Pixel(*ctrl, 100, 75), kRed);  // image corners
  EXPECT_EQ(Pixel(*ctrl, 199, 124), kRed);
  EXPECT_EQ(Pixel(*ctrl, 99, 80), kWhite);  // one-pixel frame just outside
  EXPECT_EQ(Pixel(*ctrl, 200, 80), kWhite);
  EXPECT_EQ(Pixel(*ctrl, 150, 74), kWhite);
  EXPECT_EQ(Pixel(*ctrl, 150, 125), kWhite);
  EXPECT_EQ(Pixel(*ctrl, 98, 80), kUntranslatedBack);
  EXPECT_EQ(Pixel(*ctrl, 0, 0), kUntranslatedBack);
  EXPECT_EQ(Pixel(*ctrl, 300, 199), kUntranslatedBack);

  Put(*ctrl, "ShowBorder", Variant::Bool(false));
  EXPECT_EQ(Pixel(*ctrl, 99, 80), kUntranslatedBack);
}

TEST(Painting, FrameAtTheOriginStartsThere) {
  // ImageX = ImageY = 0 and BorderWidth 3: the frame is DW + 3 wide from 0,
  // so it shows in the three columns and rows past the image.
  auto ctrl = ControlWithImage(300, 200, 100, 50, /*align=*/2);
  Put(*ctrl, "BorderWidth", Variant::Double(3.0));
  Put(*ctrl, "BorderColor", Variant::Long(0x00FF00));
  EXPECT_EQ(Pixel(*ctrl, 0, 0), kRed);
  for (int x : {100, 101, 102}) EXPECT_EQ(Pixel(*ctrl, x, 20), 0x00FF00u) << x;
  for (int y : {50, 51, 52}) EXPECT_EQ(Pixel(*ctrl, 20, y), 0x00FF00u) << y;
  EXPECT_EQ(Pixel(*ctrl, 103, 20), kUntranslatedBack);
  EXPECT_EQ(Pixel(*ctrl, 20, 53), kUntranslatedBack);
}

TEST(Painting, HatchedBackgroundUsesBackColorLinesOnForeColor) {
  for (int16_t style : {1, 2, 5, 36, 53}) {
    auto ctrl = ControlWithImage(64, 64, 16, 16, /*align=*/2);
    Put(*ctrl, "ShowBorder", Variant::Bool(false));
    Put(*ctrl, "BackColor", Variant::Long(0x0000FF));
    Put(*ctrl, "ForeColor", Variant::Long(0x00FF00));
    Put(*ctrl, "BackStyle", Variant::Short(style));
    const auto pattern = HatchPattern(static_cast<HatchStyle>(style - 1));
    SCOPED_TRACE(::testing::Message() << "BackStyle " << style);
    for (int y = 24; y < 40; ++y)
      for (int x = 24; x < 40; ++x) {
        const bool line = (pattern[y % 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(Pixel(*ctrl, x, y), line ? 0x0000FFu : 0x00FF00u) << x << "," << y;
      }
    EXPECT_EQ(Pixel(*ctrl, 5, 5), kRed);  // the image is not hatched
  }
  // Outside the enumeration no background brush paints: the window's erased
  // background shows, the translated BackColor (white for the system window
  // colour, where the brushes would take its low bytes).
  auto ctrl = ControlWithImage(64, 64, 16, 16, /*align=*/2);
  Put(*ctrl, "BackStyle", Variant::Short(54));
  Put(*ctrl, "BackColor", Variant::Long(0x80000005));
  EXPECT_EQ(Pixel(*ctrl, 40, 40), kWhite);
}

TEST(Painting, FitToWindowCoversTheClientArea) {
  auto ctrl = ControlWithImage(120, 90, 30, 20, /*align=*/7);
  Call(*ctrl, "FitToWindow");
  for (auto [x, y] : {std::pair{0, 0}, {119, 89}, {60, 45}, {0, 89}}) EXPECT_EQ(Pixel(*ctrl, x, y), kRed);
}

// Gradient pixels, so that scaling shows in every pixel.
std::unique_ptr<CVellumarkCtrl> GradientControl(int imageW, int imageH) {
  auto ctrl = MakeControl(200, 150);
  ctrl->SetAlign(4);
  CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(imageW, imageH, PixelFormat24bppRGB, GradientPixel));
  return ctrl;
}

std::vector<uint8_t> SurfaceBytes(CVellumarkCtrl& ctrl) {
  const Bitmap& s = ctrl.GetWindow()->Surface();
  return std::vector<uint8_t>(s.Scan0(), s.Scan0() + size_t(s.Stride()) * s.GetHeight());
}

TEST(ScaledLayer, KeptWhilePanningAndEqualToAFreshPaint) {
  auto ctrl = GradientControl(300, 240);
  Put(*ctrl, "ZoomValue", Variant::Double(0.5));
  Call(*ctrl, "Zoom");
  const uint64_t made = ctrl->View().ScaledImage().LayersMade();
  for (int x = 0; x < 5; ++x) Call(*ctrl, "MoveTo", {Variant::Long(x * 7 - 10), Variant::Long(3 - x)});
  EXPECT_EQ(ctrl->View().ScaledImage().LayersMade(), made);  // moving reuses the layer
  const auto cached = SurfaceBytes(*ctrl);

  ctrl->View().DropScaledImage();  // the same state painted without a kept layer
  ctrl->Repaint();
  ctrl->GetWindow()->Update();
  EXPECT_EQ(SurfaceBytes(*ctrl), cached);

  // A different display size makes a new layer.
  Put(*ctrl, "ZoomValue", Variant::Double(1.0));
  Call(*ctrl, "ZoomByOriginal");
  EXPECT_GT(ctrl->View().ScaledImage().LayersMade(), made + 1);
}

// A large reduction averages blocks before the cubic filter: the layer
// stays within a level or so of the cubic filter over the whole image, for
// a photo-like pattern with sharp edges, in the formats that are averaged.
TEST(ScaledLayer, BlockReductionKeepsTheCubicLook) {
  for (PixelFormat f : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    auto image = PatternBitmap(603, 401, f, [](int x, int y) {
      const int edge = (x / 37 + y / 29) % 2 ? 200 : 40;
      return MakeARGB(255, static_cast<uint8_t>(edge), static_cast<uint8_t>(x * 255 / 603),
                      static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.03)));
    });
    const int w = 15, h = 10;  // 40 times smaller: blocks of 2
    ASSERT_EQ(ScaledImageCache::BoxFactor(603, w), 2);
    auto cubic = Bitmap::Create(w, h, PixelFormat32bppPARGB);
    {
      auto g = Graphics::FromImage(*cubic);
      g->SetInterpolationMode(InterpolationModeHighQualityBicubic);
      ASSERT_EQ(g->DrawImage(*image, RectF{0, 0, float(w), float(h)}, RectF{0, 0, 603, 401}), Ok);
    }
    ScaledImageCache cache;
    const Bitmap* layer = cache.Scaled(*image, w, h);
    ASSERT_TRUE(layer);
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < 4 * w; ++i) {
        const int d = std::abs(int(layer->Row(y)[i]) - int(cubic->Row(y)[i]));
        sum += d, worst = std::max(worst, d);
      }
    EXPECT_LT(sum / (4.0 * w * h), 1.5) << PixelFormatName(f);
    EXPECT_LT(worst, 40) << PixelFormatName(f);
  }
}

TEST(ScaledLayer, SeesEditsMadeInPlace) {
  auto ctrl = ControlWithImage(100, 100, 40, 40, /*align=*/2);
  ASSERT_EQ(Pixel(*ctrl, 10, 10), kRed);
  // Change the pixels of the current image without replacing it.
  Bitmap& image = *ctrl->Image();
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < image.GetWidth(); ++x, p += 4) p[0] = 255, p[1] = 0, p[2] = 0;  // blue
  }
  ctrl->Repaint();
  ctrl->GetWindow()->Update();
  EXPECT_EQ(Pixel(*ctrl, 10, 10), 0xFF0000u);
}

// Every kind of change of the shown image, each followed by a repaint: the
// kept layer shows what a paint without it shows, and the change is seen.
TEST(ScaledLayer, RepaintAfterEveryKindOfEditShowsTheNewPixels) {
  auto previousClipboard = SetSystemClipboard(CreateLocalClipboard());
  auto ctrl = MakeControl(200, 150);
  ctrl->SetAlign(4);
  LoadBitmap(*ctrl, PatternBitmap(300, 240, PixelFormat32bppPARGB, GradientPixel));  // drawn on in place
  Put(*ctrl, "ZoomValue", Variant::Double(0.5));
  Call(*ctrl, "Zoom");
  auto clipSource = MakeControl(50, 50);
  LoadBitmap(*clipSource, PatternBitmap(300, 240, PixelFormat24bppRGB,
                                        [](int x, int y) { return MakeARGB(255, y % 256, 255 - x % 256, 40); }));
  ScratchDir dir;
  const std::string saved = dir / "other.png";
  {
    auto other = PatternBitmap(300, 240, PixelFormat24bppRGB, [](int x, int y) { return MakeARGB(255, x, y, x ^ y); });
    ASSERT_EQ(SaveImageToFile(*other, saved, FindEncoderClsid("image/png"), nullptr), Ok);
  }
  auto paint = [&] {
    ctrl->Repaint();
    ctrl->GetWindow()->Update();
    return SurfaceBytes(*ctrl);
  };
  const struct {
    const char* what;
    std::function<void()> edit;
  } kEdits[] = {
      {"Invert", [&] { Call(*ctrl, "Invert"); }},
      {"SetContrast", [&] { Call(*ctrl, "SetContrast", {Variant::Double(0.4)}); }},
      {"Rotate180", [&] { Call(*ctrl, "Rotate180"); }},
      {"Flip", [&] { Call(*ctrl, "Flip", {Variant::Bool(false)}); }},
      {"DrawText",
       [&] {
         Call(*ctrl, "DrawText", {Variant::Long(20), Variant::Long(20), Variant::String("Edit")});
       }},
      {"Undo", [&] { Call(*ctrl, "Undo"); }},
      {"Graphics on the image, kept over a repaint",
       [&] {
         auto g = Graphics::FromImage(*ctrl->Image());
         paint();
         SolidBrush brush(0xFF00FF00);
         g->FillRectangle(brush, RectF{0, 0, 150, 120});
       }},
      {"rows written in place",
       [&] {
         Bitmap& image = *ctrl->Image();
         for (int y = 0; y < image.GetHeight(); y += 2) std::memset(image.Row(y), 0x80, size_t(image.Stride()));
       }},
      {"PasteFromClipboard",
       [&] {
         Call(*clipSource, "CopyToClipboard");
         Call(*ctrl, "PasteFromClipboard");
       }},
      {"LoadImage", [&] { Call(*ctrl, "LoadImage", {Variant::String(saved)}); }},
  };
  auto before = paint();
  const uint64_t made = ctrl->View().ScaledImage().LayersMade();
  EXPECT_EQ(paint(), before);
  EXPECT_EQ(ctrl->View().ScaledImage().LayersMade(), made);  // an unchanged image keeps its layer
  for (const auto& e : kEdits) {
    SCOPED_TRACE(e.what);
    e.edit();
    if (std::string(e.what) == "LoadImage" || std::string(e.what) == "PasteFromClipboard") {
      Put(*ctrl, "ZoomValue", Variant::Double(0.5));  // a new image is shown at 1:1 first
      Call(*ctrl, "Zoom");
    }
    const auto cached = paint();
    EXPECT_NE(cached, before);
    ctrl->View().DropScaledImage();
    EXPECT_EQ(paint(), cached);
    before = cached;
  }
  SetSystemClipboard(std::move(previousClipboard));
}

TEST(Painting, AbsurdSizesAndPositionsPaintWithoutHarm) {
  auto ctrl = ControlWithImage(120, 90, 30, 20, /*align=*/0);
  for (double width : {-5.0, 0.0, 1e300, -1e300, std::nan("")}) {
    Put(*ctrl, "BorderWidth", Variant::Double(width));
    EXPECT_EQ(Pixel(*ctrl, 10, 10), kRed) << width;  // the image is drawn whatever the frame does
  }
  Put(*ctrl, "BorderWidth", Variant::Double(1.0));
  for (int16_t style : {-3, 54, 32767}) Put(*ctrl, "BackStyle", Variant::Short(style));
  for (int32_t far : {2147483647, -2147483647 - 1}) {
    Call(*ctrl, "MoveTo", {Variant::Long(far), Variant::Long(far)});
    Call(*ctrl, "ShiftX", {Variant::Long(far)});
    Call(*ctrl, "ShiftY", {Variant::Long(far)});
  }
  Put(*ctrl, "ZoomValue", Variant::Double(1e6));
  Call(*ctrl, "ZoomByOriginal");  // 30e6 x 20e6 fits a long: accepted, drawn straight
  EXPECT_EQ(ctrl->View().DisplayWidth(), 30000000);
  EXPECT_TRUE(ctrl->View().HorzBarVisible() && ctrl->View().VertBarVisible());
  Wheel(*ctrl, -120, 0);
  Scroll(*ctrl, SB_HORZ, SB_RIGHT);
  EXPECT_EQ(ctrl->View().ImageX(), -(30000000 - ctrl->View().ClientWidth()));
}

// A repaint erases the window to the translated BackColor before the image
// is drawn: transparent pixels of a loaded file show it, never what the
// previous image left, and never black.
TEST(Painting, TransparentPixelsShowTheErasedBackgroundNotStalePixels) {
  ScratchDir dir;
  const std::string opaque = dir / "opaque.png", clear = dir / "clear.png", wmf = dir / "frame.wmf";
  ASSERT_EQ(SaveImageToFile(*FilledBitmap(40, 40, PixelFormat24bppRGB, 0xFFFF0000), opaque,
                            FindEncoderClsid("image/png"), nullptr),
            Ok);
  ASSERT_EQ(SaveImageToFile(*FilledBitmap(40, 40, PixelFormat32bppARGB, 0x00000000), clear,
                            FindEncoderClsid("image/png"), nullptr),
            Ok);
  // A black square in the lower right quarter of a transparent 40 x 40 frame.
  const std::vector<uint8_t> metafile = testing::WmfBuilder(0, 0, 40, 40, 96)
                                            .Record(0x020B, {0, 0})
                                            .Record(0x020C, {40, 40})
                                            .Record(0x02FC, {0, 0, 0, 0})  // solid black brush
                                            .Record(0x012D, {0})
                                            .Record(0x02FA, {5, 0, 0, 0, 0})  // null pen
                                            .Record(0x012D, {1})
                                            .Record(0x041B, {40, 40, 20, 20})
                                            .Build();
  ASSERT_EQ(WriteWholeFile(wmf, metafile.data(), metafile.size()), Ok);

  auto ctrl = MakeControl(60, 60);
  Put(*ctrl, "Align", Variant::Short(2));
  Put(*ctrl, "BackColor", Variant::Long(0x80000005));  // the system window colour: white
  Call(*ctrl, "LoadImage", {Variant::String(opaque)});
  ASSERT_EQ(Pixel(*ctrl, 10, 10), kRed);
  Call(*ctrl, "LoadImage", {Variant::String(clear)});
  EXPECT_EQ(Pixel(*ctrl, 10, 10), kWhite) << "the previous image shows through";

  Put(*ctrl, "BackColor", Variant::Long(0x336699));
  Call(*ctrl, "LoadImage", {Variant::String(wmf)});
  EXPECT_EQ(Pixel(*ctrl, 10, 10), 0x336699u) << "the transparent frame";
  EXPECT_EQ(Pixel(*ctrl, 30, 30), 0x000000u) << "the black square";
}

}  // namespace
}  // namespace vellumark
