// Whole-file writes through a new file beside the target and rename.
#include "platform/files/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/stale_files.h"

namespace vellumark {

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's path walk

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

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

Status FromErrno(int e) { return e == EACCES || e == EPERM || e == EROFS ? AccessDenied : Win32Error; }

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's protected-symlinks rule, applied to the link at the end of
// the path (the kernel applies it itself to links inside the path): a link
// in a sticky world-writable folder is followed only by the link's owner or
// when the folder's owner owns the link. A save therefore goes through the
// saving user's own links but never through one planted by someone else.
bool MayFollow(const struct stat& link, const std::string& folder) {
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return false;
  const bool sticky = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return !sticky || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Follows links at the end of `path` to the name that is to be replaced.
// AccessDenied for a link the rule above refuses or a loop of links.
Status ResolveTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Ok;
    const std::string folder = Folder(target);
    if (!MayFollow(st, folder)) return AccessDenied;
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), next.data(), next.size());
    if (n < 0 || static_cast<size_t>(n) >= next.size()) return Win32Error;
    next.resize(static_cast<size_t>(n));
    target = next.front() == '/' ? next : folder + "/" + next;
  }
  return AccessDenied;
}

// A new file in `dirfd` without a name (O_TMPFILE), or where the file
// system has no such files, under a name that names this process (so that
// a later save can tell a stale one from one being written).
int OpenNewFile(int dirfd, const std::string& base, mode_t mode, std::string& named) {
  named.clear();
  int fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    named = StaleFileName("." + base + ".", "");
    fd = ::openat(dirfd, named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unnamed file a name in the folder (the same pattern), so that
// it can be renamed over the target.
bool NameNewFile(int fd, int dirfd, const std::string& base, std::string& named) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    named = StaleFileName("." + base + ".", "");
    if (::linkat(AT_FDCWD, self.c_str(), dirfd, named.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  named.clear();
  return false;
}

}  // namespace

Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  if (path.empty()) return InvalidParameter;
  std::string target;
  if (const Status s = ResolveTarget(path, target); s != Ok) return s;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return AccessDenied;

  const std::string folder = Folder(target), base = LastName(target);
  const int dirfd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return FromErrno(errno);
  RemoveStaleFiles(folder, "." + base + ".", "");
  const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
  std::string named;
  const int fd = OpenNewFile(dirfd, base, 0600, named);
  if (fd < 0) {
    // No new file can be made beside the target: the save fails and the
    // old file stays as it is (it is never rewritten in place).
    const int e = errno;
    ::close(dirfd);
    return FromErrno(e);
  }
  bool ok = WriteAll(fd, data, size);
  // Keep the replaced file's owner where the process may (root, or a group
  // the user belongs to), then its permission bits.
  if (ok && exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
  ok = ok && ::fchmod(fd, mode) == 0;
  if (ok && named.empty()) ok = NameNewFile(fd, dirfd, base, named);
  ok = ::close(fd) == 0 && ok;
  if (ok && ::renameat(dirfd, named.c_str(), dirfd, base.c_str()) == 0) {
    ::close(dirfd);
    return Ok;
  }
  const int e = errno;
  if (!named.empty()) ::unlinkat(dirfd, named.c_str(), 0);
  ::close(dirfd);
  return FromErrno(e);
}

}  // namespace vellumark
