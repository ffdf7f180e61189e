// Temporary files created exclusively under unique names and removed when
// their owner goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellumark {

class TemporaryFile {
 public:
  enum class Naming { Named, Unnamed };
  // Creates "<dir>/<prefix>~PID.XXXXXX<suffix>" (X random) with O_EXCL and
  // mode 0600 in the first directory of `dirs` where that works; an empty
  // entry stands for the system temporary folder. Null when none works. The
  // name cannot have existed before, so no other file or link is followed;
  // files of that pattern left by processes that no longer run are removed
  // first. With Naming::Unnamed the file gets no name at all where the file
  // system allows (O_TMPFILE: nothing can be left behind, Path() is empty).
  static std::unique_ptr<TemporaryFile> Create(const std::vector<std::string>& dirs, const std::string& prefix,
                                               const std::string& suffix, Naming naming = Naming::Named);
  ~TemporaryFile();  // closes and removes the file
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }
  // Replaces the contents through the open descriptor.
  bool Write(const std::vector<uint8_t>& bytes);
  // Reads the whole contents back through the open descriptor.
  bool Read(std::vector<uint8_t>& bytes) const;

 private:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The system temporary folder: $TMPDIR when set and not empty, else /tmp;
// without a trailing "/".
std::string SystemTempDirectory();

}  // namespace vellumark
