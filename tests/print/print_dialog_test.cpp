// The print dialog of the GTK window on a real X server: the viewer (a
// process of its own, so this test's toolkit state stays apart) opens it
// for PrintImage, and closing it cancels the print.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/remote_fixtures.h"
#include "support/scratch_dir.h"
#include "support/x11_session.h"

namespace vellumark {
namespace {

TEST(PrintDialog, TheGtkDialogOpensAndCancellingItPrintsNothing) {
  x11test::XvfbServer server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << "no X server: " << why;
  if (!x11test::ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is needed (scripts/setup.sh installs it)";
  ScratchDir dir;
  WriteImageFile(dir / "red.bmp", 20, 10);
  setenv("DISPLAY", server.Display().c_str(), 1);
  x11test::Child viewer;
  ASSERT_TRUE(viewer.Start({"env", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", VELLUMARK_CLI, "view", "--size", "200x150",
                            dir / "red.bmp"},
                           true));
  ASSERT_TRUE(viewer.WriteLine("PrintImage"));
  // The dialog is modal: close it once it is on the screen.
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    closed = x11test::Run({"xdotool", "search", "--name", "^Print$", "windowfocus", "--sync", "%1", "key", "Escape"},
                          5000) == 0;
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(closed) << "no dialog named Print appeared";
  std::optional<std::string> answer;
  while ((answer = viewer.ReadLine(10000)) && *answer != "False" && *answer != "True") {
    EXPECT_EQ(answer->rfind("notify: ", 0), std::string::npos) << "a window on a screen shows the dialog itself";
  }
  EXPECT_EQ(answer.value_or("no answer"), "False");
  viewer.WriteLine(".quit");
  EXPECT_EQ(viewer.Wait(10000), 0);
}

}  // namespace
}  // namespace vellumark
