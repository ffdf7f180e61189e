// The GTK window backend on a real X server (Xvfb, started and stopped
// here): scroll bars mirrored into GTK widgets, real pointer and wheel input
// from xdotool turned into the control's messages, and what reaches the
// screen compared with the headless paint.
#include "platform/windowing/gtk_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "api/api_support.h"
#include "control/module_dialogs.h"
#include "support/view_fixtures.h"
#include "support/x11_session.h"
#include "vellumark/vellumark.h"

namespace vellumark {
namespace {
using namespace viewtest;

class GtkWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new x11test::XvfbServer;
    if (!server_->Start(why_)) return;
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (!GtkBackendAvailable()) why_ = "GTK cannot open " + server_->Display();
  }
  static void TearDownTestSuite() {
    delete server_;  // stops Xvfb by its pid
    server_ = nullptr;
  }
  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << "no X server for the window tests: " << why_;
    if (!x11test::ProgramExists("xdotool") || !x11test::ProgramExists("xwd"))
      GTEST_SKIP() << "xdotool and xwd are needed (scripts/setup.sh installs them)";
  }

  // A control in a GTK window of the given outer size showing a gradient
  // image, placed top-left, with every pending event handled.
  std::unique_ptr<CVellumarkCtrl> Open(int w, int h, int imageW, int imageH) {
    auto ctrl = std::make_unique<CVellumarkCtrl>();
    ctrl->OnResetState();
    EXPECT_TRUE(ctrl->CreateControlWindow(w, h, GtkWindowBackend));
    EXPECT_TRUE(IsGtkWindow(*ctrl->GetWindow()));
    ctrl->SetAlign(2);
    CtrlTestAccess::InstallImage(*ctrl, PatternBitmap(imageW, imageH, PixelFormat24bppRGB, GradientPixel));
    Settle();
    return ctrl;
  }
  static void Settle(int ms = 150) { RunGtkEventsFor(ms); }
  // Runs xdotool with `args`, then lets the window handle what it sent.
  static void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(x11test::Run(args), 0);
    Settle();
  }
  static std::string At(int v) { return std::to_string(v); }

  static inline x11test::XvfbServer* server_ = nullptr;
  static inline std::string why_;
};

TEST_F(GtkWindowTest, ScrollBarsAndClientAreaFollowTheControl) {
  auto ctrl = Open(300, 200, 600, 400);
  const GtkWindowView v = InspectGtkWindow(*ctrl->GetWindow());
  EXPECT_EQ(v.ClientWidth, ctrl->View().ClientWidth());
  EXPECT_EQ(v.ClientHeight, ctrl->View().ClientHeight());
  EXPECT_EQ(ctrl->View().ClientWidth(), 300 - kScrollBarThickness);
  for (ScrollBarId bar : {SB_HORZ, SB_VERT}) {
    const ScrollBarState s = ctrl->GetWindow()->GetScrollBar(bar);
    const GtkBarView& b = v.Bars[bar];
    SCOPED_TRACE(bar);
    EXPECT_TRUE(b.Visible);
    EXPECT_EQ(b.Thickness, kScrollBarThickness);
    EXPECT_EQ(b.Lower, s.Min);
    EXPECT_EQ(b.Upper, s.Max + 1);
    EXPECT_EQ(b.PageSize, s.Page);
  }
  // Positions set by the control show in the bars, clamped the same way.
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(50), Variant::Long(9999)});
  Settle();
  const GtkWindowView after = InspectGtkWindow(*ctrl->GetWindow());
  EXPECT_EQ(after.Bars[SB_HORZ].Value, 50);
  EXPECT_EQ(after.Bars[SB_VERT].Value, Call(*ctrl, "GetVertScrollBarPos").AsLong());
  EXPECT_EQ(after.Bars[SB_VERT].Value, 400 - ctrl->GetWindow()->GetScrollBar(SB_VERT).Page + 1);

  // Fitting hides both bars and gives their room back to the client area.
  Call(*ctrl, "FitToWindow");
  Settle();
  const GtkWindowView fitted = InspectGtkWindow(*ctrl->GetWindow());
  EXPECT_FALSE(fitted.Bars[SB_HORZ].Visible || fitted.Bars[SB_VERT].Visible);
  EXPECT_EQ(fitted.ClientWidth, 300);
  EXPECT_EQ(fitted.ClientHeight, 200);

  // A size granted by the window system reaches the control as a size message.
  for (auto [w, h] : {std::pair{420, 260}, {200, 150}}) {
    ResizeGtkWindow(*ctrl->GetWindow(), w, h);
    Settle(300);
    EXPECT_EQ(ctrl->View().ClientWidth(), w);
    EXPECT_EQ(ctrl->View().ClientHeight(), h);
    EXPECT_EQ(InspectGtkWindow(*ctrl->GetWindow()).ClientWidth, w);
  }
}

