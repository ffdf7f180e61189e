// The installed font families offered to hosts for TextFont.
#include "text/font_list.h"

#include "control/dispatch_binding.h"

namespace vellumark {

namespace {

// Hosts receive family names of at most 31 UTF-16 units (32 with the
// terminator); longer names are cut at a character boundary.
std::string HostFamilyName(const std::string& name) {
  constexpr int kMaxUnits = 31;
  int units = 0;
  size_t end = 0;
  while (end < name.size()) {
    const unsigned char lead = static_cast<unsigned char>(name[end]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const int needed = length == 4 ? 2 : 1;
    if (units + needed > kMaxUnits) break;
    units += needed;
    end = std::min(name.size(), end + length);
  }
  return name.substr(0, end);
}

}  // namespace

std::string HostFontFamily(const std::vector<std::string>& families, int index) {
  if (index < 0 || static_cast<size_t>(index) >= families.size()) return "";
  return HostFamilyName(families[static_cast<size_t>(index)]);
}

int32_t CVellumarkCtrl::GetTextFontCount() { return static_cast<int32_t>(InstalledFontFamilies().size()); }

std::string CVellumarkCtrl::GetTextFont(int16_t Index) { return HostFontFamily(fontFamilies_, Index); }

void RegisterFontListMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, GetTextFontCount);
  VELLUMARK_BIND_METHOD(b, GetTextFont);
}

}  // namespace vellumark
