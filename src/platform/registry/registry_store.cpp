// The registry store's data, its text form and the locked read-change-write
// of its file.
#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files/file_output.h"

namespace vellumark {

namespace {

// Keeps registry keys and their values in maps sorted by lower-case name, converts them to and
// from a line-based text, and reads or replaces the file holding that text. Parse rebuilds the
// maps through the same CreateKey and SetValue that callers use, and Serialize walks them in
// order. Update prepares and locks the folder, reads the file, lets a callback edit the data and
// writes only if something changed, while Read takes no lock. The chosen file location is shared
// by the whole process and guarded by a mutex.
constexpr std::string_view kHeader = "Vellumark Registry 1";

// Folds ASCII letters only, so the result has as many bytes as the input. SubKeys depends on that
// when it uses positions from a lower-case path in the original spelling.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A line break must be escaped because Parse splits the text at line breaks before it looks at
// quotes.
std::string Quote(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"')
      q += '\\', q += c;
    else if (c == '\n')
      q += "\\n";
    else
      q += c;
  }
  return q + '"';
}

// Reads a quoted text at the start of `s`; `used` is its length.
bool Unquote(std::string_view s, std::string& out, size_t& used) {
  if (s.empty() || s[0] != '"') return false;
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      // Counts both quotes, so `s[used]` is what follows the text: for "ab"= it is 4, the position
      // of the equals sign.
      used = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return false;
    if (s[i] == 'n')
      out += '\n';
    else if (s[i] == '\\' || s[i] == '"')
      out += s[i];
    else
      return false;
  }
  return false;
}

bool ParseValue(std::string_view s, RegistryValue& value) {
  if (s.rfind("dword:", 0) == 0) {
    s.remove_prefix(6);
    // Exactly eight digits fill the 32 bits, so the shifts below cannot push a digit out. For
    // 0000001f the last two steps give 1, then 1 * 16 + 15 = 31.
    if (s.size() != 8) return false;
    uint32_t n = 0;
    for (char c : s) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      n = n << 4 | static_cast<uint32_t>(d);
    }
    value = n;
    return true;
  }
  std::string text;
  size_t used = 0;
  // Anything left after the closing quote makes the value invalid.
  if (!Unquote(s, text, used) || used != s.size()) return false;
  value = std::move(text);
  return true;
}

std::mutex& LocationMutex() {
  static std::mutex m;
  return m;
}
std::string& ChosenLocation() {
  static std::string path;
  return path;
}