TEST_F(GtkWindowTest, PointerDragPansWithTheHandCursor) {
  auto ctrl = Open(300, 200, 600, 400);
  const GtkWindowView v = InspectGtkWindow(*ctrl->GetWindow());
  const int x = v.ClientX + 150, y = v.ClientY + 100;
  Xdo({"mousemove", At(x), At(y), "mousedown", "1"});
  EXPECT_TRUE(ctrl->View().Dragging());
  EXPECT_EQ(InspectGtkWindow(*ctrl->GetWindow()).Cursor, "pointer");
  Xdo({"mousemove", At(x - 40), At(y - 25)});
  EXPECT_EQ(ctrl->View().ImageX(), -40);
  EXPECT_EQ(ctrl->View().ImageY(), -25);
  Xdo({"mousemove", At(x - 30), At(y - 25), "mouseup", "1"});
  EXPECT_EQ(ctrl->View().ImageX(), -30);
  EXPECT_FALSE(ctrl->View().Dragging());
  EXPECT_EQ(InspectGtkWindow(*ctrl->GetWindow()).Cursor, "");
  EXPECT_EQ(ctrl->View().MouseX(), 120);
  EXPECT_EQ(ctrl->View().MouseY(), 75);
}

TEST_F(GtkWindowTest, WheelNotchesScrollAndControlTurnsThemSideways) {
  auto ctrl = Open(300, 200, 600, 400);
  const GtkWindowView v = InspectGtkWindow(*ctrl->GetWindow());
  Xdo({"mousemove", At(v.ClientX + 100), At(v.ClientY + 100), "click", "5"});
  const int quarterDown = (400 - ctrl->View().ClientHeight()) / 4,
            quarterAcross = (600 - ctrl->View().ClientWidth()) / 4;
  EXPECT_EQ(ctrl->View().ImageY(), -quarterDown);
  Xdo({"click", "4"});
  EXPECT_EQ(ctrl->View().ImageY(), 0);
  Xdo({"keydown", "ctrl", "click", "5", "keyup", "ctrl"});
  EXPECT_EQ(ctrl->View().ImageX(), -quarterAcross);
  EXPECT_EQ(ctrl->View().ImageY(), 0);
}

struct EventNames final : EventSink {
  std::vector<std::string> names;
  void OnEvent(DISPID, const char* name, std::span<const Variant>) override {
    if (std::string(name) != "MouseMove") names.push_back(name);
  }
};

TEST_F(GtkWindowTest, DoubleClickArrivesAsTheControlExpects) {
  auto ctrl = Open(300, 200, 100, 100);
  EventNames sink;
  ctrl->SetEventSink(&sink);
  const GtkWindowView v = InspectGtkWindow(*ctrl->GetWindow());
  Xdo({"mousemove", At(v.ClientX + 50), At(v.ClientY + 50), "click", "--repeat", "2", "--delay", "60", "1"});
  Xdo({"sleep", "0.6", "click", "1"});  // later: a plain click again
  ctrl->SetEventSink(nullptr);
  EXPECT_EQ(sink.names, (std::vector<std::string>{"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp", "MouseDown",
                                                  "MouseUp", "Click"}));
}

