// Writing a whole file so that a failed write never costs the file that was
// there before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/imaging/imaging_types.h"

namespace vellumark {

// Writes `size` bytes as the file `path`. The bytes go to a new file beside
// the target (unnamed until it is complete where the file system allows,
// otherwise named ".NAME.~PID.XXXXXX", and such names left by a killed
// process are removed by the next save of NAME), which then replaces the
// target in one step. On failure the previous file (if any) is left as it
// was and nothing new remains; where no new file can be made in that
// folder the save fails (AccessDenied when not permitted). An existing file
// keeps its permission bits and, where the process may, its owner. A link
// is followed to the file it names, except a link in a sticky
// world-writable folder owned neither by the user nor by the folder's owner
// (refused with AccessDenied, as the kernel's protected-symlinks rule does).
Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace vellumark
