// The FTP session: login, logoff, listings and downloads with their error
// codes, over the platform's FTP client.
#include "remote/ftp_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/files/created_file.h"
#include "remote/local_names.h"

namespace vellumark {

namespace {

// Runs one FTP connection at a time: connecting sets `client_` and `home_`, and a download
// resolves its remote path against `home_`, then fetches one file or, for a wildcard, lists the
// directory and fetches each match. Failures travel as CFTPException; Login and Logoff turn them
// into return codes, Download and List let them out. Host events run between blocks and between
// login attempts, so a handler can call back in: `busy_` refuses a second transfer, and each
// transfer holds its own reference to the client.
constexpr size_t kBlock = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Replaced(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

CFTPException NotConnected() { return {CFTPException::kNotConnected, "Not connected to any FTP server!"}; }

// `cause` is an errno value. The text starts with the quote that closes the file name, giving for
// example: File Error - Filename = "/tmp/a", Error Code: 13.
CFTPException FileError(const std::string& path, int cause) {
  char text[64];
  std::snprintf(text, sizeof text, "\", Error Code: %d", cause);
  return {CFTPException::kFileError, "File Error - Filename = \"" + path + text};
}

// Marks the session busy for one transfer; nested transfers are refused
// because the one control connection carries one transfer at a time.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy) {
    // Throwing from the constructor means the destructor does not run, so a refused nested
    // transfer leaves the flag of the running one set.
    if (busy_) throw CFTPException(CFTPException::kBusy, "Another transfer is in progress!");
    busy_ = true;
  }
  ~BusyScope() { busy_ = false; }

 private:
  bool& busy_;
};

// "type=file;size=12;modify=...; name"
bool ParseMlsdLine(const std::string& line, FtpListEntry& entry, bool& isDirectory) {
  // The first space ends the facts, so later spaces belong to the name: "type=file;size=12; a
  // b.jpg" gives the name "a b.jpg" and the size 12.
  const size_t sp = line.find(' ');
  if (sp == std::string::npos) return false;
  entry.Name = line.substr(sp + 1);
  std::string type;
  std::istringstream facts(line.substr(0, sp));
  std::string fact;
  while (std::getline(facts, fact, ';')) {
    const size_t eq = fact.find('=');
    if (eq == std::string::npos) continue;
    std::string key = fact.substr(0, eq);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string value = fact.substr(eq + 1);
    if (key == "type") {
      type = value;
      std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    } else if (key == "size") {
      entry.Size = std::strtoull(value.c_str(), nullptr, 10);
    }
  }
  // These two types stand for the listed directory itself and its parent. Types other than file
  // and dir are refused below as well, and the caller then drops the entry.
  if (type == "cdir" || type == "pdir") return false;
  isDirectory = type == "dir";
  return type == "file" || type == "dir";
}

// Unix "ls -l" lines: "-rw-r--r-- 1 owner group 1234 Jan 01 12:00 name".
bool ParseListLine(const std::string& line, FtpListEntry& entry, bool& isDirectory) {
  // Only plain files and directories pass. This drops symbolic links, which start with "l", and
  // the "total" line many servers send first.
  if (line.empty() || (line[0] != '-' && line[0] != 'd')) return false;
  std::istringstream in(line);
  std::string perms, links, owner, group, size, month, day, time;
  if (!(in >> perms >> links >> owner >> group >> size >> month >> day >> time)) return false;
  std::string name;
  std::getline(in, name);
  // After eight columns the rest of the line is one separating space and the name. Only that space
  // is cut, so " my pic.jpg" yields "my pic.jpg" with its inner blank.
  if (name.size() < 2 || name[0] != ' ') return false;
  entry.Name = name.substr(1);
  entry.Size = std::strtoull(size.c_str(), nullptr, 10);
  isDirectory = line[0] == 'd';
  return true;
}

// Makes `folder` and every missing level above it.
void EnsureFolder(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    // Stops at each "/" and at the end: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps the
    // leading "/" from giving an empty level.
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string level = folder.substr(0, i);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(level, errno);
  }
}

}  // namespace

// Only a path made up wholly of blanks becomes empty; " a " comes back unchanged, blanks included.
std::string BlankTrimmed(const std::string& path) {
  return std::all_of(path.begin(), path.end(), IsBlank) ? std::string() : path;
}

// Replaces one trailing slash of either kind or appends the separator: "a\" and "a" both become
// "a/" for '/'. An empty path becomes the separator alone, which is the root.
std::string WithTrailingSeparator(const std::string& path, char separator) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return path.substr(0, path.size() - 1) + separator;
  return path + separator;
}

std::string WithoutLeadingSlash(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\') ? path.substr(1) : path;
}

// Greedy match that remembers just the last "*". On a mismatch that star takes one more character
// and matching resumes behind it. With "*ab" on "aab", the star first takes nothing, 'b' fails
// against the second 'a', the star then takes the first 'a', and "ab" matches the rest. Case
// matters.
bool WildcardMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

