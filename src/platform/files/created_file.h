// A file this process created under a fixed name, removed again when its
// owner goes away: files that were there before are never opened, emptied
// or removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vellumark {

class CreatedFile {
 public:
  // Creates `path` for writing (mode 0600, no link followed). Null when a
  // file, folder or link of that name exists or the folder refuses.
  static std::unique_ptr<CreatedFile> Create(const std::string& path);
  ~CreatedFile();  // closes and removes the file
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;

  const std::string& Path() const { return path_; }
  bool Write(const uint8_t* data, size_t size);
  // Closes the descriptor (the file stays until the owner goes away).
  bool Close();
  // Closes the descriptor and leaves the file in place for good.
  void Keep();

 private:
  CreatedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  bool keep_ = false;
};

}  // namespace vellumark