// Gives "/a" for "/a/b", "/" for "/b" and "." for a bare "b".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Works upwards until it meets something that exists, then creates the missing folders on the way
// back. The comparison with the parent ends the recursion at "/" and ".", which are their own
// parents.
bool MakeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = Folder(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  // EEXIST is accepted because another process may have made the folder since the stat above.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// An exclusive lock on the store's folder for one read-change-write; other
// processes that update the store wait for it.
class FolderLock {
 public:
  // The folder is locked because it exists even before the store file does. O_CLOEXEC keeps a
  // program started meanwhile from inheriting the descriptor and holding the lock on.
  explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The whole file; a missing file reads as empty. False when it exists but
// cannot be read.
bool ReadFileText(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end and on an error, so only ferror tells a whole file from a
  // truncated read.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = path + ": read error";
  return ok;
}

RegistryStore::Result ReadLocked(const std::string& path, RegistryData& data, std::string& error) {
  std::string text;
  if (!ReadFileText(path, text, error)) return RegistryStore::Result::ReadFailed;
  data = RegistryData();
  // An empty or missing file must skip Parse, which would refuse it for lacking the header.
  if (text.empty()) return RegistryStore::Result::Ok;
  if (!data.Parse(text, error)) {
    error = path + ": " + error;
    return RegistryStore::Result::ReadFailed;
  }
  return RegistryStore::Result::Ok;
}

}  // namespace

bool RegistryData::ValidKey(std::string_view key) {
  if (key.empty() || key.front() == '\\' || key.back() == '\\' || key.find("\\\\") != std::string_view::npos)
    return false;
  for (char c : key)
    if (c == '\n' || c == '\r' || c == '\0') return false;
  return key.back() != ']' && key.front() != ' ';
}

// Does not check the path: Parse calls ValidKey first, and other callers need to as well, or the
// serialized text may not parse again. Creating "A\B" adds no entry for "A".
void RegistryData::CreateKey(std::string_view key) {
  Key& k = keys_[Lower(key)];
  if (k.Path.empty()) k.Path = std::string(key);
}

void RegistryData::SetValue(std::string_view key, std::string_view name, RegistryValue value) {
  // Sets the key's spelling first; the lookup below would otherwise create a key with an empty
  // Path.
  CreateKey(key);
  Entry& e = keys_[Lower(key)].Values[Lower(name)];
  if (e.Name.empty()) e.Name = std::string(name);
  e.Data = std::move(value);
}

std::optional<RegistryValue> RegistryData::Value(std::string_view key, std::string_view name) const {
  const auto k = keys_.find(Lower(key));
  if (k == keys_.end()) return std::nullopt;
  const auto v = k->second.Values.find(Lower(name));
  if (v == k->second.Values.end()) return std::nullopt;
  return v->second.Data;
}

bool RegistryData::HasKey(std::string_view key) const {
  const std::string lower = Lower(key);
  if (keys_.count(lower) != 0) return true;
  // The trailing backslash makes "a\" match "a\b" but not "ab". Keys sharing a prefix are adjacent
  // in the map, so testing the first one at or after it is enough.
  const std::string below = lower + "\\";
  const auto k = keys_.lower_bound(below);
  return k != keys_.end() && k->first.rfind(below, 0) == 0;
}

std::vector<std::string> RegistryData::SubKeys(std::string_view key) const {
  const std::string prefix = key.empty() ? "" : Lower(key) + "\\";
  std::vector<std::string> names;
  std::string lastLower;
  for (auto k = keys_.lower_bound(prefix); k != keys_.end() && k->first.rfind(prefix, 0) == 0; ++k) {
    // For key "a" the prefix has 2 characters, so "a\b\c" gives end 3 and the name "b". With no
    // further backslash, end is npos and the length, still huge after the subtraction, takes the
    // rest.
    const size_t end = k->first.find('\\', prefix.size());
    const std::string lower = k->first.substr(prefix.size(), end - prefix.size());
    if (lower == lastLower) continue;
    lastLower = lower;
    names.push_back(k->second.Path.substr(prefix.size(), lower.size()));
  }
  return names;
}

bool RegistryData::DeleteValue(std::string_view key, std::string_view name) {
  const auto k = keys_.find(Lower(key));
  return k != keys_.end() && k->second.Values.erase(Lower(name)) > 0;
}

bool RegistryData::DeleteTree(std::string_view key) {
  const std::string lower = Lower(key);
  const std::string below = lower + "\\";
  // Erased on its own because a sibling such as "a b" sorts between "a" and "a\" and must stay.
  bool any = keys_.erase(lower) > 0;
  for (auto k = keys_.lower_bound(below); k != keys_.end() && k->first.rfind(below, 0) == 0;) {
    k = keys_.erase(k);
    any = true;
  }
  return any;
}

std::string RegistryData::Serialize() const {
  std::string s = std::string(kHeader) + "\n";
  for (const auto& [lower, key] : keys_) {
    s += "\n[" + key.Path + "]\n";
    for (const auto& [n, e] : key.Values) {
      s += e.Name.empty() ? std::string("@") : Quote(e.Name);
      s += '=';
      if (const auto* text = std::get_if<std::string>(&e.Data)) {
        s += Quote(*text);
      } else {
        // Holds "dword:", eight digits and the terminating null, 15 characters in all.
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", static_cast<unsigned>(std::get<uint32_t>(e.Data)));
        s += hex;
      }
      s += '\n';
    }
  }
  return s;
}

bool RegistryData::Parse(std::string_view text, std::string& error) {
  keys_.clear();
  std::string key;
  size_t lineNumber = 0;
  bool headerSeen = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line break; then the whole rest is consumed, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Clears the keys on any error, so a failed parse leaves no partly filled store behind.
    auto fail = [&](const char* why) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      keys_.clear();
      return false;
    };
    if (!headerSeen) {
      if (line != kHeader) return fail("not a Vellumark registry file");
      headerSeen = true;
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.size() < 3 || line.back() != ']') return fail("a key line is \"[PATH]\"");
      key = std::string(line.substr(1, line.size() - 2));
      if (!ValidKey(key)) return fail("invalid key path");
      CreateKey(key);
      continue;
    }
    // An empty `key` can only mean that no key line came yet, since ValidKey refuses empty paths.
    if (key.empty()) return fail("a value before the first key");
    std::string name;
    size_t used = 0;
    // `name` stays empty here, which is how the default value is stored; a quoted empty name is
    // refused, leaving @ as its one spelling.
    if (line.front() == '@') {
      used = 1;
    } else if (!Unquote(line, name, used) || name.empty()) {
      return fail("a value line is \"NAME\"=VALUE or @=VALUE");
    }
    if (used >= line.size() || line[used] != '=') return fail("'=' expected after the value name");
    RegistryValue value;
    if (!ParseValue(line.substr(used + 1), value)) return fail("a value is \"TEXT\" or dword:XXXXXXXX");
    // A name repeated under one key takes the later value, and a repeated key line adds to the
    // same key.
    SetValue(key, name, std::move(value));
  }
  if (!headerSeen) {
    error = "empty file";
    return false;
  }
  return true;
}

