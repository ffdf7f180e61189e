// Geometry operations: quarter turns and flips with their bookkeeping,
// resizing, cropping and rotation sequences.
#include <gtest/gtest.h>

#include <cstring>

#include "raster/raster_image.h"
#include "support/editing.h"
#include "support/platform_fixtures.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

// Each pixel's colour comes from GradientPixel(x, y), so a test can work out what any position
// should hold after a move, as the crop test does with GradientPixel(603, 14).
std::unique_ptr<Bitmap> Gradient(int w, int h, PixelFormat format = PixelFormat24bppRGB) {
  return PatternBitmap(w, h, format, GradientPixel);
}

TEST(QuarterTurns, FourTurnsRestoreThePixelsAndCountTheAngle) {
  // The wrap of the total (360 stays, above 360 wraps) is checked by the
  // history's own tests; here the count starts at the -1 of a load.
  auto ctrl = LoadedControl(Gradient(7, 3));
  const auto before = AllPixels(*ctrl->Image());
  // The count runs -1 + 90 = 89, then 179, 269 and 359. The fifth turn would give 449 and wraps by
  // 360 to 89, while the last rotation stays at 90 throughout.
  for (int expected : {89, 179, 269, 359, 89}) {
    Call(*ctrl, "Rotate90");
    EXPECT_EQ(ctrl->History().TotalRotation(), expected);
    EXPECT_EQ(ctrl->History().LastRotation(), 90);
  }
  Call(*ctrl, "Rotate270");  // 89 + 270
  EXPECT_EQ(ctrl->History().TotalRotation(), 359);
  // Five turns of 90 and one of 270 make 720 degrees, two full circles, so the pixels must match
  // the loaded ones exactly.
  EXPECT_EQ(AllPixels(*ctrl->Image()), before);
}

TEST(QuarterTurns, FirstTurnAfterALoadGives89) {
  auto ctrl = LoadedControl(Gradient(7, 3));
  Call(*ctrl, "Rotate90");
  EXPECT_EQ(ctrl->History().TotalRotation(), 89);
}

// Follows one corner pixel through turns of 90, 180 and 270 degrees. Those add up to 540, so the 7
// x 3 image ends upside down with its old top-left at (6, 2). The display size must swap with the
// image while keeping the zoom.
TEST(QuarterTurns, TurnClockwiseAndSwapTheDisplaySize) {
  auto ctrl = LoadedControl(Gradient(7, 3));
  Put(*ctrl, "ZoomValue", Variant::Double(10));  // a zoomed display: 70 x 30
  Call(*ctrl, "Zoom");
  const ARGB topLeft = PixelAt(*ctrl->Image(), 0, 0);
  // A clockwise turn sends (x, y) to (height - 1 - y, x), so (0, 0) of the 3 pixel high image
  // lands at (2, 0). The zoomed display goes from 70 x 30 to 30 x 70.
  Call(*ctrl, "Rotate90");
  EXPECT_EQ(ctrl->GetWidth(), 3);
  EXPECT_EQ(PixelAt(*ctrl->Image(), 2, 0), topLeft);  // top-left went to the top-right
  EXPECT_EQ(ctrl->View().DisplayWidth(), 30);
  EXPECT_EQ(ctrl->View().DisplayHeight(), 70);
  // A half turn of the 3 x 7 image sends (2, 0) to (0, 6) and leaves both display sides as they
  // were.
  Call(*ctrl, "Rotate180");
  EXPECT_EQ(PixelAt(*ctrl->Image(), 0, 6), topLeft);
  EXPECT_EQ(ctrl->View().DisplayWidth(), 30);
  Call(*ctrl, "Rotate270");
  EXPECT_EQ(PixelAt(*ctrl->Image(), 6, 2), topLeft);
  EXPECT_EQ(ctrl->View().DisplayWidth(), 70);
}

TEST(QuarterTurns, FlipsMirrorWithoutTouchingTheRotation) {
  auto ctrl = LoadedControl(Gradient(7, 3));
  const ARGB topLeft = PixelAt(*ctrl->Image(), 0, 0);
  // True mirrors top to bottom, taking the corner from (0, 0) to (0, 2). False then mirrors left
  // to right, taking it on to (6, 2).
  Call(*ctrl, "Flip", {Variant::Bool(true)});
  EXPECT_EQ(PixelAt(*ctrl->Image(), 0, 2), topLeft);
  Call(*ctrl, "Flip", {Variant::Bool(false)});
  EXPECT_EQ(PixelAt(*ctrl->Image(), 6, 2), topLeft);
  // A flip leaves the count at the -1 of the load and the last rotation at 0, yet each flip still
  // adds an undo step.
  EXPECT_EQ(ctrl->History().TotalRotation(), -1);
  EXPECT_EQ(ctrl->History().LastRotation(), 0);
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 2);
}

