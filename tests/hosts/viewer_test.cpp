// `vellumark view` on a real X server: open a photo, zoom through standard
// input, pan with a real drag and the wheel, run a statement typed into the
// command entry, and compare a screenshot of the window with the headless
// paint of the same state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "platform/codecs/codec_registry.h"
#include "support/fixtures.h"
#include "support/gif_builder.h"
#include "support/scratch_dir.h"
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

  // The viewer's top-level window and the screen position of its client area.
  std::string WindowId() { return FirstLine({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vellumark"}); }
  struct Geometry {
    int left = 0, top = 0, width = 0, height = 0;
  };
  static Geometry WindowGeometry(const std::string& id) {
    Geometry g;
    Child geometry;
    if (!geometry.Start({"xdotool", "getwindowgeometry", "--shell", id}, /*pipes=*/true)) return g;
    while (auto line = geometry.ReadLine(5000)) {
      if (line->rfind("X=", 0) == 0) g.left = std::stoi(line->substr(2));
      if (line->rfind("Y=", 0) == 0) g.top = std::stoi(line->substr(2));
      if (line->rfind("WIDTH=", 0) == 0) g.width = std::stoi(line->substr(6));
      if (line->rfind("HEIGHT=", 0) == 0) g.height = std::stoi(line->substr(7));
    }
    return g;
  }
  // Whether the horizontal and vertical bars show ("h True ..." and "v ..."
  // of .scrollbars), once they are `expected` (or after a few seconds).
  std::string BarsUntil(const std::string& expected) {
    std::string shown;
    for (int attempt = 0; attempt < 100 && shown != expected; ++attempt) {
      if (attempt) usleep(50 * 1000);
      const std::string h = Ask(".scrollbars"), v = viewer_.ReadLine().value_or("");
      shown = h.substr(0, h.find(' ', 2)) + " " + v.substr(0, v.find(' ', 2));
    }
    return shown;
  }
  static std::optional<Screenshot> Shot(const std::string& id) {
    const std::string file = testing::TempDir() + "vellumark_viewer_keys." + std::to_string(getpid()) + ".xwd";
    if (x11test::Run({"xwd", "-silent", "-id", id, "-out", file}) != 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::remove(file.c_str());
    return ReadXwd(bytes);
  }
  // The window's title, once it is `expected` (or the last one after a few seconds).
  std::string TitleUntil(const std::string& id, const std::string& expected) {
    std::string title;
    for (int attempt = 0; attempt < 100 && title != expected; ++attempt) {
      if (attempt) usleep(50 * 1000);
      title = FirstLine({"xdotool", "getwindowname", id});
    }
    return title;
  }

  XvfbServer server_;
  Child viewer_;
};

TEST_F(ViewerProgram, OpensZoomsPansAndShowsWhatTheHeadlessControlPaints) {
  ASSERT_TRUE(viewer_.Start({VELLUMARK_CLI, "view", "--size", "400x300", kPhoto}, /*pipes=*/true));
  ASSERT_EQ(Ask("GetWidth"), "650");  // the photo loaded, fitted into the window
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 64u));
  EXPECT_EQ(Ask("Threads"), std::to_string(cores)) << "effects run on every core";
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

// The photo viewer's own behaviour, driven by real keys and wheel clicks:
// fitting and refitting, zoom keys, Ctrl+wheel about the pointer, rotation
// and undo, the next image of the folder over a checkerboard, and a file
// that cannot be shown.
TEST_F(ViewerProgram, KeysWheelAndFolderOfAPhotoViewer) {
  ScratchDir dir;
  // a.png: 800 x 600, red left half, blue right half; b.png: 200 x 100 fully
  // transparent; c.jpg: text.
  auto halves = PatternBitmap(800, 600, PixelFormat24bppRGB,
                              [](int x, int) -> ARGB { return x < 400 ? 0xFFFF0000 : 0xFF0000FF; });
  ASSERT_EQ(SaveImageToFile(*halves, dir / "a.png", FindEncoderClsid("image/png"), nullptr), Ok);
  ASSERT_EQ(SaveImageToFile(*FilledBitmap(200, 100, PixelFormat32bppARGB, 0x00000000), dir / "b.png",
                            FindEncoderClsid("image/png"), nullptr),
            Ok);
  std::ofstream(dir / "c.jpg") << "not a photo\n";
  const std::string errors = dir / "stderr.txt";
  ASSERT_TRUE(viewer_.Start(
      {"sh", "-c", "exec '" VELLUMARK_CLI "' view --size 400x300 '" + dir / "a.png" + "' 2>'" + errors + "'"},
      /*pipes=*/true));
  ASSERT_EQ(Ask("GetWidth"), "800");
  EXPECT_EQ(Ask("GetCurrentImageWidth"), "400") << "a large photo opens fitted";
  const std::string id = WindowId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(TitleUntil(id, "Vellumark - a.png - 800 x 600 - 50 %"), "Vellumark - a.png - 800 x 600 - 50 %");
  const Geometry window = WindowGeometry(id);
  auto point = [&, left = window.left, top = window.top](int x, int y) {
    return std::vector<std::string>{std::to_string(left + x), std::to_string(top + y)};
  };
  auto key = [&](const std::string& name) { Xdo({"key", "--clearmodifiers", name}); };
  // A click on the image gives it the keys.
  Xdo({"mousemove", point(200, 150)[0], point(200, 150)[1], "click", "1"});

  key("plus");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "500"), "500");
  key("f");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "400"), "400");
  key("1");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "800"), "800");
  EXPECT_EQ(TitleUntil(id, "Vellumark - a.png - 800 x 600 - 100 %"), "Vellumark - a.png - 800 x 600 - 100 %");
  key("f");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "400"), "400");

  // Resizing the window as a user does: a fitted photo refits (here to its
  // own size, which a large window holds), one at 100 % keeps its size and
  // its scroll bars follow the new window.
  auto resize = [&](int w, int h) { Xdo({"windowsize", id, std::to_string(w), std::to_string(h)}); };
  resize(1000, 800);
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "800"), "800") << "refit on resize";
  resize(window.width, window.height);
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "400"), "400") << "refit on resize";
  key("1");
  EXPECT_EQ(BarsUntil("h True v True"), "h True v True");
  resize(1000, 800);
  EXPECT_EQ(BarsUntil("h False v False"), "h False v False") << "no bars once the image fits";
  EXPECT_EQ(Ask("GetCurrentImageWidth"), "800") << "a zoomed photo is not refitted";
  resize(window.width, window.height);
  EXPECT_EQ(BarsUntil("h True v True"), "h True v True") << "bars again when the window shrinks";
  key("f");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "400"), "400");

  // Ctrl+wheel up at (100, 60): 1.25 times, the image point under the pointer stays.
  // The window may still pass through sizes on its way back: the fitted photo
  // fills the 400 x 300 client exactly once it has arrived.
  EXPECT_EQ(AskUntil("GetImageXpos", "0"), "0") << "the window is back at its size";
  const double before = (100.0 - std::stoi(Ask("GetImageXpos"))) / 400;
  Xdo({"mousemove", point(100, 60)[0], point(100, 60)[1]});
  Xdo({"keydown", "ctrl"});
  Xdo({"click", "4"});
  Xdo({"keyup", "ctrl"});
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "500"), "500");
  const double after = (100.0 - std::stoi(Ask("GetImageXpos"))) / 500;
  EXPECT_NEAR(after, before, 1.5 / 500) << "zoomed about the pointer";
  key("f");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "400"), "400");

  // R turns the photo (and keeps it fitted); Ctrl+Z takes the turn back.
  key("r");
  EXPECT_EQ(AskUntil("GetWidth", "600"), "600");
  EXPECT_EQ(Ask("GetCurrentImageHeight"), "300");
  key("ctrl+z");
  EXPECT_EQ(AskUntil("GetWidth", "800"), "800");
  key("f");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "400"), "400");
  auto screen = Shot(id);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->At(100, 150), 0xFF0000u) << "the red half on the left";
  EXPECT_EQ(screen->At(300, 150), 0x0000FFu);

  // The next image of the folder: transparent over a checkerboard, in the dark surround.
  key("Right");
  EXPECT_EQ(AskUntil("GetWidth", "200"), "200");
  EXPECT_EQ(TitleUntil(id, "Vellumark - b.png - 200 x 100 - 100 %"), "Vellumark - b.png - 200 x 100 - 100 %");
  Ask("GetWidth");  // one round trip more for the paint
  screen = Shot(id);
  ASSERT_TRUE(screen);
  // Centred: the image covers (100, 100) - (299, 199).
  std::set<uint32_t> under;
  for (int x = 104; x < 136; x += 8) under.insert(screen->At(x, 140));
  EXPECT_EQ(under, (std::set<uint32_t>{0xCCCCCC, 0xF4F4F4})) << "a checkerboard under the transparent pixels";
  EXPECT_EQ(screen->At(20, 20), 0x2B2B2Bu) << "the surround";

  // And the one after: not an image. The window and standard error say so.
  key("Right");
  EXPECT_EQ(TitleUntil(id, "Vellumark - c.jpg - cannot be shown"), "Vellumark - c.jpg - cannot be shown");
  EXPECT_EQ(AskUntil("GetWidth", "0"), "0");
  screen = Shot(id);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->At(150, 100), 0x2B2B2Bu) << "nothing left of the previous image";
  key("q");
  EXPECT_EQ(viewer_.Wait(), 0);
  std::ifstream in(errors);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("vellumark: cannot show " + dir / "c.jpg" + ": not a known image format"), std::string::npos)
      << text;
}

