// The FTP client on libcurl's multi interface: one easy handle and one multi
// handle for the client's life, so the multi handle's connection cache keeps
// the logged-in control connection between transfers.
#include "platform/network/ftp_client.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/network/curl_handles.h"

namespace vellumark {

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t kCompactAt = 1 << 16;
}  // namespace

// Fills out only after the whole text has passed. "[::1]:2121" gives host "::1" and port 2121,
// while "files" alone takes defaultPort. An IPv6 address has to stand in brackets: a bare "::1"
// has its first colon at position 0, so the host is empty and refused.
bool ParseFtpServer(const std::string& text, int defaultPort, FtpServerAddress& out) {
  std::string host = text, port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(),
                                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
      return false;
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](unsigned char c) {
          return std::isalnum(c) || c == '.' || c == '-' || c == '_';
        }))
      return false;
  }
  int p = defaultPort;
  // "[::1]:" reaches this point with an empty port and would otherwise pass as the default port.
  if (!text.empty() && (text.back() == ':')) return false;
  if (!port.empty()) {
    // Five digits at most keep std::stoi within int; 99999 converts and then fails the range check
    // below.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return false;
    p = std::stoi(port);
  }
  if (p < 1 || p > 65535) return false;
  out.host = host;
  out.port = p;
  return true;
}

// State shared between the client and the libcurl callbacks. OnData appends to buffer, Read
// consumes it from readPos. running means that the easy handle is attached to the multi handle,
// done that the outcome is in status. Both can be true at once, until CloseFile detaches the
// handle.
struct FtpClient::Transfer {
  CurlMulti multi;
  CurlEasy easy;
  std::string buffer;
  size_t readPos = 0;
  bool running = false;
  bool done = false;
  FtpStatus status = FtpStatus::Ok;
  CURLcode result = CURLE_OK;
  Clock::time_point lastActivity;
  std::string partialLine;
  // Points at the client's lastResponse_, so the reply outlives the reset of each transfer.
  std::string* lastResponse = nullptr;

  size_t Buffered() const { return buffer.size() - readPos; }
  void Touch() { lastActivity = Clock::now(); }
};

namespace {

// Takes everything it is given, because a smaller return value makes libcurl fail the transfer.
// The buffer can therefore hold more than Pump was asked for.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<FtpClient::Transfer*>(user);
  t->buffer.append(data, size * count);
  t->Touch();
  return size * count;
}

// Server replies update the last response line. Outgoing commands (among
// them PASS) are never looked at.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* t = static_cast<FtpClient::Transfer*>(user);
  if (type == CURLINFO_HEADER_IN) {
    t->Touch();
    // Text without a line end waits here for the next call, so a reply split over two calls is
    // still stored whole.
    t->partialLine.append(data, size);
    size_t end;
    while ((end = t->partialLine.find('\n')) != std::string::npos) {
      std::string line = t->partialLine.substr(0, end);
      t->partialLine.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Of a multi-line reply the last non-empty line remains, cut to 255 characters.
      if (!line.empty()) *t->lastResponse = line.substr(0, 255);
    }
  } else if (type == CURLINFO_DATA_IN) {
    t->Touch();
  }
  return 0;
}

// Connection and login errors fall into Failed here; Login turns them into LoginFailed.
FtpStatus StatusOf(CURLcode rc) {
  switch (rc) {
    case CURLE_OK:
      return FtpStatus::Ok;
    case CURLE_REMOTE_ACCESS_DENIED:
      return FtpStatus::DirectoryFailed;
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return FtpStatus::OpenFailed;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return FtpStatus::TimedOut;
    default:
      return FtpStatus::Failed;
  }
}

// The escaped text belongs to libcurl and has to go back through curl_free. A slash would be
// escaped too, which is why UrlFor splits the path first.
std::string Escape(CURL* h, const std::string& s) {
  char* e = curl_easy_escape(h, s.c_str(), static_cast<int>(s.size()));
  std::string r = e ? e : "";
  curl_free(e);
  return r;
}

