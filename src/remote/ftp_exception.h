// CFTPException: the error of an FTP session operation, a code and a text.
// It never leaves the control: the automation methods catch it.
#pragma once

#include <cstdint>
#include <string>

namespace vellumark {

class CFTPException {
 public:
  enum Code : int32_t {
    kUnknown = 0,
    kCannotLogin = 1,
    kStillConnected = 2,
    kNotConnected = 3,
    kCannotCreateFile = 4,
    kFileError = 6,
    kDirectoryFailed = 7,
    kCannotOpenRemoteFile = 8,
    kBusy = 9,
    kTimedOut = 17,
  };

  CFTPException(int32_t code, std::string message) : code_(code), message_(std::move(message)) {}
  static CFTPException Unknown() { return {kUnknown, "An unknown error occured"}; }

  int32_t Code() const { return code_; }
  const std::string& Message() const { return message_; }

 private:
  int32_t code_;
  std::string message_;
};

}  // namespace vellumark
