// Local file names taken from the end of a URL or a remote path.
#pragma once

#include <optional>
#include <string>

namespace vellumark {

// Whether `name` may be joined to a local folder: it holds no backslash, no
// colon and no "/", and is not a ".." component, so the joined path stays
// in that folder.
bool IsSafeLocalName(const std::string& name);

// The text after the last "/" of `path` when there is a "/" and that text is
// a safe local name (it may be empty); nothing otherwise.
std::optional<std::string> SafeNameAfterLastSlash(const std::string& path);

}  // namespace vellumark
