// Scroll bars in step with the display size, scroll and wheel messages,
// and the host's access to the scroll positions.
#include <gtest/gtest.h>

#include "support/view_fixtures.h"

namespace vellumark {
namespace {
using namespace viewtest;

// A 600 x 300 image in a 217 x 117 window: both bars show and the client
// area becomes 200 x 100, so the overhang is 400 across and 200 down. The
// horizontal bar took its page (217) before the vertical bar appeared, so
// its position stops at 600 - 217 + 1 = 384; the vertical one at 201.
std::unique_ptr<CVellumarkCtrl> Scrollable() { return ControlWithImage(217, 117, 600, 300, /*align=*/2); }

TEST(ScrollBars, FollowTheDisplaySizeAndScrollBarMode) {
  auto ctrl = Scrollable();
  EXPECT_EQ(ctrl->View().ClientWidth(), 200);
  EXPECT_EQ(ctrl->View().ClientHeight(), 100);
  const ScrollBarState h = Bar(*ctrl, SB_HORZ), v = Bar(*ctrl, SB_VERT);
  EXPECT_TRUE(h.Visible && v.Visible);
  EXPECT_EQ(h.Max, 600);
  EXPECT_EQ(h.Page, 217);
  EXPECT_EQ(v.Max, 300);
  EXPECT_EQ(v.Page, 100);

  Put(*ctrl, "ScrollBarMode", Variant::Bool(false));
  EXPECT_FALSE(Bar(*ctrl, SB_HORZ).Visible || Bar(*ctrl, SB_VERT).Visible);
  EXPECT_FALSE(ctrl->View().HorzBarVisible() || ctrl->View().VertBarVisible());
  Scroll(*ctrl, SB_HORZ, SB_PAGERIGHT);
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(50), Variant::Long(50)});
  EXPECT_EQ(Call(*ctrl, "GetHorzScrollBarPos").AsLong(), 0);
  EXPECT_EQ(Call(*ctrl, "GetVertScrollBarPos").AsLong(), 0);

  // A display that fits needs no bar; one that is only wider needs one.
  auto wide = ControlWithImage(200, 200, 400, 100);
  EXPECT_TRUE(wide->View().HorzBarVisible());
  EXPECT_FALSE(wide->View().VertBarVisible());
}

struct ScrollStep {
  ScrollBarId bar;
  int code, pos;
  int expectBarPos;  // position the window holds afterwards
  int expectImage;   // ImageX (horizontal) or ImageY (vertical) afterwards
};

TEST(ScrollBars, MessagesMoveTheImageByTheirRules) {
  auto ctrl = Scrollable();
  const ScrollStep steps[] = {
      {SB_HORZ, SB_LINERIGHT, 0, 1, -1},
      {SB_HORZ, SB_PAGERIGHT, 0, 101, -101},  // a quarter of the overhang
      {SB_HORZ, SB_RIGHT, 0, 384, -400},      // the image goes to the overhang, the thumb stops at its end
      {SB_HORZ, SB_LINERIGHT, 0, 384, -385},
      {SB_HORZ, SB_LINELEFT, 0, 383, -383},
      {SB_HORZ, SB_PAGELEFT, 0, 283, -283},
      {SB_HORZ, SB_ENDSCROLL, 0, 283, -283},
      {SB_HORZ, SB_THUMBTRACK, 50, 50, -50},
      {SB_HORZ, SB_THUMBPOSITION, 9999, 384, -384},  // the accepted position
      {SB_HORZ, SB_LEFT, 0, 0, 0},
      {SB_HORZ, SB_PAGELEFT, 0, 0, 0},
      {SB_VERT, SB_PAGEDOWN, 0, 50, -50},
      {SB_VERT, SB_BOTTOM, 0, 200, -200},
      {SB_VERT, SB_THUMBTRACK, -20, 0, 0},
      {SB_VERT, SB_LINEDOWN, 0, 1, -1},
      {SB_VERT, SB_TOP, 0, 0, 0},
  };
  for (const ScrollStep& s : steps) {
    Scroll(*ctrl, s.bar, s.code, s.pos);
    SCOPED_TRACE(testing::Message() << "bar " << s.bar << " code " << s.code << " pos " << s.pos);
    EXPECT_EQ(Bar(*ctrl, s.bar).Pos, s.expectBarPos);
    EXPECT_EQ(s.bar == SB_HORZ ? ctrl->View().ImageX() : ctrl->View().ImageY(), s.expectImage);
    EXPECT_FALSE(ctrl->View().AutoAlign());
  }
}

