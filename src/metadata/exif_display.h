// Display texts of the EXIF and TIFF tags whose values are codes.
#pragma once

#include <optional>
#include <string>

namespace vellumark {

// For one of the 31 tag names with a display table: the description of the
// raw value text (formatted by FormatPropertyValue), "" when the raw text is
// empty or has no entry. Nothing for every other name, whose raw text is
// shown as it is.
std::optional<std::string> ExifDisplayText(const std::string& name, const std::string& raw);

}  // namespace vellumark
