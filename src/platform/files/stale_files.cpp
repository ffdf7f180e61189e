// Temporary names carrying the process id, and the sweep of stale ones.
#include "platform/files/stale_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vellumark {

namespace {
// Builds temporary names that carry the process id and sweeps out files whose process is gone.
// StaleFileName writes the pattern and RemoveStaleFiles parses it back, so a change to the
// separators or the random part must be made in both.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomChars = 6;
}  // namespace

std::string StaleFileName(const std::string& prefix, const std::string& suffix) {
  unsigned char bytes[kRandomChars] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    for (auto& b : bytes) b = static_cast<unsigned char>(std::rand());
  std::string name = prefix + "~" + std::to_string(::getpid()) + ".";
  // The - 1 leaves out the string's terminating zero.
  for (unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
  return name + suffix;
}

void RemoveStaleFiles(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string lead = prefix + "~";
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // The 2 stands for at least one digit and the dot; the length test also keeps the offsets
    // below from wrapping.
    if (name.size() < lead.size() + suffix.size() + kRandomChars + 2 || name.compare(0, lead.size(), lead) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string middle = name.substr(lead.size(), name.size() - lead.size() - suffix.size());
    const size_t dot = middle.find('.');
    // For "4711.k3Xq9a" dot is 4 and 11 - 4 - 1 = 6, so the name passes.
    if (dot == 0 || dot == std::string::npos || middle.size() - dot - 1 != kRandomChars) continue;
    if (middle.find_first_not_of("0123456789") != dot) continue;
    const long pid = std::strtol(middle.substr(0, dot).c_str(), nullptr, 10);
    // Signal 0 sends nothing and just tests for the process. A failure such as EPERM still means
    // it exists, so ESRCH alone lets the removal go on.
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace vellumark
