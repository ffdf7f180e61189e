// The print dialog of the GTK window on a real X server: it opens over the
// control, and closing it cancels the print.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/windowing/gtk_window.h"
#include "support/fixtures.h"
#include "support/x11_session.h"

namespace vellumark {
namespace {

TEST(PrintDialog, TheGtkDialogOpensAndCancellingItPrintsNothing) {
  x11test::XvfbServer server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << "no X server: " << why;
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!GtkBackendAvailable()) GTEST_SKIP() << "GTK cannot open " << server.Display();
  if (!x11test::ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is needed (scripts/setup.sh installs it)";

  auto ctrl = std::make_unique<CVellumarkCtrl>();
  ctrl->OnResetState();
  ASSERT_TRUE(ctrl->CreateControlWindow(200, 150, GtkWindowBackend));
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(20, 10, PixelFormat24bppRGB, 0xFFFF0000));
  RunGtkEventsFor(100);
  std::vector<std::string> notes;
  ctrl->GetWindow()->SetNotifyHandler([&](const std::string& title, const std::vector<std::string>&) {
    notes.push_back(title);
  });

  // The dialog is modal: a helper closes it once it is on the screen.
  bool closed = false;
  std::thread closer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
      closed = x11test::Run({"xdotool", "search", "--name", "^Print$", "windowfocus", "--sync", "%1", "key",
                             "Escape"}, 5000) == 0;
      if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  const bool printed = Call(*ctrl, "PrintImage").AsBool();
  closer.join();
  EXPECT_TRUE(closed) << "no dialog named Print appeared";
  EXPECT_FALSE(printed);
  EXPECT_TRUE(notes.empty()) << "a window on a screen shows the dialog itself";
}

}  // namespace
}  // namespace vellumark
