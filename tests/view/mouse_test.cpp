// Positioning calls, position queries, and panning with the mouse.
#include <gtest/gtest.h>

#include "support/view_fixtures.h"

namespace vellumark {
namespace {
using namespace viewtest;

// Align 4 centres the image, so it starts at ((300 - 100) / 2, (200 - 50) / 2) = (100, 75). MoveTo
// takes absolute window coordinates, negative ones included, and clears AutoAlign.
TEST(Positioning, MoveAndShiftPlaceTheImageAndStopAlignment) {
  auto ctrl = ControlWithImage(300, 200, 100, 50, /*align=*/4);
  Call(*ctrl, "MoveTo", {Variant::Long(-50), Variant::Long(20)});
  EXPECT_EQ(Call(*ctrl, "GetImageXpos").AsDouble(), -50.0);
  EXPECT_EQ(Call(*ctrl, "GetImageYpos").AsDouble(), 20.0);
  EXPECT_FALSE(ctrl->View().AutoAlign());
  ctrl->GetWindow()->Resize(400, 300);  // a resize no longer re-places it
  // Placement by Align can wait for the next paint, so the paint is run before the check;
  // otherwise a late re-placement could go unnoticed.
  ctrl->GetWindow()->Update();
  EXPECT_EQ(ctrl->View().ImageX(), -50);

  Call(*ctrl, "ShiftX", {Variant::Long(10)});
  Call(*ctrl, "ShiftX", {Variant::Long(10)});
  Call(*ctrl, "ShiftY", {Variant::Long(-5)});
  // Shifts are relative and add up: -50 + 10 + 10 = -30 across and 20 - 5 = 15 down.
  EXPECT_EQ(ctrl->View().ImageX(), -30);
  EXPECT_EQ(ctrl->View().ImageY(), 15);
  Call(*ctrl, "MoveXTo", {Variant::Long(3)});
  Call(*ctrl, "MoveYTo", {Variant::Long(4)});
  EXPECT_EQ(ctrl->View().ImageX(), 3);
  EXPECT_EQ(ctrl->View().ImageY(), 4);

  // The next zoom places by Align again.
  Call(*ctrl, "Zoom");
  // The centre is worked out from the resized window: 150, where the old width of 300 would give
  // 100.
  EXPECT_EQ(ctrl->View().ImageX(), (400 - 100) / 2);
}

TEST(Positioning, CallsWithoutAnImageDoNothingButTheMouseIsTracked) {
  auto ctrl = MakeControl(200, 100);
  Call(*ctrl, "MoveTo", {Variant::Long(5), Variant::Long(6)});
  Call(*ctrl, "ShiftX", {Variant::Long(5)});
  EXPECT_EQ(ctrl->View().ImageX(), 0);
  EXPECT_TRUE(ctrl->View().BlankView());
  Mouse(*ctrl, MouseMessage::Move, 42, 17, 0);
  EXPECT_EQ(Call(*ctrl, "GetMouseXpos").AsDouble(), 42.0);
  EXPECT_EQ(Call(*ctrl, "GetMouseYpos").AsDouble(), 17.0);
}

// Align 2 starts the image at (0, 0), and the 400 pixel width leaves it room to move left only.
TEST(Panning, DragMovesTheImageAlongShownBarsOnly) {
  // Wider but not taller than the window: only the horizontal bar shows.
  auto ctrl = ControlWithImage(200, 200, 400, 100, /*align=*/2);
  ASSERT_TRUE(ctrl->View().HorzBarVisible());
  ASSERT_FALSE(ctrl->View().VertBarVisible());
  Mouse(*ctrl, MouseMessage::LButtonDown, 100, 50, MK_LBUTTON);
  EXPECT_EQ(ctrl->GetWindow()->GetCursor(), CursorKind::Hand);
  Mouse(*ctrl, MouseMessage::Move, 70, 80, MK_LBUTTON);  // 30 left, 30 down
  // The pointer went from x 100 to 70, so the image moves by -30. The 30 pixels down are dropped
  // because no vertical bar shows.
  EXPECT_EQ(ctrl->View().ImageX(), -30);
  EXPECT_EQ(ctrl->View().ImageY(), 0);
  Mouse(*ctrl, MouseMessage::Move, 80, 80, MK_LBUTTON);  // 10 right: the image follows
  EXPECT_EQ(ctrl->View().ImageX(), -20);
  // The bar position is the image offset with its sign turned.
  EXPECT_EQ(Call(*ctrl, "GetHorzScrollBarPos").AsLong(), 20);
  Mouse(*ctrl, MouseMessage::Move, 180, 80, MK_LBUTTON);  // past the start: clamped
  // Another 100 to the right would put the image at 80, but its left edge may not pass the
  // window's, so it stops at 0.
  EXPECT_EQ(ctrl->View().ImageX(), 0);
  Mouse(*ctrl, MouseMessage::LButtonUp, 180, 80, 0);
  EXPECT_FALSE(ctrl->View().Dragging());
  EXPECT_EQ(ctrl->GetWindow()->GetCursor(), CursorKind::Arrow);
  // A drag still active would move the image left by 160 here, which the overhang allows, so 0
  // shows that the release ended it.
  Mouse(*ctrl, MouseMessage::Move, 20, 80, 0);  // no button: no panning
  EXPECT_EQ(ctrl->View().ImageX(), 0);

  // Smaller than the window: no bar, no movement.
  auto small = ControlWithImage(200, 200, 50, 50, /*align=*/4);
  Mouse(*small, MouseMessage::LButtonDown, 100, 100, MK_LBUTTON);
  Mouse(*small, MouseMessage::Move, 10, 10, MK_LBUTTON);
  // Centred at (200 - 50) / 2 = 75 on both axes, and still there after a drag of 90 pixels each
  // way.
  EXPECT_EQ(small->View().ImageX(), 75);
  EXPECT_EQ(small->View().ImageY(), 75);
}

// The image overhangs the window on both axes, so only the switched-off mode can keep it from
// moving.
TEST(Panning, MovementModeOffLeavesImageAndCursor) {
  auto ctrl = ControlWithImage(200, 200, 600, 600, /*align=*/2);
  Put(*ctrl, "MovementMode", Variant::Bool(false));
  Mouse(*ctrl, MouseMessage::LButtonDown, 100, 100, MK_LBUTTON);
  EXPECT_FALSE(ctrl->View().Dragging());
  EXPECT_EQ(ctrl->GetWindow()->GetCursor(), CursorKind::Arrow);
  Mouse(*ctrl, MouseMessage::Move, 50, 50, MK_LBUTTON);
  EXPECT_EQ(ctrl->View().ImageX(), 0);
  EXPECT_EQ(ctrl->View().ImageY(), 0);
}

// Keeps the event names in the order fired and drops ids and arguments.
struct RecordingSink final : EventSink {
  std::vector<std::string> names;
  void OnEvent(DISPID, const char* name, std::span<const Variant>) override { names.push_back(name); }
};

TEST(Panning, StockEventsStillFire) {
  auto ctrl = ControlWithImage(200, 200, 600, 600, /*align=*/2);
  RecordingSink sink;
  ctrl->SetEventSink(&sink);
  Mouse(*ctrl, MouseMessage::LButtonDown, 100, 100, MK_LBUTTON);
  Mouse(*ctrl, MouseMessage::Move, 90, 90, MK_LBUTTON);
  Mouse(*ctrl, MouseMessage::LButtonUp, 90, 90, 0);
  // The sink is a local declared after the control and is destroyed first, so it is detached
  // before the control goes away.
  ctrl->SetEventSink(nullptr);
  // Click follows MouseUp even though the pointer was dragged 10 pixels in between.
  EXPECT_EQ(sink.names, (std::vector<std::string>{"MouseDown", "MouseMove", "MouseUp", "Click"}));
  EXPECT_EQ(ctrl->View().ImageX(), -10);
}

// With both bars showing, the drag, the wheel notch and the page scroll would each pan an enabled
// control.
TEST(Panning, DisabledControlTakesNoUserInputButHostCalls) {
  auto ctrl = ControlWithImage(200, 200, 600, 600, /*align=*/2);
  RecordingSink sink;
  ctrl->SetEventSink(&sink);
  Put(*ctrl, "Enabled", Variant::Bool(false));
  Mouse(*ctrl, MouseMessage::LButtonDown, 100, 100, MK_LBUTTON);
  Mouse(*ctrl, MouseMessage::Move, 50, 50, MK_LBUTTON);
  Mouse(*ctrl, MouseMessage::LButtonUp, 50, 50, 0);
  Wheel(*ctrl, -120, 0);
  Scroll(*ctrl, SB_HORZ, SB_PAGERIGHT);
  EXPECT_TRUE(sink.names.empty());
  EXPECT_EQ(ctrl->View().ImageX(), 0);
  EXPECT_EQ(ctrl->View().ImageY(), 0);
  // Unlike a control without an image, a disabled one does not even record the mouse position.
  EXPECT_EQ(Call(*ctrl, "GetMouseXpos").AsDouble(), 0.0);
  EXPECT_EQ(ctrl->GetWindow()->GetCursor(), CursorKind::Arrow);
  // The host's own calls still work, and enabling again restores the input.
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(30), Variant::Long(0)});
  EXPECT_EQ(ctrl->View().ImageX(), -30);
  Put(*ctrl, "Enabled", Variant::Bool(true));
  Mouse(*ctrl, MouseMessage::LButtonDown, 100, 100, MK_LBUTTON);
  Mouse(*ctrl, MouseMessage::LButtonUp, 100, 100, 0);
  // The exact list also shows that the input sent while disabled was not held back and fired
  // later.
  EXPECT_EQ(sink.names, (std::vector<std::string>{"MouseDown", "MouseUp", "Click"}));
  ctrl->SetEventSink(nullptr);
}

}  // namespace
}  // namespace vellumark
