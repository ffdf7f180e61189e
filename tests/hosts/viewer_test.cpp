// `vellumark view` on a real X server: open a photo, zoom through standard
// input, pan with a real drag and the wheel, run a statement typed into the
// command entry, and compare a screenshot of the window with the headless
// paint of the same state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/fixtures.h"
#include "support/x11_session.h"

namespace vellumark {
namespace {
using namespace x11test;

const std::string kPhoto = TestDataPath("jpeg/jpeg-decoder/progressive3.jpg");  // 650 x 470

class ViewerProgram : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.Start(why)) GTEST_SKIP() << "no X server for the viewer test: " << why;
    if (!ProgramExists("xdotool") || !ProgramExists("xwd"))
      GTEST_SKIP() << "xdotool and xwd are needed (scripts/setup.sh installs them)";
    setenv("DISPLAY", server_.Display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  void TearDown() override {
    viewer_.Stop();
    server_.Stop();
  }

  // Sends a statement on standard input; answers the first line it prints.
  std::string Ask(const std::string& statement) {
    EXPECT_TRUE(viewer_.WriteLine(statement));
    return viewer_.ReadLine().value_or("<no answer to " + statement + ">");
  }
  // Input from xdotool reaches the viewer through the X server, apart from
  // its standard input: ask again until the answer is `expected` (or give
  // up after a few seconds and answer the last one).
  std::string AskUntil(const std::string& statement, const std::string& expected) {
    std::string answer;
    for (int attempt = 0; attempt < 100; ++attempt) {
      answer = Ask(statement);
      if (answer == expected) break;
      usleep(50 * 1000);
    }
    return answer;
  }
  void Tell(const std::string& statement) { EXPECT_TRUE(viewer_.WriteLine(statement)); }
  static void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(x11test::Run(args), 0);
  }
  // Runs a program and answers its first line of output.
  static std::string FirstLine(const std::vector<std::string>& args) {
    Child c;
    if (!c.Start(args, /*pipes=*/true)) return "";
    const std::string line = c.ReadLine().value_or("");
    c.Wait();
    return line;
  }

  XvfbServer server_;
  Child viewer_;
};

TEST_F(ViewerProgram, OpensZoomsPansAndShowsWhatTheHeadlessControlPaints) {
  ASSERT_TRUE(viewer_.Start({VELLUMARK_CLI, "view", "--size", "400x300", kPhoto}, /*pipes=*/true));
  ASSERT_EQ(Ask("GetWidth"), "650");  // the photo loaded, fitted into the window
  Tell("ZoomByOriginal");
  Tell("ZoomValue = 1.5");
  Tell("Zoom");
  const int h0 = std::stoi(Ask("GetHorzScrollBarPos")), v0 = std::stoi(Ask("GetVertScrollBarPos"));
  EXPECT_GT(h0, 0);  // centred on a 975 x 705 display
  EXPECT_GT(v0, 0);

  // The client area is at the top-left corner of the top-level window.
  const std::string id = FirstLine({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vellumark"});
  ASSERT_FALSE(id.empty());
  int left = 0, top = 0;
  {
    Child geometry;
    ASSERT_TRUE(geometry.Start({"xdotool", "getwindowgeometry", "--shell", id}, /*pipes=*/true));
    while (auto line = geometry.ReadLine(5000)) {
      if (line->rfind("X=", 0) == 0) left = std::stoi(line->substr(2));
      if (line->rfind("Y=", 0) == 0) top = std::stoi(line->substr(2));
    }
  }
  auto at = [&](int x, int y) { return std::vector<std::string>{std::to_string(left + x), std::to_string(top + y)}; };
  auto xdo = [&](const std::string& verb, int x, int y, std::vector<std::string> more) {
    std::vector<std::string> args{verb};
    for (auto& a : at(x, y)) args.push_back(a);
    args.insert(args.end(), more.begin(), more.end());
    Xdo(args);
  };
  xdo("mousemove", 200, 150, {"mousedown", "1"});
  xdo("mousemove", 170, 130, {});
  Xdo({"mouseup", "1"});
  EXPECT_EQ(AskUntil("GetHorzScrollBarPos", std::to_string(h0 + 30)), std::to_string(h0 + 30));
  EXPECT_EQ(AskUntil("GetVertScrollBarPos", std::to_string(v0 + 20)), std::to_string(v0 + 20));

  Xdo({"click", "5"});  // one notch down: a quarter of the vertical overhang
  const int quarter = (705 - (300 - 17)) / 4;
  EXPECT_EQ(AskUntil("GetVertScrollBarPos", std::to_string(v0 + 20 + quarter)), std::to_string(v0 + 20 + quarter));

  // A statement typed into the command entry below the control.
  xdo("mousemove", 100, 310, {"click", "1"});
  Xdo({"type", "--delay", "5", "GetImageXpos"});
  Xdo({"key", "Return"});
  EXPECT_EQ(viewer_.ReadLine(), std::to_string(-(h0 + 30)));
  const int h = h0 + 30, v = v0 + 20 + quarter;
  EXPECT_EQ(AskUntil("GetMouseXpos", "170"), "170");  // the last position over the control

  const std::string shot = testing::TempDir() + "vellumark_viewer.xwd";
  // The window's own contents: its visual is true colour, unlike the root's.
  ASSERT_EQ(x11test::Run({"xwd", "-silent", "-id", id, "-out", shot}), 0);
  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::remove(shot.c_str());
  const auto screen = ReadXwd(bytes);
  ASSERT_TRUE(screen) << bytes.size() << " bytes";
  Tell(".quit");
  EXPECT_EQ(viewer_.Wait(), 0);

  // The same state on a headless control.
  auto twin = MakeControl(400, 300);
  Call(*twin, "LoadImage", {Variant::String(kPhoto)});
  ASSERT_EQ(twin->GetWidth(), 650);
  Put(*twin, "ZoomValue", Variant::Double(1.5));
  Call(*twin, "Zoom");
  Call(*twin, "SetScrollBarPos", {Variant::Long(h), Variant::Long(v)});
  ASSERT_EQ(twin->View().ImageX(), -h);
  int differing = 0;
  for (int y = 0; y < twin->View().ClientHeight(); ++y)
    for (int x = 0; x < twin->View().ClientWidth(); ++x) {
      const uint32_t painted = twin->GetWindow()->GetPixel(x, y);  // 0x00BBGGRR
      const uint32_t rgb = ((painted & 0xFF) << 16) | (painted & 0xFF00) | ((painted >> 16) & 0xFF);
      if (screen->At(x, y) != rgb) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

TEST_F(ViewerProgram, ReportsWhenNoDisplayCanBeOpened) {
  unsetenv("DISPLAY");
  setenv("WAYLAND_DISPLAY", "vellumark-none", 1);
  ASSERT_TRUE(viewer_.Start({VELLUMARK_CLI, "view"}));
  EXPECT_EQ(viewer_.Wait(), 2);
  unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace vellumark
