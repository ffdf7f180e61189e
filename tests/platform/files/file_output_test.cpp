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

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FileOutput : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("vellumark_file_output_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Only the named entries are left in the folder: no temporary siblings.
  void ExpectOnly(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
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
  fs::permissions(dir_ / "old.png", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(WriteWholeFile(dir_ / "old.png", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), Ok);
  EXPECT_EQ(Slurp(dir_ / "old.png"), bytes);
  EXPECT_EQ(fs::status(dir_ / "old.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link keeps pointing at the file it names, which gets the new bytes.
  fs::create_symlink("old.png", dir_ / "link.png");
  const std::string again = "through the link";
  ASSERT_EQ(WriteWholeFile(dir_ / "link.png", reinterpret_cast<const uint8_t*>(again.data()), again.size()), Ok);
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
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<uint8_t> big(1 << 20, 7);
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

}  // namespace
}  // namespace vellumark
