// The FTP session against a pyftpdlib server on 127.0.0.1: login codes,
// downloads relative to the home directory, wildcards, refused names,
// time-outs, listings without MLSD, and calls made from the host's events
// while a download runs.
#include "remote/ftp_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/files/created_file.h"
#include "support/remote_fixtures.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

using V = Variant;
using Clock = std::chrono::steady_clock;

// Restores an environment variable when the test ends.
class EnvScope {
 public:
  // The name is kept as a pointer, so it has to outlive the scope; the tests pass literals. The
  // old value is copied before setenv can invalidate it.
  EnvScope(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that did not exist before is removed again, which is not the same as leaving it
  // empty.
  ~EnvScope() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A server root with the user's home /home/ann (the current directory the
// server reports after login).
struct FtpSite {
  // Creates the files first and then starts the server with the scratch folder as its root, so
  // root / "home/ann" here is /home/ann to a client. The strings in extra go at the end of the
  // server's command line.
  explicit FtpSite(std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(root / "home/ann/pics/sub");
    std::filesystem::create_directories(root / "home/ann/slow");
    WriteImageFile(root / "home/ann/photo.bmp", 30, 20);
    WriteImageFile(root / "home/ann/pics/a.bmp", 40, 10);
    WriteImageFile(root / "home/ann/pics/b.bmp", 41, 10);
    WriteImageFile(root / "home/ann/pics/big.bmp", 120, 90);  // several 4096-byte blocks
    { std::ofstream(root / "home/ann/pics/notes.txt") << "not an image"; }
    { std::ofstream(root / "home/ann/slow/stall.bmp") << "never sent"; }
    std::vector<std::string> argv = {kPython,   ServersScript(), "ftp",     root.Path(), "ann",
                                     "s3cret!", log(),           "--start", "/home/ann"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server = std::make_unique<TestServer>(argv);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server->Port()); }
  // Counts the logins in the server's log over the life of the site, whichever session made them.
  // A log that cannot be opened counts as none.
  int Logins() const {
    std::ifstream in(log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("logged in") != std::string::npos;
    return n;
  }
  std::string log() const { return logDir / "ftp.log"; }

  // Members are destroyed in reverse order, so the server goes before the folders it serves and
  // logs to.
  ScratchDir root, logDir;
  std::unique_ptr<TestServer> server;
};

// Each test gets its own server, temporary folder and control. The start image is 3 pixels wide: a
// width of 3 means that a load was refused before it touched the image, while a missing image
// means that it was tried and failed.
class FtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test uses ctrl_ while it is
    // still null.
    ASSERT_TRUE(site_.server->Ready());
    ctrl_ = MakeControl();
    // Short time-outs let the tests with silent or stalled servers finish within their bound of
    // three seconds.
    ctrl_->FtpSession().SetTimeouts({500, 500, 500});
    CtrlTestAccess::InstallImage(*ctrl_, FilledBitmap(3, 2, PixelFormat24bppRGB, 0xFF102030));
  }
  int16_t Login(const std::string& server, const std::string& password = "s3cret!") {
    return Call(*ctrl_, "FtpLogin", {V::String(server), V::String("ann"), V::String(password)}).AsShort();
  }
  void Load(const std::string& path) { Call(*ctrl_, "LoadImageFromFtp", {V::String(path)}); }
  int32_t Width() { return Call(*ctrl_, "GetWidth").AsLong(); }

  FtpSite site_;
  // The order matters: tmpdir_ reads the path of temp_, so temp_ comes first. At the end the
  // control goes first, then TMPDIR is restored, then the folder goes.
  ScratchDir temp_;
  EnvScope tmpdir_{"TMPDIR", temp_.Path()};
  std::unique_ptr<CVellumarkCtrl> ctrl_;
};

TEST_F(FtpSessionTest, OneLoginServesEveryDownloadOfTheSession) {
  ASSERT_EQ(Login(site_.Address()), 0);
  EXPECT_EQ(ctrl_->FtpSession().HomeDirectory(), "/home/ann/");
  EXPECT_EQ(Login(site_.Address()), 2) << "already logged in";
  Load("/photo.bmp");  // the leading "/" is relative to the home directory
  EXPECT_EQ(Width(), 30);
  Load("/pics/a.bmp");
  EXPECT_EQ(Width(), 40);
  Load("\\pics/big.bmp");  // a leading backslash counts as the leading "/"
  EXPECT_EQ(Width(), 120);
  EXPECT_EQ(PixelAt(*ctrl_->Image(), 119, 89), GradientPixel(119, 89));
  EXPECT_EQ(Entries(temp_.Path()), "");
  // Three downloads and a repeated login made no further login on the server, so they all used the
  // session opened at the start.
  EXPECT_EQ(site_.Logins(), 1);
  EXPECT_EQ(Call(*ctrl_, "FtpLogoff").AsShort(), 0);
  // Without a session the logoff answers 3.
  EXPECT_EQ(Call(*ctrl_, "FtpLogoff").AsShort(), 3);
  EXPECT_EQ(ctrl_->FtpSession().HomeDirectory(), "");
}

TEST_F(FtpSessionTest, LoginsThatCannotSucceedAnswerOneWithinTheTimeouts) {
  TestServer silent({kPython, ServersScript(), "silent"});
  ASSERT_TRUE(silent.Ready());
  // The first two are valid addresses that do not lead to a login. The others are malformed: port
  // 0, a port that is no number, a user name, a path, and nothing.
  const std::string cases[] = {
      "127.0.0.1:" + std::to_string(FreeLoopbackPort()),  // nobody listens
      "127.0.0.1:" + std::to_string(silent.Port()),       // accepts and never greets
      "127.0.0.1:0",
      "127.0.0.1:x",
      "ann@127.0.0.1",
      "127.0.0.1/x",
      "",
  };
  for (const std::string& server : cases) {
    const auto start = Clock::now();
    EXPECT_EQ(Login(server), 1) << server;
    // The silent server does accept the connection, so without a time-out the login would wait for
    // a greeting that does not come.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << server;
    EXPECT_FALSE(ctrl_->FtpSession().IsConnected());
  }
  // A wrong password gives the same code as a server that cannot be reached.
  EXPECT_EQ(Login(site_.Address(), "wrong"), 1);
  try {
    // Connect raises where Login answers 1, and the exception carries the text that the code
    // leaves out. The line after the call is reached when nothing was thrown, which is the
    // failure.
    ctrl_->FtpSession().Connect(site_.Address(), "ann", "wrong", false, 21, 1, 0);
    ADD_FAILURE() << "a refused login raises";
  } catch (const CFTPException& e) {
    EXPECT_EQ(e.Message(), "Cannot login to the server " + site_.Address());
  }
}

TEST_F(FtpSessionTest, WithoutALoginTheLoadFailsLikeAMissingFile) {
  EXPECT_EQ(Call(*ctrl_, "FtpLogoff").AsShort(), 3);
  Load("/photo.bmp");
  // The load is tried and fails, so the start image is gone. That differs from the refused names
  // in the next test, which leave it in place.
  EXPECT_FALSE(ctrl_->Image() && ctrl_->Image()->IsValid());
  EXPECT_EQ(Get(*ctrl_, "LastError").AsString(), "FTP: Not connected to any FTP server!");
  EXPECT_EQ(Entries(temp_.Path()), "");
}

TEST_F(FtpSessionTest, NamesThatWouldLeaveTheTemporaryFolderAreRefused) {
  ASSERT_EQ(Login(site_.Address()), 0);
  // The first path lacks the leading slash. In the others the part after the last slash is "..",
  // contains backslashes or contains a colon, and that part would become the local file name.
  for (const char* path : {"photo.bmp", "/pics/..", "/pics/a\\..\\x.bmp", "/c:photo.bmp"}) {
    Load(path);
    EXPECT_EQ(Width(), 3) << path << ": nothing was done";
  }
  EXPECT_EQ(Entries(temp_.Path()), "");
}

TEST_F(FtpSessionTest, FilesAlreadyInTheTemporaryFolderAreNeverTouched) {
  ASSERT_EQ(Login(site_.Address()), 0);
  { std::ofstream(temp_ / "photo.bmp") << "mine"; }
  // The local copy takes the name of the remote file, so the photo.bmp already there blocks it.
  Load("/photo.bmp");
  EXPECT_FALSE(ctrl_->Image() && ctrl_->Image()->IsValid()) << "the download could not be made";
  EXPECT_EQ(ReadBytes(temp_ / "photo.bmp").size(), 4u);
  Load("/nowhere/photo.bmp");  // refused directory
  Load("/missing.bmp");        // refused file
  // The two refused downloads left neither an empty nor a partial file behind.
  EXPECT_EQ(Entries(temp_.Path()), "photo.bmp");
  EXPECT_EQ(ReadBytes(temp_ / "photo.bmp").size(), 4u);
}

TEST_F(FtpSessionTest, WildcardsDownloadMatchingFilesThatStay) {
  ASSERT_EQ(Login(site_.Address()), 0);
  // The question mark stands for exactly one character, so a.bmp and b.bmp match and big.bmp does
  // not.
  Load("/pics/?.bmp");
  EXPECT_FALSE(ctrl_->Image() && ctrl_->Image()->IsValid()) << "no file has the pattern's name";
  // The pattern selects files; the subfolder is created locally although its name does not match.
  EXPECT_EQ(Entries(temp_.Path()), "a.bmp b.bmp sub");
  EXPECT_EQ(ReadBytes(temp_ / "a.bmp"), ReadBytes(site_.root / "home/ann/pics/a.bmp"));
  // Everything: stops at a file already there, which keeps its bytes; the
  // folder itself stays.
  { std::ofstream(temp_ / "a.bmp") << "mine"; }
  Load("/pics/");
  ASSERT_TRUE(std::filesystem::is_directory(temp_.Path()));
  EXPECT_EQ(ReadBytes(temp_ / "a.bmp").size(), 4u);
  // A path ending in "/" asks for everything; the folder itself stays.
  ScratchDir all;
  // With an empty target folder nothing stops the download half way, so all four files arrive, the
  // text file included.
  ctrl_->FtpSession().Download("/pics/", all.Path());
  EXPECT_EQ(Entries(all.Path()), "a.bmp b.bmp big.bmp notes.txt sub");
  EXPECT_EQ(site_.Logins(), 1);
}

TEST_F(FtpSessionTest, ListingsAndErrorCodes) {
  ASSERT_EQ(Login(site_.Address()), 0);
  CFtpSession& s = ctrl_->FtpSession();
  const std::vector<FtpListEntry> list = s.List("/home/ann/pics");
  ASSERT_GE(list.size(), 6u);
  EXPECT_EQ(list[0].Directory, "/home/ann/pics/");
  // A folder is listed with an empty name and its own path, ending in a slash, as Directory.
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const FtpListEntry& e) {
    return e.Name.empty() && e.Directory == "/home/ann/pics/sub/";
  }));
  // A file carries its name and the path of the folder it is in; "not an image" has 12 bytes.
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const FtpListEntry& e) {
    return e.Name == "notes.txt" && e.Directory == "/home/ann/pics/" && e.Size == 12;
  }));
  // Gives the code of the exception, or -1 if there was none, so a call that succeeds cannot pass
  // for one of the expected codes.
  auto code = [&](auto&& f) {
    try {
      f();
    } catch (const CFTPException& e) {
      return e.Code();
    }
    return -1;
  };
  // The codes tell the failing step: 7 for a remote folder that cannot be entered, 8 for a missing
  // remote file, 4 for a local file that cannot be created and 3 for no connection.
  EXPECT_EQ(code([&] { s.List("/home/ann/none"); }), 7);
  EXPECT_EQ(code([&] { s.Download("/none/x.bmp", temp_.Path()); }), 7);
  EXPECT_EQ(code([&] { s.Download("/pics/none.bmp", temp_.Path()); }), 8);
  EXPECT_EQ(code([&] { s.Download("/pics/a.bmp", temp_ / "no/such/folder"); }), 4);
  EXPECT_EQ(Entries(temp_.Path()), "");
  s.Disconnect();
  EXPECT_EQ(code([&] { s.List("/"); }), 3);
  // The session raises code 3 here; FtpLogoff on the control returns the same number as its
  // result.
  EXPECT_EQ(code([&] { s.Disconnect(); }), 3);
}