// A camera photo turned or flipped and saved reads back as top-left, so
// other viewers do not turn it again; a photo without the tag gains none.
TEST(QuarterTurns, ResetTheOrientationTagOfASavedPhoto) {
  ScratchDir dir;
  const std::string photo = TestDataPath("exif/pillow/hopper_orientation_2.jpg");
  for (const auto& [member, args] :
       std::vector<std::pair<const char*, std::vector<Variant>>>{{"Rotate90", {}},
                                                                 {"Rotate180", {}},
                                                                 {"Rotate270", {}},
                                                                 {"Flip", {Variant::Bool(true)}},
                                                                 {"Flip", {Variant::Bool(false)}}}) {
    // A new control and a new load for each operation bring back orientation 2, since the previous
    // pass left its image marked 1.
    auto ctrl = MakeControl(64, 64);
    Call(*ctrl, "LoadImage", {Variant::String(photo)});
    ASSERT_EQ(Call(*ctrl, "GetImageOrientation").AsShort(), 2);
    Call(*ctrl, member, args);
    EXPECT_EQ(Call(*ctrl, "GetImageOrientation").AsShort(), 1) << member;
    // The name is passed without an extension and the saver adds it, which is why the next load
    // asks for turned.jpg.
    ASSERT_TRUE(Call(*ctrl, "SaveAsJpg", {Variant::String(dir / "turned")}).AsBool());
    Call(*ctrl, "LoadImage", {Variant::String(dir / "turned.jpg")});
    EXPECT_EQ(Call(*ctrl, "GetImageOrientation").AsShort(), 1) << member << " saved";
  }
  auto plain = LoadedControl(Gradient(7, 3));
  Call(*plain, "Rotate90");
  // 0x0112 is the EXIF orientation tag.
  EXPECT_EQ(plain->Image()->GetPropertyItem(0x0112), nullptr);
}

// Both names must behave alike. 640 x 480 to 320 x 100 changes the proportions, which shows that
// the width and height are taken as given and not fitted to the old ratio.
TEST(Resize, ScalesToExactlyTheSizeAskedAndRefusesImpossibleSizes) {
  for (const char* name : {"Resize", "VFPResize"}) {
    auto ctrl = LoadedControl(Gradient(640, 480));
    Call(*ctrl, name, {Variant::Long(320), Variant::Long(100)});
    EXPECT_EQ(ctrl->GetWidth(), 320);
    EXPECT_EQ(ctrl->GetHeight(), 100);
    EXPECT_EQ(ctrl->View().DisplayWidth(), 320);
    EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 1);
    // A zero width is refused as a whole: the image and the display both keep the size of the
    // resize before it.
    Call(*ctrl, name, {Variant::Long(0), Variant::Long(100)});
    EXPECT_EQ(ctrl->GetWidth(), 320);
    EXPECT_EQ(ctrl->View().DisplayWidth(), 320);
  }
}

TEST(Crop, ClipsTheRectangleToTheImage) {
  struct Case {
    int left, top, width, height, expectWidth, expectHeight, expectUndo;
  };
  // Clipping cuts what sticks out at the right or bottom: 600 + 100 passes 640, so 40 columns
  // remain. An empty rectangle returns before an undo step is recorded. A left edge beyond the
  // image or below zero also leaves the size alone but does record a step, and -5 is not trimmed
  // to the 5 columns that overlap.
  const Case cases[] = {
      {0, 0, 10000, 10000, 640, 480, 1},  // whole image
      {600, 0, 100, 100, 40, 100, 1},     // clipped at the right
      {10, 20, 0, 50, 640, 480, 0},       // empty width: nothing
      {10, 20, 50, 0, 640, 480, 0},       // empty height: nothing
      {700, 0, 10, 10, 640, 480, 1},      // outside: the image stays
      {-5, 0, 10, 10, 640, 480, 1},
  };
  for (const Case& c : cases) {
    auto ctrl = LoadedControl(Gradient(640, 480));
    Call(*ctrl, "Crop", {Variant::Long(c.left), Variant::Long(c.top), Variant::Long(c.width), Variant::Long(c.height)});
    EXPECT_EQ(ctrl->GetWidth(), c.expectWidth) << c.left << "," << c.top;
    EXPECT_EQ(ctrl->GetHeight(), c.expectHeight) << c.left << "," << c.top;
    EXPECT_EQ(ctrl->View().DisplayWidth(), c.expectWidth) << c.left << "," << c.top;
    EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), c.expectUndo);
  }
  auto ctrl = LoadedControl(Gradient(640, 480));
  ctrl->Crop(600, 10, 100, 100);
  // The crop starts at (600, 10), so its pixel (3, 4) must be the source pixel (603, 14). A size
  // check alone would miss a shifted origin.
  EXPECT_EQ(PixelAt(*ctrl->Image(), 3, 4), GradientPixel(603, 14));
}