// Animated GIFs play in the viewer at their frames' pace: on through a zoom
// and while input arrives, paused by Space, stopped by an edit; a GIF
// without a loop count plays once and stays on its last frame.
TEST_F(ViewerProgram, AnimatedGifsPlayAtTheirPace) {
  ScratchDir dir;
  constexpr uint32_t kR = 0xFF0000, kG = 0x00FF00, kB = 0x0000FF, kW = 0xFFFFFF;
  const std::vector<uint32_t> frames = {kR, kG, kB, kW};
  auto write = [&](const std::string& name, int loopCount) {
    const auto bytes = giftest::SolidAnimation(120, 80, frames, {{0, 30}, {1, 30}, {2, 30}, {3, 30}}, loopCount);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  write("a_endless.gif", 0);
  write("b_once.gif", -1);
  ASSERT_TRUE(viewer_.Start({VELLUMARK_CLI, "view", "--size", "400x300", dir / "a_endless.gif"}, /*pipes=*/true));
  ASSERT_EQ(Ask("GetWidth"), "120");
  const std::string id = WindowId();
  ASSERT_FALSE(id.empty());
  const Geometry window = WindowGeometry(id);
  Xdo({"mousemove", std::to_string(window.left + 20), std::to_string(window.top + 20), "click", "1"});
  auto key = [&](const std::string& name) { Xdo({"key", "--clearmodifiers", name}); };

  // The colour at the centre of the window (inside the image however it is
  // zoomed or turned), screenshot after screenshot for `ms`, each change kept.
  auto watch = [&](int ms) {
    std::vector<uint32_t> seen;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
      const auto shot = Shot(id);
      if (!shot) continue;
      const uint32_t c = shot->At(200, 150);
      if (seen.empty() || seen.back() != c) seen.push_back(c);
    }
    return seen;
  };
  // Frames advance in order, one or (when a screenshot came late) two at a
  // time; a step back would show as three.
  auto inOrder = [&](const std::vector<uint32_t>& seen) {
    for (size_t i = 1; i < seen.size(); ++i) {
      const long from = std::find(frames.begin(), frames.end(), seen[i - 1]) - frames.begin(),
                 to = std::find(frames.begin(), frames.end(), seen[i]) - frames.begin();
      if (from == 4 || to == 4 || (to - from + 4) % 4 == 3) return false;
    }
    return true;
  };
  const std::string title = "Vellumark - a_endless.gif - 120 x 80 - ";
  std::vector<uint32_t> seen = watch(2500);
  EXPECT_GE(seen.size(), 4u) << "frames change about every 300 ms";
  EXPECT_TRUE(inOrder(seen));

  key("plus");
  EXPECT_EQ(AskUntil("GetCurrentImageWidth", "150"), "150");
  seen = watch(1500);
  EXPECT_GE(seen.size(), 3u) << "a zoom leaves it playing";
  EXPECT_TRUE(inOrder(seen));

  key("space");
  EXPECT_EQ(TitleUntil(id, title + "125 % - paused"), title + "125 % - paused");
  usleep(300 * 1000);
  EXPECT_EQ(watch(1200).size(), 1u) << "Space pauses";
  key("space");
  EXPECT_EQ(TitleUntil(id, title + "125 %"), title + "125 %");
  EXPECT_GE(watch(1200).size(), 2u) << "and resumes";

  key("r");
  EXPECT_EQ(AskUntil("GetWidth", "80"), "80");
  usleep(300 * 1000);
  EXPECT_EQ(watch(1200).size(), 1u) << "an edit stops the play on the frame it turned";

  // F1: the About box, modal over the window until its OK is pressed
  // (Return, with the pointer over the box: there is no window manager).
  // A statement sent meanwhile waits for it.
  key("F1");
  const std::string about =
      FirstLine({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^About Vellumark Control$"});
  ASSERT_FALSE(about.empty());
  Tell("GetHeight");
  const Geometry box = WindowGeometry(about);
  Xdo({"mousemove", std::to_string(box.left + box.width / 2), std::to_string(box.top + box.height / 2)});
  key("Return");
  EXPECT_EQ(viewer_.ReadLine(), "120") << "answered once the box was closed";
  Xdo({"mousemove", std::to_string(window.left + 20), std::to_string(window.top + 20), "click", "1"});

  // The next file: one pass, then its last frame stays.
  key("Right");
  EXPECT_EQ(AskUntil("GetWidth", "120"), "120");
  seen = watch(2500);
  EXPECT_TRUE(inOrder(seen));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), kW);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), kR), seen.front() == kR ? 1 : 0) << "no second pass";
  key("q");
  EXPECT_EQ(viewer_.Wait(), 0);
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
