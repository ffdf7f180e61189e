// DispatchTable: joining declarations with bindings, lookup and invocation.
#include "platform/automation/dispatch.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>

namespace vellumark {

// Joins member declarations with their C++ bindings once, at construction, and then serves lookups
// and calls from the two maps built there. A call enters through Invoke, which turns exceptions
// into error codes, and goes on to InvokeMember, which finds the entry, checks flags and argument
// count, converts the arguments to the C++ types, runs the binding and converts the result to the
// declared type. Lookups and calls do not change the table. It keeps pointers to the declarations,
// so these must outlive it.
const char* AutoTypeName(AutoType t) {
  switch (t) {
    case AutoType::Void:
      return "void";
    case AutoType::Short:
      return "short";
    case AutoType::Long:
      return "long";
    case AutoType::Double:
      return "double";
    case AutoType::Bool:
      return "bool";
    case AutoType::String:
      return "string";
    case AutoType::Color:
      return "OLE_COLOR";
    case AutoType::Unknown:
      return "IUnknown";
    case AutoType::ImageAlign:
      return "ImageAlign";
    case AutoType::BackStyle:
      return "BackStyle";
    case AutoType::TiffCompression:
      return "TiffCompression";
    case AutoType::Appearance:
      return "Appearance";
  }
  return "?";
}

VarType AutoTypeVarType(AutoType t) {
  switch (t) {
    case AutoType::Void:
      return VT_EMPTY;
    case AutoType::Short:
      return VT_I2;
    // Colours and enumerations share the 32-bit integer form of a long; their declared type
    // matters for checking and description, not for the value passed.
    case AutoType::Long:
    case AutoType::Color:
    case AutoType::ImageAlign:
    case AutoType::BackStyle:
    case AutoType::TiffCompression:
    case AutoType::Appearance:
      return VT_I4;
    case AutoType::Double:
      return VT_R8;
    case AutoType::Bool:
      return VT_BOOL;
    case AutoType::String:
      return VT_BSTR;
    case AutoType::Unknown:
      return VT_UNKNOWN;
  }
  return VT_EMPTY;
}

namespace {
std::string Lower(std::string_view s) {
  std::string r(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can be.
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

// Whether a C++ member of type `cxx` can serve a declared type.
bool Fits(AutoType declared, AutoType cxx) {
  // Apart from the enumerations below, the types must be identical: a declared Color is not served
  // by an int32_t member, nor a Long by an int16_t one.
  if (declared == cxx) return true;
  switch (declared) {
    case AutoType::ImageAlign:
    case AutoType::BackStyle:
      return cxx == AutoType::Short || cxx == AutoType::Long;
    case AutoType::TiffCompression:
    case AutoType::Appearance:
      return cxx == AutoType::Long || cxx == AutoType::Short;
    default:
      return false;
  }
}
}  // namespace

DispatchTable::DispatchTable(std::span<const MemberDecl> decls, const std::map<std::string, MemberBinding>& bindings) {
  std::map<std::string, const MemberDecl*> declByName;
  for (const MemberDecl& d : decls) declByName[d.Name] = &d;
  for (const auto& [name, binding] : bindings) {
    const auto it = declByName.find(name);
    if (it == declByName.end()) throw std::logic_error("binding of undeclared member " + name);
    const MemberDecl& d = *it->second;
    if (d.Kind == MemberKind::Method) {
      if (!binding.Invoke) throw std::logic_error(name + " is a method but was bound as a property");
      bool ok = binding.CxxParams.size() == d.Params.size() && Fits(d.Result, binding.CxxResult);
      // Testing ok first keeps the loop from running when the parameter counts differ, where
      // CxxParams could be too short for the index.
      for (size_t i = 0; ok && i < d.Params.size(); ++i) ok = Fits(d.Params[i].Type, binding.CxxParams[i]);
      if (!ok) throw std::logic_error("C++ signature of " + name + " does not match its declaration");
    } else {
      if (!binding.Get) throw std::logic_error(name + " is a property but was bound as a method");
      if (!Fits(d.Result, binding.CxxResult))
        throw std::logic_error("C++ type of property " + name + " does not match");
    }
    // Identifiers must be unique among the bound declarations. A second one with the same
    // identifier would replace this entry, and both names would then lead to the later member.
    byId_[d.Id] = Entry{&d, binding};
    byName_[Lower(d.Name)] = d.Id;
  }
}

DISPID DispatchTable::GetIDOfName(std::string_view name) const {
  const auto it = byName_.find(Lower(name));
  return it == byName_.end() ? DISPID_UNKNOWN : it->second;
}

const MemberDecl* DispatchTable::Find(DISPID id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.Decl;
}

std::vector<const MemberDecl*> DispatchTable::Members() const {
  std::vector<const MemberDecl*> r;
  // The map yields ascending identifiers, and the stable partition keeps that order within both
  // groups: -552, -501, 1, 2 becomes 1, 2, -552, -501.
  for (const auto& [id, e] : byId_) r.push_back(e.Decl);
  // Positive identifiers first in ascending order, then the stock (negative) ones.
  std::stable_partition(r.begin(), r.end(), [](const MemberDecl* m) { return m->Id >= 0; });
  return r;
}

// A method 7 named Zoom with one double parameter named factor and no result reads "7 method
// Zoom(double factor) -> void". Properties keep the parentheses too.
std::string DispatchTable::Describe(const MemberDecl& m) {
  std::string s = std::to_string(m.Id) + (m.Kind == MemberKind::Method ? " method " : " property ") + m.Name + "(";
  for (size_t i = 0; i < m.Params.size(); ++i) {
    if (i) s += ", ";
    s += std::string(AutoTypeName(m.Params[i].Type)) + " " + m.Params[i].Name;
  }
  return s + ") -> " + AutoTypeName(m.Result);
}

HRESULT DispatchTable::Invoke(void* self, DISPID id, unsigned flags, std::span<const Variant> args, Variant* result,
                              DispatchError* error) const {
  // No C++ exception crosses the automation boundary: a host cannot catch
  // it, and letting it out would terminate the host's process.
  DispatchError local;
  // The caller may pass no error record; the local one lets the code below write to err without
  // testing for null.
  DispatchError& err = error ? *error : local;
  try {
    return InvokeMember(self, id, flags, args, result, err);
  } catch (const std::bad_alloc&) {
    return err.Code = E_OUTOFMEMORY;
  } catch (...) {
    // Also reached by an AutomationException from a getter or setter, which InvokeMember does not
    // catch; the code is the same as for a method.
    return err.Code = DISP_E_EXCEPTION;
  }
}

HRESULT DispatchTable::InvokeMember(void* self, DISPID id, unsigned flags, std::span<const Variant> args,
                                    Variant* result, DispatchError& err) const {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return err.Code = DISP_E_MEMBERNOTFOUND;
  const MemberDecl& d = *it->second.Decl;
  const MemberBinding& b = it->second.Binding;

  if (d.Kind == MemberKind::Property) {
    // Put is tested first, so a call that carries both put and get flags is treated as a put.
    if (flags & DISPATCH_PROPERTYPUT) {
      if (!b.Set) return err.Code = DISP_E_MEMBERNOTFOUND;  // read-only
      if (args.size() != 1) return err.Code = DISP_E_BADPARAMCOUNT;
      Variant v;
      // Convert to what the C++ member holds, so that out-of-range values
      // are refused rather than truncated.
      const HRESULT hr = ChangeType(args[0], AutoTypeVarType(b.CxxResult), v);
      if (hr != S_OK) {
        // Index 0 is the value being put, the sole argument of such a call.
        err.ArgIndex = 0;
        return err.Code = hr;
      }
      b.Set(self, v);
      return S_OK;
    }
    // A read is also accepted with the method flag alone, because a late-bound caller may not know
    // whether a name is a property or a method.
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return err.Code = DISP_E_MEMBERNOTFOUND;
    if (!args.empty()) return err.Code = DISP_E_BADPARAMCOUNT;
    Variant v = b.Get(self);
    if (result) ChangeType(v, AutoTypeVarType(d.Result), *result);
    return S_OK;
  }

  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return err.Code = DISP_E_MEMBERNOTFOUND;
  if (args.size() != d.Params.size()) return err.Code = DISP_E_BADPARAMCOUNT;
  // Arguments are converted into a copy before the member runs. If the second of two is refused,
  // ArgIndex becomes 1 and the member is not called at all.
  std::vector<Variant> converted(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const AutoType t = d.Params[i].Type;
    HRESULT hr;
    // Objects bypass ChangeType: an object or an empty variant is passed on as it is, and the
    // binding turns the empty one into a null pointer.
    if (t == AutoType::Unknown) {
      hr = args[i].Type() == VT_UNKNOWN || args[i].Type() == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
      converted[i] = args[i];
    } else {
      // The target is the C++ parameter type, not the declared one. An ImageAlign argument served
      // by an int16_t parameter is converted to VT_I2, which is what FromVariant then reads with
      // AsShort.
      hr = ChangeType(args[i], AutoTypeVarType(b.CxxParams[i]), converted[i]);
    }
    if (hr != S_OK) {
      err.ArgIndex = static_cast<int>(i);
      return err.Code = hr;
    }
  }
  Variant v;
  try {
    v = b.Invoke(self, converted);
  } catch (const AutomationException&) {
    return err.Code = DISP_E_EXCEPTION;
  }
  // The result goes the other way, to the declared type: an int16_t returned for an ImageAlign
  // result leaves as VT_I4. For a void method *result is left untouched.
  if (result && d.Result != AutoType::Void) ChangeType(v, AutoTypeVarType(d.Result), *result);
  return S_OK;
}

}  // namespace vellumark
