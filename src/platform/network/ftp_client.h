// One FTP control connection on libcurl: login, directory listings and
// pull-style file reads. Every transfer reuses the connection of the login,
// so the server sees one login for the client's whole life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vellumark {

struct FtpTimeouts {
  int connectMs = 3000;  // TCP connect, greeting and login
  int receiveMs = 3000;  // longest wait for a server reply or data
  int sendMs = 3000;     // longest wait for the data connection (active mode)
};

enum class FtpStatus {
  Ok,
  LoginFailed,      // unreachable, no greeting, refused login, no home directory
  DirectoryFailed,  // the server refused to change to the directory
  OpenFailed,       // the server refused to send the file
  CommandRefused,   // the server does not know the command (listing)
  TimedOut,
  Aborted,  // Abort() was called
  Failed,   // anything else
};

struct FtpServerAddress {
  std::string host;
  int port = 21;
};

// Parses "host", "host:port", "[v6]" or "[v6]:port"; false for anything
// else (blanks, user parts, paths, ports out of 1..65535).
bool ParseFtpServer(const std::string& text, int defaultPort, FtpServerAddress& out);

class FtpClient {
 public:
  // Nothing is sent before Login. The password is kept for the connection
  // only; it is never part of a URL, a message or a log.
  FtpClient(FtpServerAddress server, const std::string& user, const std::string& password, bool passive,
            FtpTimeouts timeouts);
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Connects, logs in and reads the current directory.
  FtpStatus Login(std::string& currentDirectory);

  // The whole listing text of `directory` (absolute) sent for `command`
  // ("MLSD" or "LIST").
  FtpStatus List(const std::string& directory, const char* command, std::string& text);

  // A file read from the server: `directory` (absolute, ending in "/") is
  // made current, then `name` is retrieved. Open waits until the server
  // answered; Read pulls the next bytes.
  FtpStatus Open(const std::string& directory, const std::string& name);
  // Up to `size` bytes; fewer only at the end (0 = end). Ok or a failure.
  FtpStatus Read(uint8_t* data, size_t size, size_t& got);
  // Ends the open transfer (also when not all was read).
  void CloseFile();

  // Makes the running and every later operation fail with Aborted.
  void Abort() { aborted_ = true; }
  bool IsAborted() const { return aborted_; }
  // The server's last reply line, without its line end.
  const std::string& LastResponse() const { return lastResponse_; }

 public:
  struct Transfer;  // the libcurl side, in the .cpp

 private:
  FtpStatus Run(const std::string& url, const char* command, bool body, std::string* text);
  FtpStatus Start(const std::string& url, const char* command, bool body);
  // Drives the running transfer until `wanted` bytes are buffered or it ends.
  FtpStatus Pump(size_t wanted);
  FtpStatus Finish();
  std::string UrlFor(const std::string& absolutePath) const;

  FtpServerAddress server_;
  bool passive_;
  FtpTimeouts timeouts_;
  bool aborted_ = false;
  std::string lastResponse_;
  std::unique_ptr<Transfer> t_;
};

}  // namespace vellumark
