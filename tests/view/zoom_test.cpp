// Zoom arithmetic, the acceptance rule, stretching over the window and
// zooming on a clicked point.
#include <gtest/gtest.h>

#include <cmath>

#include "support/view_fixtures.h"

namespace vellumark {
namespace {
using namespace viewtest;

// Drives zooming through the control's automation members by name and checks the resulting display
// size, stretch state, scroll bars and stored click point. Each table row sets ZoomValue, calls
// one method a given number of times and states the size expected afterwards. The standalone tests
// cover what a single size cannot show: stretching that a later zoom undoes, a click point that
// needs an earlier mouse move, and calls on a control that has no image.
struct ZoomCase {
  const char* what;
  int windowW, windowH, imageW, imageH;
  double zoomValue;
  const char* method;
  int calls;
  int expectW, expectH;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ZoomCase; failures then show the row's label instead of raw bytes.
void PrintTo(const ZoomCase& c, std::ostream* os) { *os << c.what; }

class ZoomArithmetic : public testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomArithmetic, GivesTheDisplaySize) {
  const ZoomCase& c = GetParam();
  auto ctrl = ControlWithImage(c.windowW, c.windowH, c.imageW, c.imageH);
  Put(*ctrl, "ZoomValue", Variant::Double(c.zoomValue));
  // Repeating the call separates compounding from restarting: two Zoom calls at 2.0 take 100 to
  // 200 to 400, while two ZoomByOriginal calls at 1.5 stay at 150.
  for (int i = 0; i < c.calls; ++i) Call(*ctrl, c.method);
  EXPECT_EQ(Call(*ctrl, "GetCurrentImageWidth").AsLong(), c.expectW);
  EXPECT_EQ(Call(*ctrl, "GetCurrentImageHeight").AsLong(), c.expectH);
  // Every zoom ends placed by Align and no longer stretched.
  EXPECT_TRUE(ctrl->View().AutoAlign());
  EXPECT_FALSE(ctrl->View().StretchToWindow());
  EXPECT_FALSE(ctrl->View().BlankView());
}

// Both sides must exceed 10 for a new size to be accepted: 0.11 turns 100x80 into 11x8, so the old
// size stays. ZoomToFit takes the smaller of 400/1000 and 400/500, giving 400x200, whereas fitting
// by height uses 0.8 and lets the width grow to 800.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomArithmetic,
    testing::Values(
        ZoomCase{"repeated Zoom compounds", 640, 480, 100, 80, 2.0, "Zoom", 2, 400, 320},
        ZoomCase{"Zoom truncates", 640, 480, 100, 80, 0.333, "Zoom", 1, 33, 26},
        ZoomCase{"Zoom below the threshold keeps the size", 640, 480, 100, 80, 0.11, "Zoom", 1, 100, 80},
        ZoomCase{"ZoomByOriginal 10 is not greater than 10", 640, 480, 100, 200, 0.1, "ZoomByOriginal", 1, 100, 200},
        ZoomCase{"ZoomByOriginal starts from the image size", 640, 480, 100, 200, 1.5, "ZoomByOriginal", 2, 150, 300},
        ZoomCase{"ZoomToFit by the smaller ratio", 400, 400, 1000, 500, 1.0, "ZoomToFit", 1, 400, 200},
        ZoomCase{"ZoomToFit too small keeps the image size", 15, 15, 1000, 500, 1.0, "ZoomToFit", 1, 1000, 500},
        ZoomCase{"ZoomToFitByWidth", 400, 400, 1000, 500, 1.0, "ZoomToFitByWidth", 1, 400, 200},
        ZoomCase{"ZoomToFitByHeight", 400, 400, 1000, 500, 1.0, "ZoomToFitByHeight", 1, 800, 400},
        // Factors of 0 or less are refused: the display size stays.
        ZoomCase{"negative Zoom refused", 640, 480, 100, 80, -2.0, "Zoom", 1, 100, 80},
        ZoomCase{"zero ZoomByOriginal refused", 640, 480, 100, 80, 0.0, "ZoomByOriginal", 1, 100, 80},
        ZoomCase{"NaN refused", 640, 480, 100, 80, std::nan(""), "Zoom", 1, 100, 80},
        // A display size beyond the 32-bit range is refused too.
        ZoomCase{"overflowing Zoom refused", 640, 480, 100, 80, 1e12, "Zoom", 1, 100, 80}),
    [](const testing::TestParamInfo<ZoomCase>& info) {
      std::string name = info.param.what;
      // Test names may hold only letters, digits and underscores, and must be unique, so two
      // labels may not differ in punctuation alone.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Zoom, FitToWindowStretchesUntilTheNextZoom) {
  auto ctrl = ControlWithImage(300, 200, 600, 400);
  EXPECT_TRUE(ctrl->View().HorzBarVisible() && ctrl->View().VertBarVisible());
  Call(*ctrl, "FitToWindow");
  EXPECT_FALSE(ctrl->View().HorzBarVisible() || ctrl->View().VertBarVisible());
  EXPECT_FALSE(Bar(*ctrl, SB_HORZ).Visible || Bar(*ctrl, SB_VERT).Visible);
  EXPECT_EQ(Call(*ctrl, "GetCurrentImageWidth").AsLong(), 300);
  EXPECT_EQ(Call(*ctrl, "GetCurrentImageHeight").AsLong(), 200);
  EXPECT_FALSE(ctrl->View().AutoAlign());
  // The display size is kept underneath and comes back with a zoom.
  Call(*ctrl, "Zoom");
  // ZoomValue was never set here, so getting 600 back also relies on its default leaving the size
  // unchanged.
  EXPECT_EQ(Call(*ctrl, "GetCurrentImageWidth").AsLong(), 600);
  EXPECT_TRUE(ctrl->View().HorzBarVisible() && ctrl->View().VertBarVisible());
}

TEST(Zoom, ZoomByClickRecordsTheClickedPointAndZooms) {
  auto ctrl = ControlWithImage(100, 50, 200, 100, /*align=*/2);
  ASSERT_EQ(ctrl->View().ImageX(), 0);
  Mouse(*ctrl, MouseMessage::Move, 50, 20, 0);  // image position (50, 20)
  Call(*ctrl, "ZoomByClick", {Variant::Double(1.5)});
  // The point is stored as a percentage of the display size before the zoom: 50 of 200 is 25, and
  // 20 of 100 is 20.
  EXPECT_EQ(Get(*ctrl, "CenterValueX").AsLong(), 25);
  EXPECT_EQ(Get(*ctrl, "CenterValueY").AsLong(), 20);
  EXPECT_EQ(Get(*ctrl, "Align").AsLong(), 4);
  EXPECT_EQ(Get(*ctrl, "ZoomValue").AsDouble(), 1.5);
  EXPECT_EQ(ctrl->View().DisplayWidth(), 300);
  EXPECT_EQ(ctrl->View().DisplayHeight(), 150);

  // A display that fits the window records no point.
  auto small = ControlWithImage(400, 400, 200, 100);
  Call(*small, "ZoomByClick", {Variant::Double(1.5)});
  EXPECT_EQ(small->GetCenterValueX(), -1);
  EXPECT_EQ(small->GetCenterValueY(), -1);
}

TEST(Zoom, MethodsDoNothingWithoutAnImage) {
  auto ctrl = MakeControl(200, 200);
  for (const char* m : {"Zoom", "ZoomByOriginal", "ZoomToFit", "ZoomToFitByWidth", "ZoomToFitByHeight", "FitToWindow"})
    Call(*ctrl, m);
  Call(*ctrl, "ZoomByClick", {Variant::Double(2.0)});
  EXPECT_EQ(ctrl->View().DisplayWidth(), 0);
  EXPECT_FALSE(ctrl->View().StretchToWindow());
  EXPECT_TRUE(ctrl->View().BlankView());
  EXPECT_EQ(ctrl->GetCenterValueX(), -1);
  EXPECT_EQ(ctrl->GetAlign(), 4);
}

}  // namespace
}  // namespace vellumark
