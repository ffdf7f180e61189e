// The tag catalogue: the EXIF and TIFF tag names a host may ask for, each
// with the property-item identifier it stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumark {

struct CTagEntry {
  std::string Name;     // compared exactly, case-sensitive
  uint32_t PropertyId;  // TIFF/EXIF/GPS tag number or a private identifier 0x5001..0x5113
};

// Built once with the 213 catalogue rows and never changed afterwards.
class CTagCatalogue {
 public:
  CTagCatalogue() { BuildTagCatalogue(); }

  // Identifier of the entry named exactly `name`, or nothing.
  std::optional<uint32_t> Find(const std::string& name) const;
  const std::vector<CTagEntry>& Entries() const { return entries_; }

 private:
  void BuildTagCatalogue();
  void AddTagEntry(const char* name, uint32_t id) { entries_.push_back(CTagEntry{name, id}); }

  std::vector<CTagEntry> entries_;
};

}  // namespace vellumark
