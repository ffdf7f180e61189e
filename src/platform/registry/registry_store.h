// The registry store: a per-user text file of keys and named values where
// modules register their classes and hosts look them up (class, ProgID, type
// library, component categories), read and replaced as a whole.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumark {

// A value is a string or a 32-bit number (written dword:XXXXXXXX).
using RegistryValue = std::variant<std::string, uint32_t>;

// The keys and values of a store. Keys are paths of names joined by '\'
// ("CLSID\{...}\InprocServer32"); key and value names compare without regard
// to case, as the system registry does, and keep the spelling they were
// first written with. The unnamed (default) value of a key has the name "".
// A key exists when it was created or has a sub-key.
class RegistryData {
 public:
  // True for a key path of non-empty names without line breaks.
  static bool ValidKey(std::string_view key);

  void CreateKey(std::string_view key);
  void SetValue(std::string_view key, std::string_view name, RegistryValue value);
  std::optional<RegistryValue> Value(std::string_view key, std::string_view name) const;
  bool HasKey(std::string_view key) const;
  // The names of the direct sub-keys of `key` ("" lists the top level).
  std::vector<std::string> SubKeys(std::string_view key) const;
  // Removes one value; false when there was none.
  bool DeleteValue(std::string_view key, std::string_view name);
  // Removes `key` with every key below it; false when there was none.
  bool DeleteTree(std::string_view key);
  bool Empty() const { return keys_.empty(); }

  // The text form (see RegistryStore); Parse answers false with the line
  // and the reason in `error` for a text that is not one.
  std::string Serialize() const;
  bool Parse(std::string_view text, std::string& error);

  bool operator==(const RegistryData&) const = default;

 private:
  struct Entry {
    std::string Name;  // as first written
    RegistryValue Data;
    bool operator==(const Entry&) const = default;
  };
  struct Key {
    std::string Path;                     // as first written
    std::map<std::string, Entry> Values;  // by lower-case name
    bool operator==(const Key&) const = default;
  };
  std::map<std::string, Key> keys_;  // by lower-case path
};

// Where the store lives and the one way to change it: read, change, write
// back in one step under a lock, so that two processes registering at once
// lose nothing and a reader never sees half a file.
//
// The file: a first line "Vellumark Registry 1", then blocks of a key line
// "[PATH]" followed by its values, one a line: "NAME"=VALUE, or @=VALUE for
// the default value, where VALUE is "TEXT" (with \\, \" and \n escaped) or
// dword:XXXXXXXX (eight hex digits). Blank lines and lines starting with ';'
// are ignored.
class RegistryStore {
 public:
  // The file in use: the one SetLocation named, else $VELLUMARK_REGISTRY,
  // else $XDG_CONFIG_HOME/vellumark/registry, else
  // $HOME/.config/vellumark/registry.
  static std::string Location();
  // Names the file this process uses from now on; "" goes back to the
  // environment's choice.
  static void SetLocation(std::string path);

  enum class Result { Ok, ReadFailed, WriteFailed };
  // Reads the store; a missing file is an empty store.
  static Result Read(RegistryData& data, std::string* error = nullptr);
  // Reads the store, lets `change` edit it and writes it back (nothing is
  // written when `change` answers false or the data did not change). The
  // folder is made (mode 0700) when missing. A store that cannot be read is
  // never replaced.
  static Result Update(const std::function<bool(RegistryData&)>& change, std::string* error = nullptr);
};

}  // namespace vellumark
