// The view on its own, over a bare control window: the zoom and fit flags
// and the scroll bars they keep, and the calls that need an image.
#include "view/image_view.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace vellumark {
namespace {

// A bare control (no viewer behaviour of its own) with a headless window,
// and a view over it with the client size set by hand.
struct BareView {
  explicit BareView(int cw, int ch) {
    owner.CreateControlWindow(cw, ch);
    view.SetClientSize(cw, ch);
  }
  COleControl owner;
  std::unique_ptr<Bitmap> image;
  CImageView view{owner, image};
};

TEST(ImageView, ZoomAndFitKeepPlacementFlagsAndBarsInStep) {
  BareView v(200, 100);
  v.image = FilledBitmap(100, 80, PixelFormat24bppRGB, 0xFF204060);
  v.view.ShowNewImage(100, 80);
  EXPECT_TRUE(v.view.AutoAlign());
  EXPECT_FALSE(v.view.BlankView());

  v.view.Options().ZoomValue = 2.0;
  v.view.Zoom();
  EXPECT_EQ((std::array{v.view.DisplayWidth(), v.view.DisplayHeight()}), (std::array{200, 160}));
  EXPECT_FALSE(v.view.HorzBarVisible());  // 200 is not wider than the client
  EXPECT_TRUE(v.view.VertBarVisible());

  v.view.FitToWindow();
  EXPECT_TRUE(v.view.StretchToWindow());
  EXPECT_FALSE(v.view.AutoAlign());
  EXPECT_FALSE(v.view.VertBarVisible());
  EXPECT_EQ((std::array{v.view.ShownWidth(), v.view.ShownHeight()}), (std::array{200, 100}));

  // A zoom ends the stretch; 0.05 gives sides of 10 or less and is refused.
  v.view.Options().ZoomValue = 0.05;
  v.view.Zoom();
  EXPECT_FALSE(v.view.StretchToWindow());
  EXPECT_TRUE(v.view.AutoAlign());
  EXPECT_EQ(v.view.ShownWidth(), 200);

  v.view.ShowNothing();
  EXPECT_TRUE(v.view.BlankView());
  EXPECT_EQ(v.view.DisplayWidth(), 0);
}

TEST(ImageView, WithoutAnImageOnlyTheMouseIsRecorded) {
  BareView v(200, 100);
  v.view.Options().ZoomValue = 3.0;
  v.view.MoveTo(-5, 7);
  v.view.ShiftX(4);
  v.view.Zoom();
  v.view.FitToWindow();
  v.view.ZoomByClick(2.0);
  v.view.PlaceImage();
  v.view.OnMouseMove(MK_LBUTTON, 33, 44);
  EXPECT_EQ((std::array{v.view.ImageX(), v.view.ImageY()}), (std::array{0, 0}));
  EXPECT_FALSE(v.view.AutoAlign());
  EXPECT_TRUE(v.view.BlankView());
  EXPECT_FALSE(v.view.StretchToWindow());
  EXPECT_EQ(v.view.Options().ZoomValue, 3.0);
  EXPECT_EQ((std::array{v.view.MouseX(), v.view.MouseY()}), (std::array{33, 44}));
}

}  // namespace
}  // namespace vellumark
