// Property values as numbers and as the display text of their type.
#include "metadata/property_values.h"

#include <algorithm>
#include <cstdio>

namespace vellumark {

namespace {

// Decodes the little-endian bytes of a property item by its type code. The type is normalised
// first, so codes above SRATIONAL are handled as UNDEFINED; the count then follows from the byte
// length, and the formatter chooses a text form from both. The numeric readers check no index
// themselves and rely on that count. The ASCII builder and reader are a pair that adds and strips
// the closing NUL.
uint16_t EffectiveType(const PropertyItem& item) {
  return item.Type > PropertyTagTypeSRational ? uint16_t{PropertyTagTypeUndefined} : item.Type;
}

std::string Printf(const char* format, auto... values) {
  // Large enough for the longest text made here, two signed numbers around a slash:
  // "-2147483648/-2147483648" takes 23 characters and a NUL.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Every value by `one`, joined by commas.
template <class Format>
std::string JoinValues(size_t count, Format one) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += one(i);
  }
  return text;
}

// Two to four bytes read as characters when all are printable, otherwise as
// space-padded hex pairs (version numbers such as "0220" or " 2 2 0 0").
std::string ByteString(const std::vector<uint8_t>& bytes) {
  const bool printable = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0x20; });
  if (printable) return std::string(bytes.begin(), bytes.end());
  std::string text;
  for (uint8_t b : bytes) text += Printf("%2x", unsigned{b});
  return text;
}

}  // namespace

size_t PropertyValueCount(const PropertyItem& item) {
  switch (EffectiveType(item)) {
    case PropertyTagTypeShort:
      // The division drops a trailing partial value: 5 bytes hold 2 SHORTs, and 1 byte holds none.
      return item.Value.size() / 2;
    case PropertyTagTypeLong:
    case PropertyTagTypeSLONG:
      return item.Value.size() / 4;
    case PropertyTagTypeRational:
    case PropertyTagTypeSRational:
      return item.Value.size() / 8;
    default:
      return item.Value.size();
  }
}

uint16_t PropertyShort(const PropertyItem& item, size_t index) {
  const uint8_t* p = item.Value.data() + index * 2;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t PropertyLong(const PropertyItem& item, size_t index) {
  const uint8_t* p = item.Value.data() + index * 4;
  // Each byte is widened to unsigned before its shift, so the top byte never passes through the
  // sign bit of an int. Bytes 2C 01 00 00 give 300.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

std::string FormatPropertyValue(const PropertyItem& item) {
  const size_t count = PropertyValueCount(item);
  auto u32 = [&](size_t i) { return PropertyLong(item, i); };
  auto s32 = [&](size_t i) { return static_cast<int32_t>(PropertyLong(item, i)); };
  switch (EffectiveType(item)) {
    case PropertyTagTypeASCII:
      return AsciiPropertyText(item);
    case PropertyTagTypeByte:
    case PropertyTagTypeUndefined:
      if (count == 1) return Printf("%u", unsigned{item.Value[0]});
      return count >= 2 && count <= 4 ? ByteString(item.Value) : "";
    case PropertyTagTypeShort:
      return JoinValues(count, [&](size_t i) { return Printf("%u", unsigned{PropertyShort(item, i)}); });
    case PropertyTagTypeLong:
      return JoinValues(count, [&](size_t i) { return Printf("%u", u32(i)); });
    case PropertyTagTypeRational:
      // The count is tested first because u32(1) reads bytes 4 to 7, which a shorter value does
      // not have.
      if (count != 1 || u32(1) == 0) return "";
      return Printf("%u/%u", u32(0), u32(1));
    case PropertyTagTypeSLONG:
      return count == 1 ? Printf("%d", s32(0)) : "";
    case PropertyTagTypeSRational:
      if (count != 1 || s32(1) == 0) return "";
      return Printf("%d/%d", s32(0), s32(1));
    default:
      return count == 1 ? Printf("%u", unsigned{item.Value[0]}) : "";
  }
}

PropertyItem AsciiPropertyItem(uint32_t id, const std::string& text) {
  PropertyItem item;
  item.Id = id;
  item.Type = PropertyTagTypeASCII;
  const std::string value = TextUpToNul(text);
  item.Value.assign(value.begin(), value.end());
  // Stored as part of the value: "ab" takes 3 bytes, and an empty text is a single NUL.
  item.Value.push_back(0);
  return item;
}

std::string AsciiPropertyText(const PropertyItem& item) {
  if (item.Type != PropertyTagTypeASCII) return "";
  const auto nul = std::find(item.Value.begin(), item.Value.end(), uint8_t{0});
  return std::string(item.Value.begin(), nul);
}

}  // namespace vellumark
