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
  ASSERT_TRUE(viewer.Start(
      {"env", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", VELLUMARK_CLI, "view", "--size", "200x150", dir / "red.bmp"}, true));
  ASSERT_TRUE(viewer.WriteLine("PrintImage"));
  // The dialog is modal: close it once it is on the screen, and again
  // while no answer comes (a key that arrives before the dialog takes input
  // is lost).
  bool sawDialog = false;
  std::optional<std::string> answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    // Seeing the dialog and closing it are two steps: on a busy machine the
    // key may land while the focusing step is still counted as late.
    if (x11test::Run({"xdotool", "search", "--name", "^Print$"}, 5000) == 0) {
      sawDialog = true;
      x11test::Run({"xdotool", "search", "--name", "^Print$", "windowfocus", "%1", "key", "Escape"}, 5000);
    }
    while (std::optional<std::string> line = viewer.ReadLine(sawDialog ? 1000 : 200)) {
      EXPECT_EQ(line->rfind("notify: ", 0), std::string::npos) << "a window on a screen shows the dialog itself";
      if (*line == "False" || *line == "True") {
        answer = line;
        break;
      }
    }
  }
  EXPECT_TRUE(sawDialog) << "no dialog named Print appeared";
  EXPECT_EQ(answer.value_or("no answer"), "False");
  viewer.WriteLine(".quit");
  EXPECT_EQ(viewer.Wait(10000), 0);
}

}  // namespace
}  // namespace vellumark