TEST_F(GtkWindowTest, ScrollBarClicksAndThumbDrags) {
  auto ctrl = Open(300, 200, 600, 400);
  const GtkWindowView v = InspectGtkWindow(*ctrl->GetWindow());
  // The horizontal bar lies just below the client area; its thumb starts
  // at the left, so a click near the right end lands in the trough.
  const int barY = v.ClientY + v.ClientHeight + kScrollBarThickness / 2;
  Xdo({"mousemove", At(v.ClientX + v.ClientWidth - 6), At(barY), "click", "1"});
  const int quarter = (600 - ctrl->View().ClientWidth()) / 4;
  EXPECT_EQ(Call(*ctrl, "GetHorzScrollBarPos").AsLong(), quarter);
  EXPECT_EQ(ctrl->View().ImageX(), -quarter);

  // Dragging the thumb tracks, and the image follows the accepted position.
  Xdo({"mousemove", At(v.ClientX + 60), At(barY), "mousedown", "1"});
  Xdo({"mousemove", At(v.ClientX + 110), At(barY)});
  const int tracked = Call(*ctrl, "GetHorzScrollBarPos").AsLong();
  EXPECT_GT(tracked, quarter);
  EXPECT_EQ(ctrl->View().ImageX(), -tracked);
  Xdo({"mouseup", "1"});
  EXPECT_EQ(ctrl->View().ImageX(), -Call(*ctrl, "GetHorzScrollBarPos").AsLong());
}

TEST_F(GtkWindowTest, ScreenShowsWhatTheHeadlessWindowPaints) {
  auto ctrl = Open(320, 240, 500, 300);
  Call(*ctrl, "SetScrollBarPos", {Variant::Long(37), Variant::Long(21)});
  Put(*ctrl, "BackStyle", Variant::Short(5));
  Call(*ctrl, "ZoomByOriginal");  // placed by Align 2 again, with a hatched border region
  Call(*ctrl, "MoveTo", {Variant::Long(-37), Variant::Long(9)});
  Settle(300);

  // The same calls on a headless control of the same size.
  auto twin = MakeControl(320, 240);
  twin->SetAlign(2);
  CtrlTestAccess::InstallImage(*twin, PatternBitmap(500, 300, PixelFormat24bppRGB, GradientPixel));
  Call(*twin, "SetScrollBarPos", {Variant::Long(37), Variant::Long(21)});
  Put(*twin, "BackStyle", Variant::Short(5));
  Call(*twin, "ZoomByOriginal");
  Call(*twin, "MoveTo", {Variant::Long(-37), Variant::Long(9)});

  const GtkWindowView v = InspectGtkWindow(*ctrl->GetWindow());
  ASSERT_NE(v.XWindow, 0u);
  const std::string file = testing::TempDir() + "vellumark_gtk_shot.xwd";
  ASSERT_EQ(x11test::Run({"xwd", "-silent", "-id", std::to_string(v.XWindow), "-out", file}), 0);
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::remove(file.c_str());
  const auto shot = x11test::ReadXwd(bytes);
  ASSERT_TRUE(shot);
  ASSERT_EQ(twin->View().ClientWidth(), v.ClientWidth);
  ASSERT_EQ(twin->View().ClientHeight(), v.ClientHeight);
  int differing = 0;
  for (int y = 0; y < v.ClientHeight; ++y)
    for (int x = 0; x < v.ClientWidth; ++x) {
      const uint32_t screen = shot->At(x + v.ClientX - v.TopLevelX, y + v.ClientY - v.TopLevelY);  // 0x00RRGGBB
      const uint32_t painted = twin->GetWindow()->GetPixel(x, y);                                  // 0x00BBGGRR
      const uint32_t asRgb = ((painted & 0xFF) << 16) | (painted & 0xFF00) | ((painted >> 16) & 0xFF);
      if (screen != asRgb) ++differing;
      // GetPixelColor of the GTK control reads what it painted.
      if (x % 37 == 0 && y % 29 == 0) {
        EXPECT_EQ(ctrl->GetPixelColor(x, y), static_cast<int32_t>(painted)) << x << "," << y;
      }
    }
  EXPECT_EQ(differing, 0);
}

