// Names for temporary files that say which process made them, so that the
// files of a process killed mid-write can be found and removed later.
#pragma once

#include <string>

namespace vellumark {

// `prefix` + "~" + this process's id + "." + six random characters +
// `suffix`, e.g. ".photo.png.~4711.k3Xq9a".
std::string StaleFileName(const std::string& prefix, const std::string& suffix);

// Removes from `folder` the regular files of the pattern above, owned by
// this user, whose process no longer runs. Files of running processes and
// of other users are left alone.
void RemoveStaleFiles(const std::string& folder, const std::string& prefix, const std::string& suffix);

}  // namespace vellumark
