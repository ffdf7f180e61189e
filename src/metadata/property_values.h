// Reading the values of property items and turning them into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/imaging/imaging_types.h"

namespace vellumark {

// Number of values the item holds by its type: length / 2 for SHORT,
// / 4 for LONG and SLONG, / 8 for RATIONAL and SRATIONAL, bytes otherwise.
// Type codes above 10 count as UNDEFINED.
size_t PropertyValueCount(const PropertyItem& item);

// Little-endian reads of value `index` of that width; the caller checks the
// index against the value count.
uint16_t PropertyShort(const PropertyItem& item, size_t index);
uint32_t PropertyLong(const PropertyItem& item, size_t index);

// The raw display text of a value by its type code: ASCII up to its first
// NUL, numbers in decimal, rationals as "n/d", short byte strings as
// characters or hex pairs. "" for values with no text form.
std::string FormatPropertyValue(const PropertyItem& item);

// Host text as a C string: everything up to its first NUL.
inline std::string TextUpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// An ASCII item: the text (up to its first NUL) followed by one NUL.
PropertyItem AsciiPropertyItem(uint32_t id, const std::string& text);
// The text of an ASCII item up to its first NUL; "" for any other type.
std::string AsciiPropertyText(const PropertyItem& item);

}  // namespace vellumark