TEST_F(FtpSessionTest, AStalledDataConnectionEndsWithinTheReceiveTimeout) {
  ASSERT_EQ(Login(site_.Address()), 0);
  const auto start = Clock::now();
  Load("/slow/stall.bmp");
  // The login works and the file exists, but its bytes do not come, so the transfer has to end by
  // the time-out for received data.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(ctrl_->Image() && ctrl_->Image()->IsValid());
  EXPECT_EQ(Entries(temp_.Path()), "");
}

TEST(FtpSessionServer, ListsWithLISTWhenTheServerHasNoMLSD) {
  FtpSite site({"--no-mlsd"});
  ASSERT_TRUE(site.server->Ready());
  CFtpSession s(nullptr);
  s.SetTimeouts({500, 500, 500});
  ASSERT_EQ(s.Login(site.Address(), "ann", "s3cret!"), 0);
  ScratchDir out;
  s.Download("/pics/*.bmp", out.Path());
  // Without MLSD the names come from the text of LIST. That sub appears as well shows that the
  // subfolder is recognised in this form too.
  EXPECT_EQ(Entries(out.Path()), "a.bmp b.bmp big.bmp sub");
}

TEST(FtpSessionServer, AnFtpProxyInTheEnvironmentDoesNotRerouteTheSession) {
  FtpSite site;
  ASSERT_TRUE(site.server->Ready());
  // Both variables name a port where nobody listens, so a session that followed them could not log
  // in.
  EnvScope proxy("ftp_proxy", "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()));
  EnvScope all("all_proxy", "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()));
  CFtpSession s(nullptr);
  ASSERT_EQ(s.Login(site.Address(), "ann", "s3cret!"), 0);
  EXPECT_EQ(site.Logins(), 1);
}

TEST_F(FtpSessionTest, HostEventsRunBeforeEveryBlockAndMayCallTheControl) {
  ASSERT_EQ(Login(site_.Address()), 0);
  int pumps = 0;
  bool nestedDone = false;
  ctrl_->GetWindow()->SetEventPump([&] {
    ++pumps;
    if (pumps == 2 && !nestedDone) {
      // Set before the nested calls, so that events pumped from inside them cannot start them a
      // second time.
      nestedDone = true;
      Call(*ctrl_, "LoadImageFromFtp", {V::String("/photo.bmp")});  // refused: one transfer at a time
      Call(*ctrl_, "GetWidth");
    }
  });
  Load("/pics/big.bmp");
  // 120 is the width of big.bmp. Had the nested load of photo.bmp gone through, it would have
  // disturbed the running one or left a width of 30.
  EXPECT_EQ(Width(), 120);
  // One pump for each full block is the least expected; the integer division drops the last
  // partial block.
  EXPECT_GE(pumps, static_cast<int>(ReadBytes(site_.root / "home/ann/pics/big.bmp").size() / 4096));
  EXPECT_TRUE(nestedDone);
  EXPECT_EQ(Entries(temp_.Path()), "");

  // A logoff from an event handler ends the running download at its next block.
  pumps = 0;
  ctrl_->GetWindow()->SetEventPump([&] {
    // The logoff is made at the second pump alone. It answers 0 although a download is running,
    // and the download then fails.
    if (++pumps == 2) EXPECT_EQ(Call(*ctrl_, "FtpLogoff").AsShort(), 0);
  });
  Load("/pics/big.bmp");
  EXPECT_FALSE(ctrl_->Image() && ctrl_->Image()->IsValid());
  EXPECT_FALSE(ctrl_->FtpSession().IsConnected());
  EXPECT_EQ(Entries(temp_.Path()), "");
  // The handler refers to local variables of this test, while the control lives until the fixture
  // is destroyed, so it has to be taken out here.
  ctrl_->GetWindow()->SetEventPump(nullptr);
  // After a logoff in the middle of a download the same session can log in and load again.
  EXPECT_EQ(Login(site_.Address()), 0);
  Load("/photo.bmp");
  EXPECT_EQ(Width(), 30);
}

TEST(FtpPaths, CleaningAndMatching) {
  EXPECT_EQ(BlankTrimmed(" \t\r\n"), "");
  // Blanks are removed at the end of the text; those at the start stay.
  EXPECT_EQ(BlankTrimmed(" a"), " a");
  EXPECT_EQ(WithTrailingSeparator("", '/'), "/");
  // A separator already there, of either kind, is replaced by the one asked for and not doubled.
  EXPECT_EQ(WithTrailingSeparator("a\\", '/'), "a/");
  EXPECT_EQ(WithTrailingSeparator("a/", '\\'), "a\\");
  // One slash goes and a second one stays; a backslash counts as well.
  EXPECT_EQ(WithoutLeadingSlash("//a"), "/a");
  EXPECT_EQ(WithoutLeadingSlash("\\a"), "a");
  // The pattern has to cover the whole text, so "a*b" fails on the "Yc" left at the end of
  // "aXbYc". A star also matches nothing at all, and upper and lower case differ.
  struct {
    const char *pattern, *text;
    bool match;
  } cases[] = {{"*", "", true},          {"*.bmp", "a.bmp", true}, {"?.bmp", "ab.bmp", false},
               {"a*b*c", "aXbYc", true}, {"a*b", "aXbYc", false},  {"*.BMP", "a.bmp", false}};
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace vellumark
