// Exclusive temporary files: O_TMPFILE or O_EXCL names, I/O through the
// descriptor, unlink.
#include "platform/files/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files/stale_files.h"

namespace vellumark {

// Makes temporary files and does their I/O through one descriptor held until destruction. Create
// tries the folders in order and returns the first file it can open, or null. Write and Read share
// the descriptor's offset, so each rewinds before it starts.
std::string SystemTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::unique_ptr<TemporaryFile> TemporaryFile::Create(const std::vector<std::string>& dirs, const std::string& prefix,
                                                     const std::string& suffix, Naming naming) {
  for (const std::string& d : dirs) {
    const std::string dir = d.empty() ? SystemTempDirectory() : d;
    if (naming == Naming::Unnamed) {
      const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      // The empty path tells the destructor that there is no name to unlink. If the open fails,
      // the named form below is tried in the same folder.
      if (fd >= 0) return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::string()));
    }
    RemoveStaleFiles(dir, prefix, suffix);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = dir + "/" + StaleFileName(prefix, suffix);
      const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, name));
      // A fresh random name helps only against a collision; after another error the next folder is
      // tried.
      if (errno != EEXIST) break;
    }
  }
  return nullptr;
}

TemporaryFile::~TemporaryFile() {
  ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::Write(const std::vector<uint8_t>& bytes) {
  // Write replaces the whole content. Without the rewind, a shorter second write would start at
  // the old offset and leave zeros in front.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TemporaryFile::Read(std::vector<uint8_t>& bytes) const {
  bytes.clear();
  if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // Chunks are appended as they arrive, so after a failed read bytes may hold the part read so
    // far.
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace vellumark
