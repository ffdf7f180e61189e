// Local file-name rules of the remote sources.
#include "remote/local_names.h"

namespace vellumark {

// Vets the last part of a path as a local file name, refusing an unfit one outright instead of
// repairing it.
bool IsSafeLocalName(const std::string& name) {
  return name.find_first_of("\\:/") == std::string::npos && name != "..";
}

std::optional<std::string> SafeNameAfterLastSlash(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string name = path.substr(slash + 1);
  if (!IsSafeLocalName(name)) return std::nullopt;
  return name;
}

}  // namespace vellumark
