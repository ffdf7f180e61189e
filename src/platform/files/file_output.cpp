// Whole-file writes through a sibling file and rename.
#include "platform/files/file_output.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vellumark {

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Status WriteInPlace(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EACCES ? AccessDenied : Win32Error;
  const bool written = WriteAll(fd, data, size);
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    return Win32Error;
  }
  return Ok;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  if (path.empty()) return InvalidParameter;
  // Replace the file a link names, not the link.
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return AccessDenied;
  if (exists && ::realpath(path.c_str(), resolved) != nullptr) target = resolved;

  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return WriteInPlace(path, data, size);
  const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data, size);
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return Ok;
  ::unlink(temp.c_str());
  return errno == EACCES ? AccessDenied : Win32Error;
}

}  // namespace vellumark
