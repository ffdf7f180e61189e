// Stream and property-bag exchanges.
#include "platform/automation/property_exchange.h"

#include <cstring>

namespace vellumark {

// Moves typed property values in the direction chosen at construction, to or from a byte stream or
// a name-keyed bag. The stream form ignores names and relies on load calls matching the order of
// the save calls; its scalars pass through Scalar to Read or Write, sharing the position and a
// failure flag. The bag form finds values by name and converts them with ChangeType, so order does
// not matter there.
StreamPropExchange::StreamPropExchange(std::vector<uint8_t>& out) : loading_(false), out_(&out) {}
StreamPropExchange::StreamPropExchange(const std::vector<uint8_t>& in, bool loading) : loading_(loading), in_(&in) {}

bool StreamPropExchange::Read(void* dst, size_t n) {
  // pos_ never passes the size, so the subtraction cannot wrap, whereas pos_ + n could. With 10
  // bytes and pos_ at 8, a 4-byte read fails; failed_ then stays set and later reads fail too, so
  // no value is taken from a misaligned position.
  if (failed_ || in_ == nullptr || in_->size() - pos_ < n) {
    failed_ = true;
    return false;
  }
  std::memcpy(dst, in_->data() + pos_, n);
  pos_ += n;
  return true;
}

void StreamPropExchange::Write(const void* src, size_t n) {
  const auto* p = static_cast<const uint8_t*>(src);
  out_->insert(out_->end(), p, p + n);
}

// Copies the raw bytes of T, so the argument type alone fixes the stored width. Changing a
// property from Short to Long would shift every value after it.
template <class T>
void StreamPropExchange::Scalar(T& value, T defaultValue) {
  if (loading_) {
    T v;
    value = Read(&v, sizeof v) ? v : defaultValue;
  } else {
    Write(&value, sizeof value);
  }
}

void StreamPropExchange::Version(uint32_t& version, uint32_t defaultVersion) { Scalar(version, defaultVersion); }
void StreamPropExchange::Short(const char*, int16_t& value, int16_t d) { Scalar(value, d); }
void StreamPropExchange::Long(const char*, int32_t& value, int32_t d) { Scalar(value, d); }
void StreamPropExchange::Color(const char*, OLE_COLOR& value, OLE_COLOR d) { Scalar(value, d); }

void StreamPropExchange::Double(const char*, double& value, double d) { Scalar(value, d); }

// Passes through a 16-bit integer; on load any nonzero value counts as true.
void StreamPropExchange::Bool(const char*, bool& value, bool d) {
  int16_t v = value ? -1 : 0;
  Scalar(v, static_cast<int16_t>(d ? -1 : 0));
  if (loading_) value = v != 0;
}

void StreamPropExchange::String(const char*, std::string& value, const std::string& d) {
  if (!loading_) {
    const uint32_t n = static_cast<uint32_t>(value.size());
    Write(&n, sizeof n);
    Write(value.data(), n);
    return;
  }
  uint32_t n = 0;
  // The count is checked against the bytes left after it before anything is allocated, so a
  // damaged count cannot cause a huge string. Setting failed_ sends the values that follow to
  // their defaults.
  if (!Read(&n, sizeof n) || in_->size() - pos_ < n) {
    failed_ = true;
    value = d;
    return;
  }
  value.assign(reinterpret_cast<const char*>(in_->data() + pos_), n);
  pos_ += n;
}

bool BagPropExchange::Load(const char* name, VarType type, Variant& out) const {
  const auto it = bag_.find(name);
  // A value of another type is accepted if it converts: the string "12" loads as a Short, but a
  // Long of 40000 overflows a Short and the default is used.
  return it != bag_.end() && ChangeType(it->second, type, out) == S_OK;
}

// Shares the bag's name space under "_Version", so no property may use that name.
void BagPropExchange::Version(uint32_t& version, uint32_t d) {
  int32_t v = static_cast<int32_t>(version);
  Long("_Version", v, static_cast<int32_t>(d));
  version = static_cast<uint32_t>(v);
}

void BagPropExchange::Short(const char* name, int16_t& value, int16_t d) {
  Variant v;
  if (!loading_)
    bag_[name] = Variant::Short(value);
  else
    value = Load(name, VT_I2, v) ? v.AsShort() : d;
}

void BagPropExchange::Long(const char* name, int32_t& value, int32_t d) {
  Variant v;
  if (!loading_)
    bag_[name] = Variant::Long(value);
  else
    value = Load(name, VT_I4, v) ? v.AsLong() : d;
}

// The casts keep the bit pattern: 0x80000005 is stored as the Long -2147483643 and comes back
// unchanged.
void BagPropExchange::Color(const char* name, OLE_COLOR& value, OLE_COLOR d) {
  int32_t v = static_cast<int32_t>(value);
  Long(name, v, static_cast<int32_t>(d));
  value = static_cast<OLE_COLOR>(v);
}

void BagPropExchange::Bool(const char* name, bool& value, bool d) {
  Variant v;
  if (!loading_)
    bag_[name] = Variant::Bool(value);
  else
    value = Load(name, VT_BOOL, v) ? v.AsBool() : d;
}

void BagPropExchange::Double(const char* name, double& value, double d) {
  Variant v;
  if (!loading_)
    bag_[name] = Variant::Double(value);
  else
    value = Load(name, VT_R8, v) ? v.AsDouble() : d;
}

void BagPropExchange::String(const char* name, std::string& value, const std::string& d) {
  Variant v;
  if (!loading_)
    bag_[name] = Variant::String(value);
  else
    value = Load(name, VT_BSTR, v) ? v.AsString() : d;
}

}  // namespace vellumark