TEST(ScrollBars, WheelScrollsByAQuarterAndControlTurnsItSideways) {
  // 400 pixels taller than the window: a notch down moves the image up by 100.
  auto tall = ControlWithImage(200, 200, 100, 600);
  Wheel(*tall, -120, 0);
  EXPECT_EQ(tall->View().ImageY(), -100);
  EXPECT_EQ(Call(*tall, "GetVertScrollBarPos").AsLong(), 100);
  Wheel(*tall, -120, MK_CONTROL);  // no horizontal bar: nothing
  EXPECT_EQ(tall->View().ImageX(), 0);
  EXPECT_EQ(tall->View().ImageY(), -100);

  auto ctrl = Scrollable();
  const struct {
    short delta;
    unsigned flags;
    int expectX, expectY;
  } steps[] = {
      {-120, 0, 0, -50},
      {-120, MK_CONTROL, -100, -50},
      {-120, MK_CONTROL | MK_SHIFT, -100, -100},  // not the control key alone: vertical
      {-120, MK_CONTROL | MK_LBUTTON, -100, -150},
      {+120, MK_CONTROL, 0, -150},
      {+120, 0, 0, -100},
      {-240, 0, 0, -100},  // only whole single notches scroll
      {60, 0, 0, -100},
  };
  for (const auto& s : steps) {
    Wheel(*ctrl, s.delta, s.flags);
    SCOPED_TRACE(testing::Message() << "delta " << s.delta << " flags " << s.flags);
    EXPECT_EQ(ctrl->View().ImageX(), s.expectX);
    EXPECT_EQ(ctrl->View().ImageY(), s.expectY);
  }
}

TEST(ScrollBars, SaveRestoreAndSetPositions) {
  auto ctrl = Scrollable();
  Call(*ctrl, "RestoreScrollBarPos");  // nothing saved yet: nothing happens
  EXPECT_EQ(ctrl->View().ImageX(), 0);
  EXPECT_TRUE(ctrl->View().AutoAlign());

  Call(*ctrl, "SetScrollBarPos", {Variant::Long(120), Variant::Long(9999)});
  EXPECT_EQ(Call(*ctrl, "GetHorzScrollBarPos").AsLong(), 120);
  EXPECT_EQ(Call(*ctrl, "GetVertScrollBarPos").AsLong(), 201);
  EXPECT_EQ(ctrl->View().ImageX(), -120);
  EXPECT_EQ(ctrl->View().ImageY(), -201);

  Call(*ctrl, "SaveScrollBarPos");
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(0), Variant::Long(0)});
  Call(*ctrl, "RestoreScrollBarPos");
  EXPECT_EQ(ctrl->View().ImageX(), -120);
  EXPECT_EQ(ctrl->View().ImageY(), -201);
  // Saved values stay valid for later restores.
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(7), Variant::Long(7)});
  Call(*ctrl, "RestoreScrollBarPos");
  EXPECT_EQ(Call(*ctrl, "GetHorzScrollBarPos").AsLong(), 120);

  // Saving while a bar is hidden marks that position invalid.
  Put(*ctrl, "ScrollBarMode", Variant::Bool(false));
  Call(*ctrl, "SaveScrollBarPos");
  Put(*ctrl, "ScrollBarMode", Variant::Bool(true));
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(5), Variant::Long(5)});
  Call(*ctrl, "RestoreScrollBarPos");
  EXPECT_EQ(ctrl->View().ImageX(), -5);
  EXPECT_EQ(ctrl->View().ImageY(), -5);
}