// The ends of the range are refused too: 0 and 360 would change nothing and -90 is not read as
// 270. A refused angle neither opens a rotation sequence nor records an undo step.
TEST(RotateByAngle, AnglesOutsideOneTo359DoNothing) {
  auto ctrl = LoadedControl(Gradient(200, 100));
  for (int angle : {0, 360, -90}) Call(*ctrl, "RotateByAngle", {Variant::Long(angle)});
  EXPECT_EQ(ctrl->GetWidth(), 200);
  EXPECT_FALSE(ctrl->History().InRotationSequence());
  EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), 0);
}

TEST(RotateByAngle, CanvasHoldsTheTurnedImage) {
  auto ctrl = LoadedControl(Gradient(200, 100));
  ctrl->Image()->SetResolution(300, 150);
  Call(*ctrl, "RotateByAngle", {Variant::Long(90)});
  // The first rotation of a sequence carries the image's own resolution to the canvas, each axis
  // unswapped even at 90 degrees.
  EXPECT_EQ(ctrl->Image()->GetHorizontalResolution(), 300.0f);
  EXPECT_EQ(ctrl->Image()->GetVerticalResolution(), 150.0f);
  EXPECT_EQ(ctrl->GetWidth(), 100);
  EXPECT_EQ(ctrl->GetHeight(), 200);
  EXPECT_EQ(ctrl->View().DisplayWidth(), 100);
  EXPECT_TRUE(ctrl->History().InRotationSequence());
  // The sequence counts from its own angle, giving 90, whereas Rotate90 after a load adds to -1
  // and gives 89.
  EXPECT_EQ(ctrl->History().TotalRotation(), 90);
  // The history keeps the unturned image, still 200 wide, because later rotations are drawn from
  // it and not from the canvas.
  EXPECT_EQ(ctrl->History().RotateSource()->GetWidth(), 200);
  EXPECT_FALSE(ctrl->View().BlankView());
}

// The turned square needs 100 * (cos 45 + sin 45) = 141.4 pixels a side, which becomes 141. The
// canvas corners lie outside the turned image and stay zero, which reads as opaque black in 24
// bits, where there is no alpha, and as fully transparent in 32 bits.
TEST(RotateByAngle, FortyFiveDegreesLeaveZeroCorners) {
  for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
    auto ctrl = LoadedControl(FilledBitmap(100, 100, format, 0xFF808080));
    Call(*ctrl, "RotateByAngle", {Variant::Long(45)});
    EXPECT_EQ(ctrl->GetWidth(), 141);
    EXPECT_EQ(ctrl->GetHeight(), 141);
    EXPECT_EQ(ctrl->Image()->GetPixelFormat(), format);
    const ARGB corner = format == PixelFormat24bppRGB ? 0xFF000000 : 0x00000000;
    EXPECT_EQ(PixelAt(*ctrl->Image(), 0, 0), corner);
    EXPECT_EQ(PixelAt(*ctrl->Image(), 140, 140), corner);
    // The middle of the 141 x 141 canvas lies well inside the turned square, so the fill colour
    // must arrive there unchanged.
    EXPECT_EQ(PixelAt(*ctrl->Image(), 70, 70), 0xFF808080u);
  }
}

TEST(RotateByAngle, IndexedImagesAreTurnedOnATrueColourCanvas) {
  auto ctrl = LoadedControl(FilledBitmap(40, 20, PixelFormat8bppIndexed, 0xFF2040C0));
  Call(*ctrl, "RotateByAngle", {Variant::Long(30)});
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
  // The centre pixel shows that the palette colour itself was drawn to the 24-bit canvas, not the
  // index that stood for it.
  EXPECT_EQ(PixelAt(*ctrl->Image(), ctrl->GetWidth() / 2, ctrl->GetHeight() / 2), 0xFF2040C0u);
}

