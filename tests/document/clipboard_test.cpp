// Clipboard and bitmap handles: the process-local clipboard, a round trip
// with a real X11 peer (xclip) on a private Xvfb display, and the handle
// table behind CopyToHBITMAP.
#include "platform/windowing/clipboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/codec_registry.h"
#include "platform/imaging/bitmap_handles.h"
#include "support/editing.h"

// Follows pictures out of the control and back in by three routes: a clipboard inside the process,
// bitmap handles, and an X11 selection shared with xclip on a private Xvfb. ScopedClipboard swaps
// the process-wide clipboard for the length of a test. Child runs the outside programs, and
// XServer uses it to start Xvfb and learn its display. The desktop tests need the server first and
// then the clipboard connected to it, and take them down in reverse.
extern char** environ;

namespace vellumark {
namespace {

using namespace std::chrono_literals;

// Left half transparent, right half opaque colours.
ARGB HalfTransparent(int x, int y) { return x < 4 ? MakeARGB(0, 10, 20, 30) : MakeARGB(255, x * 20, y * 30, 99); }
// HalfTransparent as it leaves the control: transparency composed on white.
ARGB HalfOnWhite(int x, int y) { return x < 4 ? 0xFFFFFFFF : HalfTransparent(x, y); }

// Compares every pixel with f(x, y) and stops at the first mismatch. The assertions leave only
// this helper, so the calling test carries on after a failure.
void ExpectPixels(const Bitmap& b, int w, int h, ARGB (*f)(int, int)) {
  ASSERT_EQ(b.GetWidth(), w);
  ASSERT_EQ(b.GetHeight(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(ColourAt(b, x, y), f(x, y)) << x << "," << y;
}

// Puts a clipboard in place for one test and restores the previous one.
class ScopedClipboard {
 public:
  // SetSystemClipboard hands back the clipboard it replaces, and this object owns that one until
  // the destructor puts it back.
  explicit ScopedClipboard(std::unique_ptr<Clipboard> c) : previous_(SetSystemClipboard(std::move(c))) {}
  ~ScopedClipboard() { SetSystemClipboard(std::move(previous_)); }

 private:
  std::unique_ptr<Clipboard> previous_;
};

TEST(LocalClipboard, CopyThenPasteShowsThePictureOnWhite) {
  ScopedClipboard local(CreateLocalClipboard());
  auto ctrl = MakeControl(50, 50);
  Call(*ctrl, "PasteFromClipboard");  // nothing on the clipboard: the control is cleared
  EXPECT_EQ(Call(*ctrl, "GetWidth").AsLong(), 0);

  LoadBitmap(*ctrl, PatternBitmap(8, 6, PixelFormat32bppARGB, HalfTransparent));
  Call(*ctrl, "CopyToClipboard");
  // Pasting into a second control proves that the picture came through the clipboard and was not
  // simply still loaded.
  auto other = MakeControl(50, 50);
  Call(*other, "PasteFromClipboard");
  ExpectPixels(*other->Image(), 8, 6, HalfOnWhite);
  EXPECT_EQ(other->View().DisplayWidth(), 8);
  EXPECT_FALSE(other->View().BlankView());
  EXPECT_EQ(Call(*other, "GetUndo").AsLong(), 1);  // the white entry above the black one
}

TEST(BitmapHandles, CopyToHBITMAPHandsTheCallerABitmapOnWhite) {
  auto ctrl = MakeControl(50, 50);
  // With no picture loaded the result is 0, the value that stands for no handle.
  EXPECT_EQ(Call(*ctrl, "CopyToHBITMAP").AsLong(), 0);
  LoadBitmap(*ctrl, PatternBitmap(8, 6, PixelFormat32bppARGB, HalfTransparent));
  // The handle count belongs to the whole process, so the test compares against this starting
  // value instead of expecting zero.
  const size_t live = LiveBitmapHandles();
  const BitmapHandle a = Call(*ctrl, "CopyToHBITMAP").AsLong();
  const BitmapHandle b = Call(*ctrl, "CopyToHBITMAP").AsLong();
  ASSERT_NE(a, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(LiveBitmapHandles(), live + 2);

  std::vector<uint8_t> bgra;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadBitmapHandle(a, bgra, w, h));
  ASSERT_EQ(bgra.size(), size_t(8 * 6 * 4));
  // Rows are packed from the top at four bytes a pixel in the order blue, green, red, alpha. Pixel
  // (6, 5) is number 5 * 8 + 6 = 46 and starts at byte 184 of 192; its bytes are 99, 150, 120,
  // 255.
  const uint8_t* p = &bgra[(5 * 8 + 6) * 4];
  EXPECT_EQ(MakeARGB(p[3], p[2], p[1], p[0]), HalfOnWhite(6, 5));
  EXPECT_EQ(bgra[3], 255);
  EXPECT_EQ(bgra[0], 255);  // transparent corner on white

  // Taking a handle moves its bitmap to the caller and retires the handle. That is why the count
  // returns to live at the end although only a is deleted.
  auto taken = TakeBitmapHandle(b);
  ASSERT_NE(taken, nullptr);
  ExpectPixels(*taken, 8, 6, HalfOnWhite);
  EXPECT_TRUE(DeleteBitmapHandle(a));
  // A deleted handle is unknown from then on: a second delete and a size query both report false,
  // as does deleting 0.
  EXPECT_FALSE(DeleteBitmapHandle(a));
  EXPECT_FALSE(GetBitmapHandleSize(a, w, h));
  EXPECT_FALSE(DeleteBitmapHandle(0));
  EXPECT_EQ(LiveBitmapHandles(), live);
}

// A child process, stopped and reaped when the object goes.
class Child {
 public:
  // Starts argv[0] from PATH with standard input and error on /dev/null and
  // standard output into `out` (or /dev/null). Other descriptors without
  // close-on-exec are inherited.
  Child(const std::vector<std::string>& argv, int out = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
      posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // posix_spawnp wants pointers to non-const char but leaves the strings alone. They point into
    // argv, which outlives the call, and the null entry added below ends the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The call returns an error number instead of setting errno. Setting pid_ to -1 on failure is
    // what makes Started() false and turns Stop() into a no-op.
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  // A copy would hold the same process id and signal and reap that process a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits for the exit while `pump` runs; the exit status, or -1 on timeout.
  template <class F>
  int WaitWhile(F pump, std::chrono::milliseconds limit) {
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // With WNOHANG the call returns 0 while the child still runs, so pump gets its turn between
      // checks. A blocking wait would deadlock when the child is itself waiting for an answer from
      // this process.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the id may be given to another process, so it is forgotten before anything
        // could signal it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pump();
      std::this_thread::sleep_for(2ms);
    }
    // Reached on a timeout or when nothing was started. After a timeout the child is still running
    // and is ended by Stop() or the destructor.
    return -1;
  }
  void Stop() {
    // This guard matters because kill with -1 would signal every process the user is allowed to
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Blocks until the child is gone, which leaves no zombie and means that a server is really
    // down when Stop() returns.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool OnPath(const char* program) {
  // The shell's own lookup decides, and system gives 0 when the command was found.
  return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A private X server on the first free display, answered by Xvfb itself.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Xvfb picks a free display itself and writes its number to the descriptor named after
    // -displayfd. The write end of the pipe is not close-on-exec, so it keeps the same number in
    // the child.
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                               "-nolisten", "tcp", "-screen", "0", "320x200x24"});
    // With this copy closed, Xvfb holds the last write end: if it exits early, the read below sees
    // the end of the pipe instead of waiting for the timeout.
    close(fds[1]);
    std::string number;
    // Digits are read one at a time up to the line break, with up to 10 seconds of waiting for
    // each. The answer "99" plus a line break gives the display ":99".
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (server_->Started() && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Without a number display_ stays empty, which the fixture's SetUp treats as a failed start.
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

class DesktopClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here returns from SetUp and keeps the test body from running, so machines without
    // these programs report a skip and not a failure.
    if (!OnPath("Xvfb") || !OnPath("xclip")) GTEST_SKIP() << "Xvfb and xclip are needed (scripts/setup.sh)";
    server = std::make_unique<XServer>();
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
    auto desktop = CreateDesktopClipboard(server->Display());
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(desktop->IsDesktop());
    scoped = std::make_unique<ScopedClipboard>(std::move(desktop));
  }
  void TearDown() override {
    // Puts the previous clipboard back while the X server is still running; the server must
    // outlast the clipboard connected to it.
    scoped.reset();
    server.reset();
  }
  std::string TempPath(const char* name) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    // tempDir remembers the directory for the destructor to remove.
    char dir[] = "/tmp/vellumark-clipboard-XXXXXX";
    if (!mkdtemp(dir)) return "";
    tempDir = dir;
    return tempDir + "/" + name;
  }
  ~DesktopClipboardTest() override {
    if (!tempDir.empty()) std::filesystem::remove_all(tempDir);
  }

  std::unique_ptr<XServer> server;
  std::unique_ptr<ScopedClipboard> scoped;
  std::string tempDir;
};

TEST_F(DesktopClipboardTest, OtherProgramsPasteWhatTheControlCopied) {
  auto ctrl = MakeControl(50, 50);
  LoadBitmap(*ctrl, PatternBitmap(8, 6, PixelFormat32bppARGB, HalfTransparent));
  Call(*ctrl, "CopyToClipboard");

  const std::string path = TempPath("copied.png");
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  Child xclip({"xclip", "-display", server->Display(), "-selection", "clipboard", "-t", "image/png", "-o"}, out);
  // xclip has its own duplicate as standard output, so this process no longer needs the
  // descriptor.
  close(out);
  ASSERT_TRUE(xclip.Started());
  // This process owns the selection: it answers xclip from its event loop.
  EXPECT_EQ(xclip.WaitWhile([] { SystemClipboard().DispatchPending(); }, 10s), 0);
  auto png = LoadBitmapFromFile(path);
  // An exit status of 0 alone does not prove that a picture arrived, so the written file has to
  // decode as well.
  ASSERT_TRUE(png->IsValid()) << "xclip gave no PNG";
  ExpectPixels(*png, 8, 6, HalfOnWhite);
}

TEST_F(DesktopClipboardTest, ImagesOtherProgramsCopiedArePasted) {
  const std::string file = TestDataPath("png/pngsuite/basn2c08.png");
  auto expected = LoadBitmapFromFile(file);
  ASSERT_TRUE(expected->IsValid());
  // -quiet keeps xclip in the foreground. Otherwise it would move to the background, and the
  // process held here would not be the one that owns the selection.
  Child xclip(
      {"xclip", "-display", server->Display(), "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file});
  ASSERT_TRUE(xclip.Started());

  auto ctrl = MakeControl(50, 50);
  // xclip needs a moment to take the selection.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Pasting from an empty clipboard leaves the control at width 0, so 0 means that xclip is not
  // ready yet. The loop tries again every 20 ms and gives up after 10 seconds, leaving the size
  // check below to report it.
  for (;;) {
    Call(*ctrl, "PasteFromClipboard");
    if (ctrl->GetWidth() != 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(ctrl->GetWidth(), 32);
  EXPECT_EQ(ctrl->GetHeight(), 32);
  EXPECT_EQ(AllPixels(*ctrl->Image()), AllPixels(*expected));
  xclip.Stop();
}

TEST_F(DesktopClipboardTest, PastingAnEmptyClipboardClearsTheControl) {
  auto ctrl = MakeControl(50, 50);
  // A picture is loaded first so that the clearing can be seen. The fixture starts a new X server
  // for each test, so no program has put anything on its clipboard.
  LoadBitmap(*ctrl, PatternBitmap(8, 6, PixelFormat24bppRGB, GradientPixel));
  Call(*ctrl, "PasteFromClipboard");
  EXPECT_EQ(Call(*ctrl, "GetWidth").AsLong(), 0);
  EXPECT_TRUE(ctrl->View().BlankView());
}

}  // namespace
}  // namespace vellumark
