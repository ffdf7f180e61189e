// Reading single fields of a TIFF file's first directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellumark {

enum class TiffField { BitsPerSample, Compression };

// The 16-bit value of `field` in the first directory of the TIFF file at
// `path`; nothing when the file cannot be opened as TIFF or does not carry
// the field. The TIFF library reports problems through its own handlers.
std::optional<uint16_t> ReadTiffField(const std::string& path, TiffField field);

}  // namespace vellumark
