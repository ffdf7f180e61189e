// Automation values: the variant type, its conversions with the usual
// automation rules, and the error codes of the dispatch interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumark {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
// Short text for an HRESULT of the dispatch interface ("Type mismatch").
const char* DescribeHResult(HRESULT hr);

enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_ARRAY = 0x2000,
  VT_BYTEARRAY = VT_ARRAY | VT_UI1,
};

// An object of the host passed by reference (IUnknown arguments, such as a
// database field). Concrete kinds are discovered with dynamic_cast.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
};

class Variant {
 public:
  Variant() = default;
  static Variant Short(int16_t v) { return Variant(VT_I2, Value(v)); }
  static Variant Long(int32_t v) { return Variant(VT_I4, Value(v)); }
  static Variant Double(double v) { return Variant(VT_R8, Value(v)); }
  static Variant Bool(bool v) { return Variant(VT_BOOL, Value(v)); }
  static Variant String(std::string v) { return Variant(VT_BSTR, Value(std::move(v))); }
  static Variant Object(std::shared_ptr<AutomationObject> v) { return Variant(VT_UNKNOWN, Value(std::move(v))); }
  static Variant Bytes(std::vector<uint8_t> v) { return Variant(VT_BYTEARRAY, Value(std::move(v))); }

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VT_EMPTY; }
  // Accessors for the stored alternative; the type must match.
  int16_t AsShort() const { return std::get<int16_t>(value_); }
  int32_t AsLong() const { return std::get<int32_t>(value_); }
  double AsDouble() const { return std::get<double>(value_); }
  bool AsBool() const { return std::get<bool>(value_); }
  const std::string& AsString() const { return std::get<std::string>(value_); }
  const std::shared_ptr<AutomationObject>& AsObject() const {
    return std::get<std::shared_ptr<AutomationObject>>(value_);
  }
  const std::vector<uint8_t>& AsBytes() const { return std::get<std::vector<uint8_t>>(value_); }

  // Display form: True/False, decimal integers, shortest round-trip doubles,
  // strings as they are.
  std::string ToDisplayString() const;

 private:
  using Value = std::variant<std::monostate, int16_t, int32_t, double, bool, std::string,
                             std::shared_ptr<AutomationObject>, std::vector<uint8_t>>;
  Variant(VarType t, Value v) : type_(t), value_(std::move(v)) {}
  VarType type_ = VT_EMPTY;
  Value value_;
};

// Converts `in` to `to` with the automation rules: strings to numbers by
// parsing, doubles to integers rounding half to even, booleans as -1 and 0,
// range overflow (DISP_E_OVERFLOW) and unconvertible values
// (DISP_E_TYPEMISMATCH) refused.
HRESULT ChangeType(const Variant& in, VarType to, Variant& out);

// Parses a decimal number ("1.5", "-2e3", "+7") the same way in every
// locale; false for anything else, including overflow.
bool ParseDecimalDouble(std::string_view text, double& out);

// Shortest text that reads back as the same double.
std::string FormatDouble(double v);

}  // namespace vellumark