// A CR or LF would end the FTP command line in the middle of a path, so List and Open check before
// they build a URL.
bool HasControlCharacters(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

// Sets the options that hold for the client's life; Start changes only the URL, the body flag and
// the command. If a handle could not be created, this returns early and Start later answers
// Failed.
FtpClient::FtpClient(FtpServerAddress server, const std::string& user, const std::string& password, bool passive,
                     FtpTimeouts timeouts)
    : server_(std::move(server)), passive_(passive), timeouts_(timeouts), t_(std::make_unique<Transfer>()) {
  EnsureCurlInitialised();
  t_->multi.reset(curl_multi_init());
  t_->easy = NewCurlEasy();
  t_->lastResponse = &lastResponse_;
  CURL* h = t_->easy.get();
  if (!h || !t_->multi) return;
  curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
  // The session is one control connection to the named server: a proxy from
  // the environment (ftp_proxy, all_proxy) must not turn it into requests
  // through another host.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  // Sends the directory in a single CWD instead of one for each path component.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  // "-" selects active mode with libcurl's choice of local address; null keeps passive mode.
  curl_easy_setopt(h, CURLOPT_FTPPORT, passive_ ? nullptr : "-");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connectMs));
  curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeouts_.sendMs));
  // This option counts whole seconds, so the value is rounded up: 1500 ms becomes 2 and 1 ms
  // becomes 1, not 0.
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((timeouts_.receiveMs + 999) / 1000));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t_.get());
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, t_.get());
  // libcurl calls the debug function only in verbose mode; without this lastResponse_ would stay
  // empty.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
}

FtpClient::~FtpClient() {
  CloseFile();
  // The easy handle goes before the multi handle that holds its connection.
  t_->easy.reset();
  t_->multi.reset();
}

std::string FtpClient::UrlFor(const std::string& absolutePath) const {
  // The host is stored without brackets, and a colon in it marks an IPv6 address that needs them
  // back in a URL.
  const bool v6 = server_.host.find(':') != std::string::npos;
  std::string url =
      "ftp://" + (v6 ? "[" + server_.host + "]" : server_.host) + ":" + std::to_string(server_.port) + "/";
  // %2F: the path starts at the server's root, not at the login directory.
  url += "%2F";
  size_t start = absolutePath.empty() || absolutePath[0] != '/' ? 0 : 1;
  while (start <= absolutePath.size()) {
    const size_t slash = absolutePath.find('/', start);
    const std::string part = absolutePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    url += Escape(t_->easy.get(), part);
    if (slash == std::string::npos) break;
    url += "/";
    start = slash + 1;
  }
  return url;
}

// Prepares and attaches a transfer; the network work happens in Pump. The previous transfer is
// closed first, since the one easy handle can serve only one at a time.
FtpStatus FtpClient::Start(const std::string& url, const char* command, bool body) {
  CloseFile();
  if (aborted_) return FtpStatus::Aborted;
  if (!t_->easy || !t_->multi) return FtpStatus::Failed;
  CURL* h = t_->easy.get();
  t_->buffer.clear();
  t_->readPos = 0;
  t_->done = false;
  t_->status = FtpStatus::Ok;
  t_->result = CURLE_OK;
  t_->partialLine.clear();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOBODY, body ? 0L : 1L);
  // Null restores libcurl's own command, so the "MLSD" of an earlier listing does not carry over
  // into a file read.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command);
  t_->Touch();
  if (curl_multi_add_handle(t_->multi.get(), h) != CURLM_OK) return FtpStatus::Failed;
  t_->running = true;
  return FtpStatus::Ok;
}

// Ok means either that enough is buffered or that the transfer ended well; callers tell these
// apart by the buffer and done. Both done and status survive CloseFile, so a Read after the end
// gets the same answer again.
FtpStatus FtpClient::Pump(size_t wanted) {
  Transfer& t = *t_;
  if (aborted_) {
    t.done = true;
    t.status = FtpStatus::Aborted;
  }
  while (t.running && !t.done && t.Buffered() < wanted) {
    int still = 0;
    curl_multi_perform(t.multi.get(), &still);
    int queued = 0;
    // Only one easy handle is ever attached, so a DONE message belongs to the current transfer.
    while (CURLMsg* m = curl_multi_info_read(t.multi.get(), &queued)) {
      if (m->msg == CURLMSG_DONE) {
        t.done = true;
        t.result = m->data.result;
        t.status = StatusOf(t.result);
      }
    }
    // Leaves before the idle check, so that data or a result that has just arrived is not reported
    // as a time-out.
    if (t.done || t.Buffered() >= wanted) break;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.lastActivity).count();
    // The connect phase has its own limit; afterwards every reply and every
    // data block must come within the receive time-out.
    const long limit = std::max(timeouts_.receiveMs, timeouts_.connectMs);
    if (idle >= limit) {
      t.done = true;
      t.status = FtpStatus::TimedOut;
      break;
    }
    // Sleeps until there is socket activity, but no longer than 50 ms or the idle time left: with
    // a limit of 3000 and 2980 idle, 20 ms.
    curl_multi_poll(t.multi.get(), nullptr, 0, static_cast<int>(std::min<long>(limit - idle, 50)), nullptr);
  }
  return t.done ? t.status : FtpStatus::Ok;
}

