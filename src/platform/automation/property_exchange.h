// Property exchange: saving and loading a control's persisted properties as
// a version followed by named values with defaults, to an ordered binary
// stream or a named property bag.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/automation/binding.h"
#include "platform/automation/variant.h"

namespace vellumark {

class PropExchange {
 public:
  virtual ~PropExchange() = default;
  virtual bool IsLoading() const = 0;
  // On load every call stores the stored value, or the default when the
  // value is missing or malformed; on save it writes the value.
  virtual void Version(uint32_t& version, uint32_t defaultVersion) = 0;
  virtual void Short(const char* name, int16_t& value, int16_t defaultValue) = 0;
  virtual void Long(const char* name, int32_t& value, int32_t defaultValue) = 0;
  virtual void Bool(const char* name, bool& value, bool defaultValue) = 0;
  virtual void Double(const char* name, double& value, double defaultValue) = 0;
  virtual void String(const char* name, std::string& value, const std::string& defaultValue) = 0;
  virtual void Color(const char* name, OLE_COLOR& value, OLE_COLOR defaultValue) = 0;
};

// Values in exchange order, little-endian, without names: version u32,
// short 2 bytes, long and colour 4, bool 2 (-1 or 0), double 8, string as a
// u32 byte count and the bytes. A short or damaged stream makes the
// remaining values take their defaults.
class StreamPropExchange final : public PropExchange {
 public:
  // Saving: appends to `out`.
  explicit StreamPropExchange(std::vector<uint8_t>& out);
  // Loading from `in`.
  explicit StreamPropExchange(const std::vector<uint8_t>& in, bool loading);

  bool IsLoading() const override { return loading_; }
  void Version(uint32_t& version, uint32_t defaultVersion) override;
  void Short(const char* name, int16_t& value, int16_t defaultValue) override;
  void Long(const char* name, int32_t& value, int32_t defaultValue) override;
  void Bool(const char* name, bool& value, bool defaultValue) override;
  void Double(const char* name, double& value, double defaultValue) override;
  void String(const char* name, std::string& value, const std::string& defaultValue) override;
  void Color(const char* name, OLE_COLOR& value, OLE_COLOR defaultValue) override;

 private:
  bool Read(void* dst, size_t n);
  void Write(const void* src, size_t n);
  template <class T>
  void Scalar(T& value, T defaultValue);

  bool loading_;
  std::vector<uint8_t>* out_ = nullptr;
  const std::vector<uint8_t>* in_ = nullptr;
  size_t pos_ = 0;
  bool failed_ = false;
};

// A property bag: values by name, as variants.
using PropertyBag = std::map<std::string, Variant>;

class BagPropExchange final : public PropExchange {
 public:
  BagPropExchange(PropertyBag& bag, bool loading) : bag_(bag), loading_(loading) {}
  bool IsLoading() const override { return loading_; }
  void Version(uint32_t& version, uint32_t defaultVersion) override;
  void Short(const char* name, int16_t& value, int16_t defaultValue) override;
  void Long(const char* name, int32_t& value, int32_t defaultValue) override;
  void Bool(const char* name, bool& value, bool defaultValue) override;
  void Double(const char* name, double& value, double defaultValue) override;
  void String(const char* name, std::string& value, const std::string& defaultValue) override;
  void Color(const char* name, OLE_COLOR& value, OLE_COLOR defaultValue) override;

 private:
  // Loads `name` converted to `type`; false when missing or unconvertible.
  bool Load(const char* name, VarType type, Variant& out) const;
  PropertyBag& bag_;
  bool loading_;
};

}  // namespace vellumark