// A control placed in a window a host already has (here the box of another
// control's window): its widgets live there below the host's own, its own
// top-level never shows, and it paints on the screen inside the host.
TEST_F(GtkWindowTest, ControlPlacedInAHostWindowPaintsThere) {
  auto host = Open(200, 100, 200, 100);
  auto guest = std::make_unique<CVellumarkCtrl>();
  guest->OnResetState();
  ASSERT_TRUE(guest->CreateControlWindow(120, 80, GtkWindowBackend));
  ASSERT_TRUE(PlaceGtkWindowIn(*guest->GetWindow(), GtkControlBox(*host->GetWindow())));
  EXPECT_FALSE(PlaceGtkWindowIn(*guest->GetWindow(), nullptr));
  guest->SetAlign(2);
  CtrlTestAccess::InstallImage(*guest, FilledBitmap(120, 80, PixelFormat24bppRGB, 0xFF0000FF));
  Settle(300);

  const GtkWindowView h = InspectGtkWindow(*host->GetWindow()), g = InspectGtkWindow(*guest->GetWindow());
  EXPECT_EQ(g.XWindow, h.XWindow) << "the guest's window is the host's";
  EXPECT_EQ(g.ClientWidth, 200) << "as wide as the host's box";
  EXPECT_GE(g.ClientHeight, 80);
  EXPECT_GE(g.ClientY, h.ClientY + h.ClientHeight) << "below the host's own widgets";
  const std::string file = testing::TempDir() + "vellumark_gtk_placed.xwd";
  ASSERT_EQ(x11test::Run({"xwd", "-silent", "-id", std::to_string(h.XWindow), "-out", file}), 0);
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::remove(file.c_str());
  const auto shot = x11test::ReadXwd(bytes);
  ASSERT_TRUE(shot);
  for (auto [x, y] : {std::pair{5, 5}, {119, 79}})
    EXPECT_EQ(shot->At(g.ClientX - h.TopLevelX + x, g.ClientY - h.TopLevelY + y), 0x0000FFu) << x << "," << y;
  guest.reset();  // leaves the host's window as it was
  Settle();
  EXPECT_EQ(InspectGtkWindow(*host->GetWindow()).ClientWidth, 200);
}

// Through the embedding interface: the host gets the top-level window, and
// a resize asks the window system and reaches the control once granted.
TEST_F(GtkWindowTest, EmbeddedControlLivesInAGtkWindowThatFollowsResizes) {
  vellumark_control* c = vellumark_create(300, 200, VELLUMARK_BACKEND_GTK);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(vellumark_gtk_window(c), nullptr);
  ASSERT_TRUE(IsGtkWindow(*api::WindowOf(c)));
  ASSERT_EQ(vellumark_update(c), VELLUMARK_S_OK);
  Settle();
  EXPECT_NE(InspectGtkWindow(*api::WindowOf(c)).XWindow, 0u);

  ASSERT_EQ(vellumark_resize(c, 240, 160), VELLUMARK_S_OK);
  int w = 0, h = 0;
  for (int i = 0; i < 20 && w != 240; ++i) {
    Settle(50);
    vellumark_client_size(c, &w, &h);
  }
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);

  // A second control placed in the first one's box shares its window.
  vellumark_control* guest = vellumark_create(120, 80, VELLUMARK_BACKEND_GTK);
  ASSERT_NE(guest, nullptr);
  EXPECT_EQ(vellumark_gtk_place_in(guest, nullptr), VELLUMARK_E_INVALIDARG);
  ASSERT_EQ(vellumark_gtk_place_in(guest, vellumark_gtk_box(c)), VELLUMARK_S_OK);
  Settle(300);
  EXPECT_EQ(InspectGtkWindow(*api::WindowOf(guest)).XWindow, InspectGtkWindow(*api::WindowOf(c)).XWindow);
  vellumark_destroy(guest);
  Settle();
  vellumark_destroy(c);
  RunPendingGtkEvents();
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