// SIZE_MAX can't be reached by the buffer, so Pump runs until the transfer ends. The buffer stays
// filled for Run to copy.
FtpStatus FtpClient::Finish() {
  const FtpStatus s = Pump(SIZE_MAX);
  CloseFile();
  return s;
}

// Can be called repeatedly. It only detaches the easy handle; buffer and status stay until the
// next Start.
void FtpClient::CloseFile() {
  if (!t_->running) return;
  curl_multi_remove_handle(t_->multi.get(), t_->easy.get());
  t_->running = false;
}

FtpStatus FtpClient::Run(const std::string& url, const char* command, bool body, std::string* text) {
  FtpStatus s = Start(url, command, body);
  if (s != FtpStatus::Ok) return s;
  s = Finish();
  // After a failed transfer this is whatever part had arrived.
  if (text) *text = t_->buffer;
  return s;
}

// Runs a transfer without a body, then asks libcurl for the directory the server reported at
// login. Except for Aborted, every failure becomes LoginFailed, time-outs included.
FtpStatus FtpClient::Login(std::string& currentDirectory) {
  const FtpStatus s = Run(UrlFor("/"), nullptr, false, nullptr);
  if (s == FtpStatus::Aborted) return s;
  char* entry = nullptr;
  if (s != FtpStatus::Ok || curl_easy_getinfo(t_->easy.get(), CURLINFO_FTP_ENTRY_PATH, &entry) != CURLE_OK || !entry)
    return FtpStatus::LoginFailed;
  currentDirectory = entry;
  return FtpStatus::Ok;
}

FtpStatus FtpClient::List(const std::string& directory, const char* command, std::string& text) {
  if (HasControlCharacters(directory)) return FtpStatus::DirectoryFailed;
  std::string dir = directory;
  // The trailing slash makes libcurl treat the path as a directory to list, not as a file to
  // retrieve.
  if (dir.empty() || dir.back() != '/') dir += '/';
  const FtpStatus s = Run(UrlFor(dir), command, true, &text);
  if (s == FtpStatus::Failed || s == FtpStatus::OpenFailed) {
    // 500, 502 and 504: the server does not offer the command.
    if (lastResponse_.size() >= 3 &&
        (lastResponse_.compare(0, 3, "500") == 0 || lastResponse_.compare(0, 3, "502") == 0 ||
         lastResponse_.compare(0, 3, "504") == 0))
      return FtpStatus::CommandRefused;
  }
  return s;
}

FtpStatus FtpClient::Open(const std::string& directory, const std::string& name) {
  if (HasControlCharacters(directory)) return FtpStatus::DirectoryFailed;
  if (name.empty() || HasControlCharacters(name)) return FtpStatus::OpenFailed;
  std::string dir = directory;
  if (dir.empty() || dir.back() != '/') dir += '/';
  FtpStatus s = Start(UrlFor(dir + name), nullptr, true);
  if (s != FtpStatus::Ok) return s;
  // Waiting for one byte brings a refusal out here instead of in the first Read. An empty file
  // ends without a byte and still gives Ok.
  s = Pump(1);
  if (s != FtpStatus::Ok) CloseFile();
  return s;
}

// Waits for size bytes or the end. When the transfer has failed, bytes still buffered are not
// handed out and got stays 0.
FtpStatus FtpClient::Read(uint8_t* data, size_t size, size_t& got) {
  got = 0;
  Transfer& t = *t_;
  const FtpStatus s = Pump(size);
  if (s != FtpStatus::Ok) {
    CloseFile();
    return s;
  }
  got = std::min(size, t.Buffered());
  std::copy_n(t.buffer.data() + t.readPos, got, data);
  t.readPos += got;
  // Erasing moves the unread rest to the front, so it waits for 65536 consumed bytes: with 100000
  // buffered and 70000 read, 30000 move.
  if (t.readPos >= kCompactAt) {
    t.buffer.erase(0, t.readPos);
    t.readPos = 0;
  }
  // The last bytes go out first; the Read after them finds nothing and detaches the transfer.
  if (got == 0 && t.done) CloseFile();
  return FtpStatus::Ok;
}

}  // namespace vellumark