// The size RotateByAngle's canvas takes for a w x h image turned by `degrees`.
std::pair<int, int> CanvasSize(CVellumarkCtrl& scratch, int w, int h, int degrees) {
  // Loading ends any sequence the scratch control was in, so one control can serve several
  // measurements and each is a single rotation of a fresh image.
  LoadBitmap(scratch, Gradient(w, h));
  scratch.RotateByAngle(degrees);
  return {scratch.GetWidth(), scratch.GetHeight()};
}

// Splits a 20 pixel wide image into a red left and a blue right half. Turned clockwise, red comes
// out on top; turned the other way it would be at the bottom, so a wrong direction cannot pass.
ARGB RedLeftBlueRight(int x, int y) { return x < 10 ? 0xFFFF0000 : 0xFF0000FF; }

TEST(RotateByAngle, TurnsClockwiseLikeTheQuarterTurnEvenWithinASequence) {
  auto reference = LoadedControl(PatternBitmap(20, 10, PixelFormat24bppRGB, RedLeftBlueRight));
  Call(*reference, "Rotate90");
  const auto turned = AllPixels(*reference->Image());
  // Each list ends at a quarter turn: 90, 30 + 60, and 200 + 250 = 450, which is 90 past a full
  // circle. The exact match with Rotate90 holds only if the last step redraws the source once by
  // the sum. Turning the already enlarged and resampled 30 degree canvas again would change both
  // size and pixels.
  for (const std::vector<int>& angles : {std::vector<int>{90}, std::vector<int>{30, 60}, std::vector<int>{200, 250}}) {
    auto ctrl = LoadedControl(PatternBitmap(20, 10, PixelFormat24bppRGB, RedLeftBlueRight));
    for (int angle : angles) Call(*ctrl, "RotateByAngle", {Variant::Long(angle)});
    ASSERT_EQ(ctrl->GetWidth(), 10) << angles.size();
    EXPECT_EQ(AllPixels(*ctrl->Image()), turned) << angles.size();
  }
}

TEST(RotateByAngle, LaterRotationsRedrawTheSourceByTheSum) {
  auto scratch = MakeControl();
  // With undo recording off there are no undo steps to fall back on, yet the sequence must still
  // hold its 200 pixel wide source and give the same canvas.
  for (bool submit : {true, false}) {
    auto ctrl = LoadedControl(Gradient(200, 100));
    Put(*ctrl, "SumbitUndo", Variant::Bool(submit));
    Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
    Call(*ctrl, "RotateByAngle", {Variant::Long(20)});
    EXPECT_EQ(ctrl->History().TotalRotation(), 30);
    EXPECT_EQ(ctrl->History().LastRotation(), 20);
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
    // inside the braces.
    EXPECT_EQ((std::pair{ctrl->GetWidth(), ctrl->GetHeight()}), CanvasSize(*scratch, 200, 100, 30)) << submit;
    EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat24bppRGB);
    EXPECT_EQ(ctrl->History().RotateSource()->GetWidth(), 200);
    EXPECT_EQ(Call(*ctrl, "GetUndo").AsLong(), submit ? 2 : 0);
  }
}

TEST(RotateByAngle, LaterRotationsInstallWhatTheRasterRoundTripGives) {
  // Later rotations install 24-bit and 32-bit straight-alpha canvases as
  // drawn, because the raster's round trip gives them back byte for byte
  // (padding included) with only a new bitmap's resolution: pinned here for
  // odd widths, and against the control's result.
  for (const PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB})
    for (const int w : {1, 3, 37}) {
      // Widths of 1, 3 and 37 take 3, 9 and 111 bytes a row in 24 bits, none a multiple of four,
      // so the rows end in padding. The 300 x 150 resolution differs from a new bitmap's so that
      // its loss can be seen.
      auto drawn = RandomBitmap(w, 5, format, 3);
      drawn->SetResolution(300, 150);
      CRasterImage raster;
      raster.FromBitmap(*drawn);
      const auto back = raster.ToBitmap();
      ASSERT_TRUE(back && back->IsValid());
      EXPECT_EQ(back->GetPixelFormat(), format);
      EXPECT_EQ(back->Stride(), drawn->Stride());
      // Compares five full strides, so the bytes after the last pixel of each row count as well.
      EXPECT_EQ(std::memcmp(back->Scan0(), drawn->Scan0(), size_t(drawn->Stride()) * 5), 0) << w;
      const auto fresh = Bitmap::Create(1, 1, format);
      EXPECT_EQ(back->GetHorizontalResolution(), fresh->GetHorizontalResolution());
      EXPECT_EQ(back->GetVerticalResolution(), fresh->GetVerticalResolution());
    }
  auto source = Gradient(40, 30, PixelFormat32bppARGB);
  source->SetResolution(300, 300);
  auto ctrl = LoadedControl(std::move(source));
  Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
  EXPECT_EQ(ctrl->Image()->GetHorizontalResolution(), 300);
  // The second rotation is the one that drops the 300 dpi kept by the first, leaving the
  // resolution of a new bitmap.
  Call(*ctrl, "RotateByAngle", {Variant::Long(20)});
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat32bppARGB);
  EXPECT_EQ(ctrl->Image()->GetHorizontalResolution(),
            Bitmap::Create(1, 1, PixelFormat32bppARGB)->GetHorizontalResolution());
}