// The module's dialogs on the screen: what they show, noted from inside
// their modal loop, and the button that ends them, pressed with a real
// click (again after a while, should the first come before the window could
// take it). A dialog that clicks do not close is ended with Esc, and the
// test fails. (These share the suite's X server: GTK keeps its first
// display for the life of the process.)
struct DialogOutcome {
  std::optional<GtkDialogView> Shown;
  int Clicks = 0;
  bool Escaped = false;
};
// Once a dialog shows, notes it in `outcome` and clicks its button `label`.
void ClickWhenShown(std::shared_ptr<DialogOutcome> outcome, const std::string& label, unsigned long id = 0) {
  CallFromGtkLoop(id ? 1500 : 50, [outcome, label, id] {
    const std::vector<GtkDialogView> open = InspectGtkDialogs();
    if (id != 0 && (open.empty() || open.back().XWindow != id)) return;  // closed by the last click
    if (open.empty() || open.back().Width == 0 || open.back().XWindow == 0) return ClickWhenShown(outcome, label);
    const GtkDialogView& dialog = open.back();
    if (outcome->Clicks == 5) {
      outcome->Escaped = true;
      x11test::Run({"xdotool", "key", "--window", std::to_string(dialog.XWindow), "Escape"});
      return;
    }
    outcome->Shown = dialog;
    for (const GtkDialogView::Button& b : dialog.Buttons)
      if (b.Label == label) {
        x11test::Run({"xdotool", "mousemove", std::to_string(b.X + b.Width / 2), std::to_string(b.Y + b.Height / 2),
                      "sleep", "0.1", "click", "1"});
        ++outcome->Clicks;
      }
    ClickWhenShown(outcome, label, dialog.XWindow);
  });
}

TEST_F(GtkWindowTest, AboutBoxShowsItsVersionLineAndClosesWithOk) {
  auto ctrl = Open(200, 100, 20, 20);
  auto outcome = std::make_shared<DialogOutcome>();
  ClickWhenShown(outcome, "OK");
  Call(*ctrl, "AboutBox");  // returns once the box is closed
  ASSERT_TRUE(outcome->Shown);
  EXPECT_EQ(outcome->Shown->Title, "About Vellumark Control");
  EXPECT_EQ(outcome->Shown->Texts,
            (std::vector<std::string>{"Vellumark Control, Version 2.1", "An embeddable image control for Linux"}));
  EXPECT_TRUE(outcome->Shown->HasIcon);
  ASSERT_EQ(outcome->Shown->Buttons.size(), 1u);
  EXPECT_TRUE(outcome->Shown->Buttons[0].IsDefault);
  EXPECT_GE(outcome->Clicks, 1);
  EXPECT_FALSE(outcome->Escaped) << "the click on OK closed it";
  Settle();
  EXPECT_TRUE(InspectGtkDialogs().empty());
}

TEST_F(GtkWindowTest, PropertyPageShowsItsTextInAFrameWithOkCancelAndApply) {
  auto ctrl = Open(200, 100, 20, 20);
  for (const char* button : {"Cancel", "OK"}) {
    SCOPED_TRACE(button);
    auto outcome = std::make_shared<DialogOutcome>();
    ClickWhenShown(outcome, button);
    ShowPropertyPage(*ctrl->GetWindow());
    ASSERT_TRUE(outcome->Shown);
    EXPECT_EQ(outcome->Shown->Title, "Vellumark Control Properties");
    EXPECT_EQ(outcome->Shown->Tabs, std::vector<std::string>{"General"});
    EXPECT_EQ(outcome->Shown->Texts, std::vector<std::string>{"All Properties of Vellumark Control show on the "
                                                              "Appliction Properties Window!"});
    std::vector<std::pair<std::string, bool>> buttons;
    for (const auto& b : outcome->Shown->Buttons) buttons.emplace_back(b.Label, b.Sensitive);
    EXPECT_EQ(buttons, (std::vector<std::pair<std::string, bool>>{{"OK", true}, {"Cancel", true}, {"Apply", false}}))
        << "Apply waits for a change, and the page has no field to change";
    EXPECT_GE(outcome->Clicks, 1);
    EXPECT_FALSE(outcome->Escaped);
    Settle();
    EXPECT_TRUE(InspectGtkDialogs().empty());
  }
}

}  // namespace
}  // namespace vellumark
