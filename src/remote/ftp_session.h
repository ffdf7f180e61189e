// CFtpSession: the control's FTP session. At most one logged-in connection;
// downloads by path or by wildcard into a local folder, relative to the home
// directory the server reported at login.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/network/ftp_client.h"
#include "remote/ftp_exception.h"

namespace vellumark {

class CreatedFile;

// One entry of a directory listing. Directories (the listed one first, then
// its subdirectories) have an empty name and their full path as Directory.
struct FtpListEntry {
  std::string Name;
  std::string Directory;  // ends in "/"
  uint64_t Size = 0;
};

class CFtpSession {
 public:
  // `dispatchPendingEvents` delivers the host's waiting events; it runs
  // before every block of a download and while a login waits to retry.
  explicit CFtpSession(std::function<void()> dispatchPendingEvents);
  ~CFtpSession();
  CFtpSession(const CFtpSession&) = delete;
  CFtpSession& operator=(const CFtpSession&) = delete;

  // The automation methods: 0 or the code of the CFTPException caught.
  int16_t Login(const std::string& serverName, const std::string& userName, const std::string& password);
  int16_t Logoff();

  // Session operations; failures raise CFTPException. `server` may carry
  // its own port ("host:port"), which then wins over `port`.
  void Connect(const std::string& server, const std::string& user, const std::string& password, bool passive, int port,
               int attempts, int retryDelaySeconds);
  void Disconnect();
  // Downloads `remotePath` (relative to the home directory) into
  // `localFolder`. For a single file, answers its owner: the file is removed
  // when the owner goes away. Files of a wildcard download stay (null answer).
  std::unique_ptr<CreatedFile> Download(const std::string& remotePath, const std::string& localFolder);
  // One level of `directory` (absolute): the directory itself, then its
  // subdirectories and files in the server's order.
  std::vector<FtpListEntry> List(const std::string& directory);

  bool IsConnected() const { return client_ != nullptr; }
  const std::string& HomeDirectory() const { return home_; }
  // Time-outs of the next connection (default 3 s each).
  void SetTimeouts(const FtpTimeouts& timeouts) { timeouts_ = timeouts; }
  const FtpTimeouts& Timeouts() const { return timeouts_; }

 private:
  std::unique_ptr<CreatedFile> DownloadFile(FtpClient& client, const std::string& fullPath,
                                            const std::string& localFolder);
  std::vector<FtpListEntry> ListWith(FtpClient& client, const std::string& directory);
  void DownloadMatching(FtpClient& client, const std::string& directory, const std::string& pattern,
                        const std::string& localFolder);
  std::shared_ptr<FtpClient> RequireConnection() const;

  std::function<void()> dispatchPendingEvents_;
  FtpTimeouts timeouts_;
  // Shared with a running transfer, so that a logoff from an event handler
  // during a download cannot pull the connection from under it.
  std::shared_ptr<FtpClient> client_;
  std::string home_;
  bool busy_ = false;
};

// Path cleaning of the session: an all-blank path becomes empty; the last
// character becomes `separator` when it is a "/" or a backslash, else
// `separator` is appended; one leading "/" or backslash is removed.
std::string BlankTrimmed(const std::string& path);
std::string WithTrailingSeparator(const std::string& path, char separator);
std::string WithoutLeadingSlash(const std::string& path);
// Whole-string match: "*" any run (also none), "?" any one character.
bool WildcardMatch(const std::string& pattern, const std::string& text);

}  // namespace vellumark
