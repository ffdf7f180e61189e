// Building property items by hand for metadata tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/imaging/imaging_types.h"

namespace vellumark {

inline PropertyItem BytesItem(uint32_t id, uint16_t type, std::initializer_list<uint8_t> bytes) {
  PropertyItem item;
  item.Id = id;
  item.Type = type;
  item.Value = bytes;
  return item;
}

inline PropertyItem ShortItem(uint32_t id, std::initializer_list<uint16_t> values) {
  PropertyItem item{id, PropertyTagTypeShort, {}};
  for (uint16_t v : values) item.Value.insert(item.Value.end(), {uint8_t(v), uint8_t(v >> 8)});
  return item;
}

// LONG, SLONG, RATIONAL and SRATIONAL items: 32-bit words in order.
inline PropertyItem WordsItem(uint32_t id, uint16_t type, std::initializer_list<int64_t> words) {
  PropertyItem item{id, type, {}};
  for (int64_t w : words) {
    const uint32_t u = static_cast<uint32_t>(w);
    item.Value.insert(item.Value.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
  }
  return item;
}

inline PropertyItem TextItem(uint32_t id, const std::string& text, uint16_t type = PropertyTagTypeASCII) {
  PropertyItem item{id, type, std::vector<uint8_t>(text.begin(), text.end())};
  item.Value.push_back(0);
  return item;
}

// The text of an ASCII item up to its first NUL.
inline std::string AsciiText(const PropertyItem& item) {
  std::string text(item.Value.begin(), item.Value.end());
  return text.substr(0, text.find('\0'));
}

}  // namespace vellumark