std::string RegistryStore::Location() {
  {
    std::lock_guard<std::mutex> lock(LocationMutex());
    if (!ChosenLocation().empty()) return ChosenLocation();
  }
  if (const char* p = std::getenv("VELLUMARK_REGISTRY"); p != nullptr && *p) return p;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
    return std::string(x) + "/vellumark/registry";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home ? home : ".") + "/.config/vellumark/registry";
}

void RegistryStore::SetLocation(std::string path) {
  std::lock_guard<std::mutex> lock(LocationMutex());
  ChosenLocation() = std::move(path);
}

RegistryStore::Result RegistryStore::Read(RegistryData& data, std::string* error) {
  std::string why;
  const Result r = ReadLocked(Location(), data, why);
  if (error != nullptr) *error = why;
  return r;
}

RegistryStore::Result RegistryStore::Update(const std::function<bool(RegistryData&)>& change, std::string* error) {
  std::string why;
  auto answer = [&](Result r) {
    if (error != nullptr) *error = why;
    return r;
  };
  // Fetched once, so a SetLocation during the update cannot make it read one file and write
  // another.
  const std::string path = Location();
  const std::string folder = Folder(path);
  if (!MakeFolders(folder)) {
    why = folder + ": cannot create the folder";
    return answer(Result::WriteFailed);
  }
  // Lives until the function returns, so the read, the change and the write all fall within it.
  const FolderLock lock(folder);
  if (!lock.Held()) {
    why = folder + ": cannot lock the folder";
    return answer(Result::WriteFailed);
  }
  RegistryData data;
  if (const Result r = ReadLocked(path, data, why); r != Result::Ok) return answer(r);
  const RegistryData before = data;
  // Both cases answer Ok, so the result does not tell a caller whether the file was written. The
  // comparison covers spelling as well as values.
  if (!change(data) || data == before) return answer(Result::Ok);
  const std::string text = data.Serialize();
  if (WriteWholeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) != Ok) {
    why = path + ": cannot write the file";
    return answer(Result::WriteFailed);
  }
  return answer(Result::Ok);
}

}  // namespace vellumark
