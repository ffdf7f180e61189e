// The installed font families as hosts receive them.
#pragma once

#include <string>
#include <vector>

namespace vellumark {

// Entry `index` of `families`, cut to the 31 UTF-16 units a host's family
// name holds (at a character boundary); "" outside the list.
std::string HostFontFamily(const std::vector<std::string>& families, int index);

}  // namespace vellumark