CFtpSession::CFtpSession(std::function<void()> dispatchPendingEvents)
    : dispatchPendingEvents_(std::move(dispatchPendingEvents)) {}

CFtpSession::~CFtpSession() {
  if (client_) client_->Abort();
}

// Makes a single attempt in non-passive mode with 21 as the port argument, so the retry delay of
// 10 never comes into play. Answers 0 on success, 1 when the login fails and 2 when a session is
// still open.
int16_t CFtpSession::Login(const std::string& serverName, const std::string& userName, const std::string& password) {
  try {
    Connect(serverName, userName, password, false, 21, 1, 10);
    return 0;
  } catch (const CFTPException& e) {
    return static_cast<int16_t>(e.Code());
  }
}

int16_t CFtpSession::Logoff() {
  try {
    Disconnect();
    return 0;
  } catch (const CFTPException& e) {
    return static_cast<int16_t>(e.Code());
  }
}

void CFtpSession::Connect(const std::string& server, const std::string& user, const std::string& password, bool passive,
                          int port, int attempts, int retryDelaySeconds) {
  if (client_)
    throw CFTPException(CFTPException::kStillConnected,
                        "Another session is not disconnected yet. Logoff before trying to connect again!");
  const CFTPException cannotLogin(CFTPException::kCannotLogin, "Cannot login to the server " + server);
  FtpServerAddress address;
  if (!ParseFtpServer(server, port, address)) throw cannotLogin;
  // A count below 1 still gives one attempt. `client_` and `home_` are set only after a successful
  // login, so a failed attempt leaves the session unconnected.
  for (int attempt = 1; attempt <= std::max(attempts, 1); ++attempt) {
    auto client = std::make_shared<FtpClient>(address, user, password, passive, timeouts_);
    std::string directory;
    if (client->Login(directory) == FtpStatus::Ok) {
      client_ = std::move(client);
      home_ = Replaced(WithTrailingSeparator(BlankTrimmed(directory), '/'), '\\', '/');
      return;
    }
    if (attempt >= attempts) break;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(retryDelaySeconds);
    // Waits in steps of 20 ms so that host events keep running. If a handler logs in during the
    // wait, its session stays and this call still reports a failed login.
    while (std::chrono::steady_clock::now() < until) {
      if (dispatchPendingEvents_) dispatchPendingEvents_();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (client_) break;  // an event handler logged in meanwhile
  }
  throw cannotLogin;
}

void CFtpSession::Disconnect() {
  if (!client_) throw CFTPException(CFTPException::kNotConnected, "Not connected yet!");
  // A transfer still running (the caller is an event handler) ends at its
  // next block; the connection closes when that transfer lets go of it.
  client_->Abort();
  client_.reset();
  home_.clear();
}

// Returns a shared reference instead of a plain pointer: a handler may log off during a transfer,
// which resets `client_`, and the transfer's reference keeps the client alive until it unwinds.
std::shared_ptr<FtpClient> CFtpSession::RequireConnection() const {
  if (!client_) throw NotConnected();
  return client_;
}

std::unique_ptr<CreatedFile> CFtpSession::Download(const std::string& remotePath, const std::string& localFolder) {
  const std::shared_ptr<FtpClient> client = RequireConnection();
  BusyScope busy(busy_);
  try {
    // The local folder is a path of this system and keeps its leading "/".
    const std::string local = WithTrailingSeparator(BlankTrimmed(localFolder), '/');
    // Remote paths are relative to the login directory even with a leading slash: with `home_`
    // "/home/u/", "\pics\a.jpg" becomes "/home/u/pics/a.jpg". As `home_` ends in "/", the search
    // for the last slash below succeeds.
    const std::string remote = Replaced(BlankTrimmed(WithoutLeadingSlash(remotePath)), '\\', '/');
    const std::string full = home_ + remote;
    const size_t slash = full.find_last_of('/');
    const std::string directory = full.substr(0, slash + 1);
    // An empty name asks for every file.
    const std::string name = slash + 1 < full.size() ? full.substr(slash + 1) : std::string(1, '*');
    if (name.find_first_of("*?") == std::string::npos) return DownloadFile(*client, full, local);
    DownloadMatching(*client, directory, name, local);
    return nullptr;
  } catch (const CFTPException&) {
    throw;
  } catch (...) {
    // Callers catch only CFTPException, so anything else, such as a failed allocation, is turned
    // into one here.
    throw CFTPException::Unknown();
  }
}

void CFtpSession::DownloadMatching(FtpClient& client, const std::string& directory, const std::string& pattern,
                                   const std::string& localFolder) {
  const std::vector<FtpListEntry> entries = ListWith(client, directory);
  // The first entry is the listed directory itself, present even when nothing was found, so
  // front() is valid.
  const std::string& listed = entries.front().Directory;
  for (const FtpListEntry& e : entries) {
    // The part below the listed directory, "sub/" for a subdirectory and empty for files. Each
    // level comes from the server and is checked before it becomes part of a local path.
    std::string sub = e.Directory.compare(0, listed.size(), listed) == 0 ? e.Directory.substr(listed.size()) : "";
    bool safe = IsSafeLocalName(e.Name) || e.Name.empty();
    size_t start = 0;
    while (safe && start < sub.size()) {
      const size_t slash = sub.find('/', start);
      safe = IsSafeLocalName(sub.substr(start, slash - start)) && sub.substr(start, slash - start) != ".";
      start = slash == std::string::npos ? sub.size() : slash + 1;
    }
    if (!safe) continue;
    const std::string target = localFolder + sub;
    if (e.Name.empty()) {
      EnsureFolder(target.substr(0, target.size() - 1));  // target ends in "/"
      continue;
    }
    // The pattern is the name part of the request, so it is matched
    // against the entry's name.
    if (!WildcardMatch(pattern, e.Name)) continue;
    // Keep leaves the file on disk after `file` goes out of scope. An exception ends the whole
    // run, but files already kept remain.
    if (std::unique_ptr<CreatedFile> file = DownloadFile(client, e.Directory + e.Name, target)) file->Keep();
  }
}

std::unique_ptr<CreatedFile> CFtpSession::DownloadFile(FtpClient& client, const std::string& fullPath,
                                                       const std::string& localFolder) {
  const size_t slash = fullPath.find_last_of('/');
  const std::string directory = fullPath.substr(0, slash + 1);
  const std::string name = fullPath.substr(slash + 1);
  const std::string localPath = (localFolder.empty() ? "" : WithTrailingSeparator(localFolder, '/')) + name;
  if (!IsSafeLocalName(name) || name.empty())
    throw CFTPException(CFTPException::kCannotCreateFile, "Unable to create file" + localPath);
  // The local file is made before the remote one is opened, so a local failure costs no server
  // command. Each throw below releases `file`.
  std::unique_ptr<CreatedFile> file = CreatedFile::Create(localPath);
  if (!file) throw CFTPException(CFTPException::kCannotCreateFile, "Unable to create file" + localPath);
  switch (client.Open(directory, name)) {
    case FtpStatus::Ok:
      break;
    case FtpStatus::DirectoryFailed:
      throw CFTPException(CFTPException::kDirectoryFailed, client.LastResponse());
    case FtpStatus::OpenFailed:
      throw CFTPException(CFTPException::kCannotOpenRemoteFile, "Unable to open remote file " + name);
    default:
      throw CFTPException::Unknown();
  }
  uint8_t block[kBlock];
  for (;;) {
    // The host stays responsive: its waiting events run before each block.
    if (dispatchPendingEvents_) dispatchPendingEvents_();
    size_t got = 0;
    if (client.Read(block, sizeof block, got) != FtpStatus::Ok) {
      client.CloseFile();
      throw CFTPException::Unknown();
    }
    if (got == 0) break;
    if (!file->Write(block, got)) {
      // Saved first because CloseFile may overwrite errno.
      const int cause = errno;
      client.CloseFile();
      throw FileError(localPath, cause);
    }
  }
  if (!file->Close()) throw FileError(localPath, errno);
  return file;
}

std::vector<FtpListEntry> CFtpSession::List(const std::string& directory) {
  const std::shared_ptr<FtpClient> client = RequireConnection();
  BusyScope busy(busy_);
  return ListWith(*client, directory);
}

std::vector<FtpListEntry> CFtpSession::ListWith(FtpClient& client, const std::string& directory) {
  const std::string listed = WithTrailingSeparator(BlankTrimmed(directory), '/');
  std::vector<FtpListEntry> entries{{"", listed, 0}};
  std::string text;
  bool mlsd = true;
  FtpStatus s = client.List(listed, "MLSD", text);
  // LIST is tried only when the server refuses MLSD; other failures go straight to the switch. The
  // flag picks the matching line parser.
  if (s == FtpStatus::CommandRefused) {
    mlsd = false;
    s = client.List(listed, "LIST", text);
  }
  switch (s) {
    case FtpStatus::Ok:
      break;
    case FtpStatus::DirectoryFailed:
      throw CFTPException(CFTPException::kDirectoryFailed, client.LastResponse());
    case FtpStatus::TimedOut:
      throw CFTPException(CFTPException::kTimedOut, "The request has timed out!");
    default:
      return entries;  // nothing found
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // getline stops at the line feed, so the carriage return of a CRLF ending would otherwise
    // become part of the file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FtpListEntry e;
    bool isDirectory = false;
    if (!(mlsd ? ParseMlsdLine(line, e, isDirectory) : ParseListLine(line, e, isDirectory))) continue;
    if (e.Name == "." || e.Name == ".." || e.Name.empty()) continue;
    // An empty name marks a directory entry, which is why nameless lines were skipped above.
    // Subdirectories are recorded but not listed in turn.
    if (isDirectory)
      entries.push_back({"", listed + e.Name + "/", 0});
    else
      entries.push_back({e.Name, listed, e.Size});
  }
  return entries;
}

}  // namespace vellumark
