// Exclusively created files: O_CREAT | O_EXCL | O_NOFOLLOW, unlink on release.
#include "platform/files/created_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vellumark {

// Holds a descriptor and its path from an exclusive create until destruction, which closes the one
// and unlinks the other unless Keep was called.
std::unique_ptr<CreatedFile> CreatedFile::Create(const std::string& path) {
  if (path.empty()) return nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::unique_ptr<CreatedFile>(new CreatedFile(fd, path));
}

CreatedFile::~CreatedFile() {
  Close();
  if (!keep_) ::unlink(path_.c_str());
}

void CreatedFile::Keep() {
  Close();
  keep_ = true;
}

bool CreatedFile::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CreatedFile::Close() {
  // Closing again counts as success, so Keep and the destructor can call this after the caller
  // has.
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  // Cleared even when close fails, so Write refuses from here on and the number is not closed
  // twice.
  fd_ = -1;
  return ok;
}

}  // namespace vellumark
