// Late-bound dispatch: member declarations (DISPID, name, kind, arguments,
// result), the bindings that connect them to C++ members, and invocation with
// argument conversion and the standard errors.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"

namespace vellumark {

using DISPID = int32_t;
constexpr DISPID DISPID_UNKNOWN = -1;

// Declared automation types.
enum class AutoType {
  Void,
  Short,
  Long,
  Double,
  Bool,
  String,
  Color,
  Unknown,
  ImageAlign,
  BackStyle,
  TiffCompression,
  Appearance
};
// Type-library name of a declared type ("short", "OLE_COLOR", "ImageAlign", ...).
const char* AutoTypeName(AutoType t);
// The variant type a declared type travels as.
VarType AutoTypeVarType(AutoType t);

enum class MemberKind { Method, Property };

struct ParamDecl {
  AutoType Type;
  const char* Name;
  // For the reader: unit, range (and what happens outside it), meaning of
  // the values or default. An enumeration type names its values itself.
  const char* Doc = "";
};

struct MemberDecl {
  DISPID Id;
  const char* Name;
  MemberKind Kind;
  AutoType Result;  // a property's type
  std::vector<ParamDecl> Params;
  const char* Help = "";       // one sentence: what the member does
  const char* ResultDoc = "";  // a method's result, or a property value's unit, range and default
};

// The named values of an enumeration type: value i is Names[i].
struct EnumDecl {
  AutoType Type;
  std::vector<const char*> Names;
};

// Calls on a bound member with arguments already converted to the declared
// types. `self` is the object the table serves.
using MethodInvoker = std::function<Variant(void* self, std::span<const Variant> args)>;
using PropertyGetter = std::function<Variant(void* self)>;
using PropertySetter = std::function<void(void* self, const Variant& value)>;

struct MemberBinding {
  MethodInvoker Invoke;             // methods
  PropertyGetter Get;               // properties
  PropertySetter Set;               // properties
  std::vector<AutoType> CxxParams;  // parameter types of the C++ member, for checking
  AutoType CxxResult = AutoType::Void;
};

enum DispatchFlags : unsigned {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
};

// Thrown by a member whose failure the host must hear of as an automation
// error (DISP_E_EXCEPTION); what() says why.
class AutomationException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DispatchError {
  HRESULT Code = S_OK;
  int ArgIndex = -1;  // the offending argument (0-based), when known
};

// The dispatch interface of one class: its declarations joined with the
// bindings the implementation registered. Unbound declarations are not
// served.
class DispatchTable {
 public:
  // Joins `decls` with `bindings` (by name). Throws std::logic_error when a
  // binding names no declaration or its C++ signature does not fit.
  DispatchTable(std::span<const MemberDecl> decls, const std::map<std::string, MemberBinding>& bindings);

  // Case-insensitive name lookup; DISPID_UNKNOWN when absent.
  DISPID GetIDOfName(std::string_view name) const;
  const MemberDecl* Find(DISPID id) const;
  // Bound members in DISPID order (properties first as declared).
  std::vector<const MemberDecl*> Members() const;
  // One line: "DISPID KIND Name(Type ArgName, ...) -> Type".
  static std::string Describe(const MemberDecl& m);

  // Invokes member `id` on `self`. Methods accept DISPATCH_METHOD (and
  // DISPATCH_PROPERTYGET, as automation allows); properties accept get with no
  // argument and put with exactly one. An exception thrown by the member
  // becomes E_OUTOFMEMORY (std::bad_alloc) or DISP_E_EXCEPTION.
  HRESULT Invoke(void* self, DISPID id, unsigned flags, std::span<const Variant> args, Variant* result,
                 DispatchError* error = nullptr) const;

 private:
  HRESULT InvokeMember(void* self, DISPID id, unsigned flags, std::span<const Variant> args, Variant* result,
                       DispatchError& err) const;
  struct Entry {
    const MemberDecl* Decl;
    MemberBinding Binding;
  };
  std::map<DISPID, Entry> byId_;
  std::map<std::string, DISPID> byName_;  // lower-case names
};

}  // namespace vellumark
