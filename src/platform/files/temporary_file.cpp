// Exclusive temporary files: mkstemps, I/O through the descriptor, unlink.
#include "platform/files/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vellumark {

std::string SystemTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::unique_ptr<TemporaryFile> TemporaryFile::Create(const std::vector<std::string>& dirs, const std::string& prefix,
                                                     const std::string& suffix) {
  for (const std::string& d : dirs) {
    std::string name = (d.empty() ? SystemTempDirectory() : d) + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0) continue;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::string(buf.data())));
  }
  return nullptr;
}

TemporaryFile::~TemporaryFile() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

bool TemporaryFile::Write(const std::vector<uint8_t>& bytes) {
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
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace vellumark
