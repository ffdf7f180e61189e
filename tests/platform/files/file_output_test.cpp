// Whole-file writes: new files, replaced files, links, and failed writes
// that must leave the previous file as it was.
#include "platform/files/file_output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vellumark {
namespace {

namespace fs = std::filesystem;

// Reads the whole file without translating any bytes. A file that cannot be opened gives an empty
// string, so a missing target fails the comparison with non-empty contents.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty folder of its own and deletes it afterwards. The process id in the name
// keeps test processes running side by side out of each other's folders.
class FileOutput : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("vellumark_file_output_" + std::to_string(getpid()));
    // An interrupted run with the same process id may have left its folder behind, and old entries
    // would upset ExpectOnly.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Only the named entries are left in the folder: no temporary siblings.
  void ExpectOnly(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }
  fs::path dir_;
};

TEST_F(FileOutput, WritesNewFilesAndReplacesOldOnesKeepingTheirMode) {
  const std::string bytes = "new contents";
  const fs::path target = dir_ / "image.png";
  ASSERT_EQ(WriteWholeFile(target, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), Ok);
  EXPECT_EQ(Slurp(target), bytes);

  { std::ofstream(dir_ / "old.png") << "old contents that are longer"; }
  // Mode 0640 is set explicitly so that the check below does not depend on the umask the tests run
  // under.
  fs::permissions(dir_ / "old.png", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(WriteWholeFile(dir_ / "old.png", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), Ok);
  // The old text was longer, so writing over it without shortening the file would leave its tail
  // here.
  EXPECT_EQ(Slurp(dir_ / "old.png"), bytes);
  EXPECT_EQ(fs::status(dir_ / "old.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link keeps pointing at the file it names, which gets the new bytes.
  fs::create_symlink("old.png", dir_ / "link.png");
  const std::string again = "through the link";
  ASSERT_EQ(WriteWholeFile(dir_ / "link.png", reinterpret_cast<const uint8_t*>(again.data()), again.size()), Ok);
  // is_symlink looks at the link itself, so a save that put a regular file in the link's place
  // would fail here even with the right bytes.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  EXPECT_EQ(Slurp(dir_ / "old.png"), again);
  ExpectOnly({"image.png", "old.png", "link.png"});
}

TEST_F(FileOutput, FailedWriteLeavesThePreviousFile) {
  const fs::path target = dir_ / "keep.png";
  { std::ofstream(target) << "keep me"; }
  // In a child limited to small files, a large write fails part-way.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process at the size limit. Ignored, it lets the write return an
    // error that WriteWholeFile can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit of 4096 bytes is far below the 1 MiB written. It holds for the whole process,
    // which is why the write runs in a child.
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<uint8_t> big(1 << 20, 7);
    // _exit ends the child without running the test framework's exit handlers or the fixture's
    // TearDown, which would delete the folder the parent still checks. Status 3 means that the
    // write reported a failure.
    _exit(WriteWholeFile(target, big.data(), big.size()) == Ok ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(Slurp(target), "keep me");
  ExpectOnly({"keep.png"});

  // A folder in the way is refused and left alone.
  fs::create_directory(dir_ / "folder.png");
  const uint8_t byte = 1;
  EXPECT_NE(WriteWholeFile(dir_ / "folder.png", &byte, 1), Ok);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.png"));
}

// Runs `body` in a child process as the user "nobody" when the tests run as
// root (root passes every permission check), else in a child as ourselves.
// Answers the child's exit status.
template <typename Body>
int AsOrdinaryUser(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    // The group has to change first, because once the user id is no longer root the process may
    // not switch groups. Status 99 marks a failed switch, apart from the body's own results.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileOutput, ASaveThatCannotMakeANewFileBesideTheTargetFailsAndKeepsIt) {
  const fs::path target = dir_ / "keep.png";
  { std::ofstream(target) << "the old file"; }
  // With the target itself writable, a save that fell back to overwriting it in place would
  // succeed, and the test would notice.
  fs::permissions(target, fs::perms::all);  // writable by anyone
  // Mode 0755 lets other users list and enter the folder but not create entries in it.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const int status = AsOrdinaryUser([&] {
    const std::string bytes(100, 'n');
    // The comparison is made in the child and travels back as its exit status, since expectations
    // recorded in a forked child never reach the parent.
    return WriteWholeFile(target, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == AccessDenied ? 0 : 1;
  });
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(target), "the old file");
  ExpectOnly({"keep.png"});
}

TEST_F(FileOutput, LinksPlantedInStickyFoldersAreRefusedOwnLinksFollowed) {
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  // World-writable with the sticky bit, like /tmp: anyone may add entries, but not remove or
  // rename those of others.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  { std::ofstream(dir_ / "victim") << "victim"; }
  { std::ofstream(dir_ / "mine") << "mine"; }
  fs::create_symlink(dir_ / "mine", shared / "own.png");
  const std::string bytes = "saved";
  auto save = [&](const fs::path& p) {
    return WriteWholeFile(p, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(save(shared / "own.png"), Ok);
  EXPECT_EQ(Slurp(dir_ / "mine"), "saved");
  EXPECT_TRUE(fs::is_symlink(shared / "own.png"));
  // The skip comes after the checks on the process's own link, so those run for every user.
  if (geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root to make";
  fs::create_symlink(dir_ / "victim", shared / "planted.png");
  // lchown changes the owner of the link itself, where chown would follow it and give away the
  // victim file.
  ASSERT_EQ(lchown((shared / "planted.png").c_str(), 65534, 65534), 0);
  EXPECT_EQ(save(shared / "planted.png"), AccessDenied);
  EXPECT_EQ(Slurp(dir_ / "victim"), "victim");
  EXPECT_TRUE(fs::is_symlink(shared / "planted.png"));
  // Outside a sticky folder the same link is followed.
  fs::rename(shared / "planted.png", dir_ / "planted.png");
  // Renaming keeps the link's owner and destination, so the folder is the only thing that differs
  // from the refused save.
  EXPECT_EQ(save(dir_ / "planted.png"), Ok);
  EXPECT_EQ(Slurp(dir_ / "victim"), "saved");
}

TEST_F(FileOutput, ReplacedFilesKeepTheirOwnerWherePermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const fs::path target = dir_ / "theirs.png";
  { std::ofstream(target) << "old"; }
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  const uint8_t byte = 1;
  // A file newly created by root belongs to root, so the old owner and group survive only if the
  // save carries them over.
  ASSERT_EQ(WriteWholeFile(target, &byte, 1), Ok);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(FileOutput, TemporariesOfKilledSavesAreRemovedByTheNextSave) {
  const pid_t gone = fork();
  // The child exits at once and is then waited for. Its id therefore names no running process, nor
  // a zombie, which would still count as existing.
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string stale = ".a.png.~" + std::to_string(gone) + ".Xy12ab";
  // This name carries the id of the running test, so it stands for a save still in progress and
  // has to stay.
  const std::string live = ".a.png.~" + std::to_string(getpid()) + ".Xy12ab";
  const std::string other = ".b.png.~" + std::to_string(gone) + ".Xy12ab";
  for (const std::string& n : {stale, live, other}) std::ofstream(dir_ / n) << "partial";
  const uint8_t byte = 1;
  ASSERT_EQ(WriteWholeFile(dir_ / "a.png", &byte, 1), Ok);
  // Only the stale temporary is gone. The one for b.png also has a dead owner, but a save cleans
  // up only after its own target.
  ExpectOnly({"a.png", live, other});
}

}  // namespace
}  // namespace vellumark