TEST(ScrollBars, WindowRulesForRangePageAndPosition) {
  auto ctrl = MakeControl(100, 100);
  MessageWindow& w = *ctrl->GetWindow();
  w.SetScrollInfo(SB_HORZ, 0, 50, 80, 40);  // the page is cut to the range
  EXPECT_EQ(w.GetScrollBar(SB_HORZ).Page, 51);
  EXPECT_EQ(w.GetScrollPos(SB_HORZ), 0);
  w.SetScrollInfo(SB_HORZ, 0, 500, 100, 9999);  // the position stops at max - page + 1
  EXPECT_EQ(w.GetScrollPos(SB_HORZ), 401);
  w.SetScrollRange(SB_HORZ, 0, 0);  // a new range cuts the page and the position too
  EXPECT_EQ(w.GetScrollBar(SB_HORZ).Page, 1);
  EXPECT_EQ(w.GetScrollPos(SB_HORZ), 0);
  w.SetScrollRange(SB_HORZ, 20, 10);  // a reversed range becomes 0..0
  EXPECT_EQ(w.GetScrollBar(SB_HORZ).Min, 0);
  EXPECT_EQ(w.GetScrollBar(SB_HORZ).Max, 0);

  // A display of the largest long width scrolls to its end.
  auto wide = ControlWithImage(200, 100, 100, 50, /*align=*/2);
  Put(*wide, "ZoomValue", Variant::Double(2147483647.0 / 100));
  Call(*wide, "ZoomByOriginal");
  ASSERT_EQ(wide->View().DisplayWidth(), 2147483647);
  const ScrollBarState h = Bar(*wide, SB_HORZ);
  EXPECT_EQ(h.Page, 200);
  Scroll(*wide, SB_HORZ, SB_THUMBPOSITION, 2147483647);
  EXPECT_EQ(Bar(*wide, SB_HORZ).Pos, 2147483647 - 199);
  EXPECT_EQ(wide->View().ImageX(), -(2147483647 - 199));
}

TEST(ScrollBars, PlacementByAlignSetsTheThumbs) {
  // Larger than the window with Align 7: the bottom-right part shows and both
  // thumbs are at their ends.
  auto ctrl = ControlWithImage(200, 100, 400, 300, /*align=*/7);
  EXPECT_EQ(ctrl->View().ImageX(), ctrl->View().ClientWidth() - 400);
  EXPECT_EQ(ctrl->View().ImageY(), ctrl->View().ClientHeight() - 300);
  for (ScrollBarId bar : {SB_HORZ, SB_VERT}) {
    const ScrollBarState s = Bar(*ctrl, bar);
    EXPECT_EQ(s.Pos, s.Max - s.Page + 1);
  }
  // Center puts each thumb half way.
  Put(*ctrl, "Align", Variant::Short(4));
  EXPECT_EQ(Bar(*ctrl, SB_HORZ).Pos, (400 - 200 + 1) / 2);
  EXPECT_EQ(ctrl->View().ImageX(), (ctrl->View().ClientWidth() - 400) / 2);
}

TEST(ScrollBars, ImagePositionOfTheMouse) {
  auto ctrl = Scrollable();
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(30), Variant::Long(10)});
  Mouse(*ctrl, MouseMessage::Move, 5, 6, 0);
  EXPECT_EQ(Call(*ctrl, "GetCurrentImageXpos").AsDouble(), 35.0);
  EXPECT_EQ(Call(*ctrl, "GetCurrentImageYpos").AsDouble(), 16.0);
}

}  // namespace
}  // namespace vellumark
