// The registry store: its text form, key semantics, and whole-file updates
// that never lose a concurrent writer's work nor replace an unreadable file.
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/scratch_dir.h"

namespace vellumark {
namespace {

// Covers the registry at two levels: RegistryData, the keys and values in memory with their text
// form, and RegistryStore, which keeps that text in a file. The store tests share one process-wide
// location, which the fixture sets before each body runs. Update hands its callback the data to
// change and writes it back only if the callback returns true; a later Read shows what reached the
// disk. The last test calls Update from several processes at once.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { RegistryStore::SetLocation(dir_ / "cfg/vellumark/registry"); }
  // An empty location drops the override, so the next test does not inherit a path inside dir_,
  // which is destroyed after TearDown.
  void TearDown() override { RegistryStore::SetLocation(""); }
  ScratchDir dir_;
};

TEST(RegistryDataTest, TextFormRoundTripsEscapesNumbersAndEmptyKeys) {
  RegistryData d;
  d.SetValue("CLSID\\{A}", "", "Vellumark Control");
  d.SetValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment");
  d.SetValue("Odd", "quote\"and\\slash", std::string("line\nbreak \"x\""));
  d.SetValue("Odd", "Flags", uint32_t{0x30191});
  // A key without values needs a line of its own in the text, or it would be missing after Parse.
  d.CreateKey("CLSID\\{A}\\Control");
  const std::string text = d.Serialize();
  EXPECT_NE(text.find("[CLSID\\{A}]\n@=\"Vellumark Control\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Flags\"=dword:00030191"), std::string::npos) << text;
  RegistryData back;
  std::string error;
  ASSERT_TRUE(back.Parse(text, error)) << error;
  EXPECT_EQ(back, d);
  EXPECT_TRUE(back.HasKey("clsid\\{a}\\control"));
}

TEST(RegistryDataTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  RegistryData d;
  d.SetValue("CLSID\\{Ab}\\ProgID", "", "One");
  // Differs from the first path in case alone, so it overwrites that value and adds no second key.
  d.SetValue("clsid\\{aB}\\progid", "", "Two");
  EXPECT_EQ(std::get<std::string>(*d.Value("Clsid\\{AB}\\ProgId", "")), "Two");
  // SubKeys gives the names of direct children only, without their path; the empty path below
  // stands for the root.
  EXPECT_EQ(d.SubKeys("CLSID"), std::vector<std::string>{"{Ab}"});
  EXPECT_EQ(d.SubKeys(""), std::vector<std::string>{"CLSID"});
}

TEST(RegistryDataTest, DeleteTreeTakesTheKeyAndItsSubKeysOnly) {
  RegistryData d;
  // "{X}-other" sorts between "{X}" and "{X}\..." and must survive.
  for (const char* key : {"C\\{X}", "C\\{X}\\In", "C\\{X}\\In\\Deep", "C\\{X}-other", "C\\{X}-other\\In", "C\\{Y}"})
    d.SetValue(key, "", "v");
  EXPECT_TRUE(d.DeleteTree("c\\{x}"));
  EXPECT_FALSE(d.HasKey("C\\{X}"));
  EXPECT_FALSE(d.HasKey("C\\{X}\\In\\Deep"));
  EXPECT_TRUE(d.HasKey("C\\{X}-other\\In"));
  EXPECT_TRUE(d.HasKey("C\\{Y}"));
  EXPECT_FALSE(d.DeleteTree("C\\{X}"));
  // A parent exists through its sub-keys alone.
  EXPECT_TRUE(d.HasKey("C"));
  // A path that merely begins a longer name is no key: a parent ends where a backslash follows, as
  // "C" does.
  EXPECT_FALSE(d.HasKey("C\\{X}-oth"));
}

TEST(RegistryDataTest, MalformedTextsAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "empty file"},
      {"[K]\n@=\"v\"\n", "line 1: not a Vellumark registry file"},
      {"Vellumark Registry 1\n@=\"v\"\n", "line 2: a value before the first key"},
      {"Vellumark Registry 1\n[K\n", "line 2: a key line"},
      {"Vellumark Registry 1\n[\\K]\n", "line 2: invalid key path"},
      {"Vellumark Registry 1\n[K]\n\"n\"=\"unterminated\n", "line 3: a value is"},
      {"Vellumark Registry 1\n[K]\n\"n\"=dword:123\n", "line 3: a value is"},
      {"Vellumark Registry 1\n[K]\n\"n\"=\"a\\q\"\n", "line 3: a value is"},
      {"Vellumark Registry 1\n[K]\nn=\"v\"\n", "line 3: a value line"},
      {"Vellumark Registry 1\n[K]\n\"n\" \"v\"\n", "line 3: '=' expected"},
  };
  for (const auto& c : cases) {
    RegistryData d;
    std::string error;
    EXPECT_FALSE(d.Parse(c.text, error)) << c.text;
    // rfind from position 0 matches only a prefix, so the message may go on after the expected
    // reason.
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.text << " -> " << error;
    EXPECT_TRUE(d.Empty());
  }
}

