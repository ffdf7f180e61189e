// Writing a whole file so that a failed write never costs the file that was
// there before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/imaging/imaging_types.h"

namespace vellumark {

// Writes `size` bytes as the file `path`. The bytes go to a new file beside
// the target, which then replaces it in one step: on failure the previous
// file (if any) is left as it was and nothing new remains. An existing
// file keeps its permission bits; a link is followed to the file it names.
// Where no new file can be made in that folder, the target is written in
// place (and removed again when the write fails).
Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace vellumark