TEST(RotateByAngle, LaterRotationsOfPremultipliedImagesGoThroughTheRaster) {
  // The raster holds them as 32-bit pixels and gives them back straight.
  auto scratch = MakeControl();
  auto ctrl = LoadedControl(Gradient(60, 40, PixelFormat32bppPARGB));
  Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
  // The first rotation keeps the premultiplied format; only the next one passes through the raster
  // and comes back as straight ARGB.
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat32bppPARGB);
  Call(*ctrl, "RotateByAngle", {Variant::Long(20)});
  EXPECT_EQ(ctrl->Image()->GetPixelFormat(), PixelFormat32bppARGB);
  EXPECT_EQ((std::pair{ctrl->GetWidth(), ctrl->GetHeight()}), CanvasSize(*scratch, 60, 40, 30));
  EXPECT_EQ(RawPixel(*ctrl->Image(), ctrl->GetWidth() / 2, ctrl->GetHeight() / 2) >> 24, 0xFFu);
}

TEST(RotateByAngle, QuarterTurnsWithinASequenceAddToTheAngle) {
  auto scratch = MakeControl();
  auto ctrl = LoadedControl(Gradient(200, 100));
  Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
  Call(*ctrl, "Rotate90");
  Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
  // The quarter turn joins the open sequence: 10 + 90 + 10 = 110, and the next redraw turns the
  // original 200 x 100 image by that sum.
  EXPECT_EQ(ctrl->History().TotalRotation(), 110);
  EXPECT_EQ((std::pair{ctrl->GetWidth(), ctrl->GetHeight()}), CanvasSize(*scratch, 200, 100, 110));
}

TEST(RotateByAngle, ASequenceAfterAQuarterTurnKeepsTheTurnedProportions) {
  // The source of the sequence is the turned 100 x 200 image; it is drawn at
  // its own size, not at the pre-turn size the undo records hold.
  auto scratch = MakeControl();
  auto ctrl = LoadedControl(Gradient(200, 100));
  Call(*ctrl, "Rotate90");
  Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
  Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
  // The expected angle is 20, the two rotations alone. The quarter turn is already in the source's
  // pixels, so its count must not enter the drawn angle a second time.
  EXPECT_EQ((std::pair{ctrl->GetWidth(), ctrl->GetHeight()}), CanvasSize(*scratch, 100, 200, 20));
}

TEST(RotateByAngle, ALoadEndsTheSequence) {
  auto ctrl = LoadedControl(Gradient(200, 100));
  Call(*ctrl, "RotateByAngle", {Variant::Long(10)});
  LoadBitmap(*ctrl, Gradient(50, 50));
  Call(*ctrl, "RotateByAngle", {Variant::Long(90)});
  // 90 and not 100: the 10 degrees before the load are forgotten, and the source is now the new 50
  // x 50 image.
  EXPECT_EQ(ctrl->History().TotalRotation(), 90);
  EXPECT_EQ(ctrl->History().RotateSource()->GetWidth(), 50);
  EXPECT_EQ(ctrl->GetWidth(), 50);
}

TEST(Geometry, WithoutAnImageNothingHappens) {
  auto ctrl = MakeControl();
  for (const char* name : {"Rotate90", "Rotate180", "Rotate270"}) Call(*ctrl, name);
  Call(*ctrl, "Flip", {Variant::Bool(true)});
  Call(*ctrl, "Resize", {Variant::Long(10), Variant::Long(10)});
  Call(*ctrl, "Crop", {Variant::Long(0), Variant::Long(0), Variant::Long(5), Variant::Long(5)});
  Call(*ctrl, "RotateByAngle", {Variant::Long(45)});
  EXPECT_EQ(ctrl->Image(), nullptr);
  // The count stays at 0, as only a load sets it to -1.
  EXPECT_EQ(ctrl->History().TotalRotation(), 0);
  EXPECT_FALSE(ctrl->History().GeometryChanged());
}

}  // namespace
}  // namespace vellumark