TEST_F(RegistryStoreTest, LocationFollowsTheCallThenTheEnvironment) {
  EXPECT_EQ(RegistryStore::Location(), dir_ / "cfg/vellumark/registry");
  RegistryStore::SetLocation("");
  const char* saved[] = {std::getenv("VELLUMARK_REGISTRY"), std::getenv("XDG_CONFIG_HOME")};
  // Copied because setenv and unsetenv may invalidate what getenv returned; afterwards the saved
  // pointers only tell an unset variable from an empty one.
  const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
  ::setenv("VELLUMARK_REGISTRY", "/tmp/explicit", 1);
  EXPECT_EQ(RegistryStore::Location(), "/tmp/explicit");
  ::unsetenv("VELLUMARK_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(RegistryStore::Location(), "/xdg/vellumark/registry");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(RegistryStore::Location(), std::string(std::getenv("HOME")) + "/.config/vellumark/registry");
  // The checks above are EXPECTs, so a mismatch still reaches this restore and later tests see the
  // old environment.
  saved[0] ? ::setenv("VELLUMARK_REGISTRY", keep[0].c_str(), 1) : ::unsetenv("VELLUMARK_REGISTRY");
  saved[1] ? ::setenv("XDG_CONFIG_HOME", keep[1].c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryStoreTest, UpdateMakesThePrivateFolderAndWritesOnlyChanges) {
  ASSERT_EQ(RegistryStore::Update([](RegistryData& d) {
              d.SetValue("K", "", "v");
              return true;
            }),
            RegistryStore::Result::Ok);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "cfg/vellumark").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: access for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RegistryData d;
  ASSERT_EQ(RegistryStore::Read(d), RegistryStore::Result::Ok);
  EXPECT_EQ(std::get<std::string>(*d.Value("K", "")), "v");
  // A change that answers false writes nothing.
  ASSERT_EQ(RegistryStore::Update([](RegistryData& d) {
              // The key is gone from the callback's data only; answering false discards that and
              // still counts as Ok.
              d.DeleteTree("K");
              return false;
            }),
            RegistryStore::Result::Ok);
  ASSERT_EQ(RegistryStore::Read(d), RegistryStore::Result::Ok);
  EXPECT_TRUE(d.HasKey("K"));
  EXPECT_EQ(dir_.Listing(), "cfg ");
}

TEST_F(RegistryStoreTest, AnUnreadableStoreIsNeverReplaced) {
  ASSERT_EQ(::mkdir((dir_ / "cfg").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir_ / "cfg/vellumark").c_str(), 0700), 0);
  const std::string path = dir_ / "cfg/vellumark/registry";
  // The temporary stream closes at the end of this statement, so the text is on disk before Update
  // reads it.
  std::ofstream(path) << "someone else's file\n";
  std::string error;
  // The comma operator drops SetValue's result and returns true: the callback asks for a write,
  // and only the failed read can prevent it.
  EXPECT_EQ(RegistryStore::Update([](RegistryData& d) { return d.SetValue("K", "", "v"), true; }, &error),
            RegistryStore::Result::ReadFailed);
  EXPECT_NE(error.find("line 1: not a Vellumark registry file"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(path), "someone else's file\n");
  // A folder that cannot be made is a failed write.
  RegistryStore::SetLocation(path + "/below/registry");
  // Here path is a regular file, so no folder can be made below it.
  EXPECT_EQ(RegistryStore::Update([](RegistryData& d) { return d.SetValue("K", "", "v"), true; }),
            RegistryStore::Result::WriteFailed);
}

TEST_F(RegistryStoreTest, ConcurrentUpdatersLoseNothing) {
  constexpr int kWriters = 6, kEach = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    // Processes rather than threads, so a lock held in memory would not be enough. Each child
    // inherits the location set by the fixture and updates the same file.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips TearDown and the destructor of dir_, still
    // needed by the parent. Its exit code carries the result, since a failed expectation in the
    // child would not reach the parent.
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i)
        ok = ok && RegistryStore::Update([&](RegistryData& d) {
                     // Each writer fills a key of its own, W0 to W5, with sub-keys 0 to 14.
                     d.SetValue("W" + std::to_string(w) + "\\" + std::to_string(i), "", "x");
                     return true;
                   }) == RegistryStore::Result::Ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryData d;
  ASSERT_EQ(RegistryStore::Read(d), RegistryStore::Result::Ok);
  // Had one writer saved over another's change from a stale copy, some key would hold fewer than
  // 15 sub-keys.
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(d.SubKeys("W" + std::to_string(w)).size(), size_t{kEach});
}

}  // namespace
}  // namespace vellumark
