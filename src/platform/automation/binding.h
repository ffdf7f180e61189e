// Builds dispatch bindings from C++ member functions: the parameter and
// result types are read off the member's signature.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/automation/dispatch.h"

namespace vellumark {

// An OLE colour: 0x00BBGGRR, or 0x80000000 | system colour index.
using OLE_COLOR = uint32_t;

// Left undefined on purpose: a member whose signature uses a type without a specialization fails
// to compile when it is bound, instead of failing at run time.
template <class T>
struct CxxAutoType;
template <>
struct CxxAutoType<void> {
  static constexpr AutoType value = AutoType::Void;
};
template <>
struct CxxAutoType<int16_t> {
  static constexpr AutoType value = AutoType::Short;
};
template <>
struct CxxAutoType<int32_t> {
  static constexpr AutoType value = AutoType::Long;
};
template <>
struct CxxAutoType<double> {
  static constexpr AutoType value = AutoType::Double;
};
template <>
struct CxxAutoType<bool> {
  static constexpr AutoType value = AutoType::Bool;
};
template <>
struct CxxAutoType<std::string> {
  static constexpr AutoType value = AutoType::String;
};
// OLE_COLOR is an alias of uint32_t, so any uint32_t in a bound signature counts as a colour. A
// plain number has to be int32_t or int16_t.
template <>
struct CxxAutoType<OLE_COLOR> {
  static constexpr AutoType value = AutoType::Color;
};
template <>
struct CxxAutoType<std::shared_ptr<AutomationObject>> {
  static constexpr AutoType value = AutoType::Unknown;
};

namespace binding_detail {
// Reads a variant that the dispatcher already converted to the C++ type.
template <class T>
T FromVariant(const Variant& v) {
  // Colours travel as signed longs with the same bits: 0x80000005 arrives as -2147483643 and the
  // cast restores it. The last branch is for object pointers, where an empty variant becomes a
  // null pointer, so members taking an object must expect null.
  if constexpr (std::is_same_v<T, int16_t>)
    return v.AsShort();
  else if constexpr (std::is_same_v<T, int32_t>)
    return v.AsLong();
  else if constexpr (std::is_same_v<T, OLE_COLOR>)
    return static_cast<uint32_t>(v.AsLong());
  else if constexpr (std::is_same_v<T, double>)
    return v.AsDouble();
  else if constexpr (std::is_same_v<T, bool>)
    return v.AsBool();
  else if constexpr (std::is_same_v<T, std::string>)
    return v.AsString();
  else
    return v.IsEmpty() ? nullptr : v.AsObject();
}

template <class T>
Variant ToVariant(T value) {
  if constexpr (std::is_same_v<T, int16_t>)
    return Variant::Short(value);
  else if constexpr (std::is_same_v<T, int32_t>)
    return Variant::Long(value);
  else if constexpr (std::is_same_v<T, OLE_COLOR>)
    return Variant::Long(static_cast<int32_t>(value));
  else if constexpr (std::is_same_v<T, double>)
    return Variant::Double(value);
  else if constexpr (std::is_same_v<T, bool>)
    return Variant::Bool(value);
  else if constexpr (std::is_same_v<T, std::string>)
    return Variant::String(std::move(value));
  else
    return Variant::Object(std::move(value));
}

// The index sequence pairs args[0] with the first parameter, args[1] with the second and so on.
// Nothing here checks the length of args; the dispatcher compares it with the declaration first,
// whose parameter count the table matched against the C++ signature.
template <class C, class R, class... A, size_t... I>
Variant Call(C* self, R (C::*fn)(A...), std::span<const Variant> args, std::index_sequence<I...>) {
  // A void call yields no value to hand to ToVariant, so it needs its own branch, which answers
  // with an empty variant.
  if constexpr (std::is_void_v<R>) {
    (self->*fn)(FromVariant<std::decay_t<A>>(args[I])...);
    return Variant();
  } else {
    return ToVariant<std::decay_t<R>>((self->*fn)(FromVariant<std::decay_t<A>>(args[I])...));
  }
}
}  // namespace binding_detail

// `Self` is the class the dispatch table serves; `fn` may be a member of a
// base class of it.
template <class Self, class C, class R, class... A>
MemberBinding BindMethod(R (C::*fn)(A...)) {
  MemberBinding b;
  // Decay strips const and references, so a parameter of type const std::string& is recorded as
  // String.
  b.CxxParams = {CxxAutoType<std::decay_t<A>>::value...};
  b.CxxResult = CxxAutoType<std::decay_t<R>>::value;
  b.Invoke = [fn](void* self, std::span<const Variant> args) {
    // The cast must go through Self before the conversion to C: when C is a base class, its part
    // may lie at another address than the whole object. The void pointer must therefore have been
    // made from a Self pointer.
    C* target = static_cast<Self*>(self);
    return binding_detail::Call(target, fn, args, std::index_sequence_for<A...>{});
  };
  return b;
}

template <class Self, class C, class T, class U>
MemberBinding BindProperty(T (C::*get)() const, void (C::*set)(U)) {
  // One type is recorded for both directions, and put values are converted to it, so the setter
  // has to take what the getter returns, apart from const and references.
  static_assert(std::is_same_v<std::decay_t<T>, std::decay_t<U>>, "getter and setter types differ");
  using V = std::decay_t<T>;
  MemberBinding b;
  b.CxxResult = CxxAutoType<V>::value;
  b.Get = [get](void* self) {
    const C* target = static_cast<const Self*>(self);
    return binding_detail::ToVariant<V>((target->*get)());
  };
  b.Set = [set](void* self, const Variant& v) {
    C* target = static_cast<Self*>(self);
    (target->*set)(binding_detail::FromVariant<V>(v));
  };
  return b;
}

// A property hosts may read but not write.
template <class Self, class C, class T>
MemberBinding BindReadOnlyProperty(T (C::*get)() const) {
  using V = std::decay_t<T>;
  // Set stays empty, which the dispatcher takes as read-only and answers with
  // DISP_E_MEMBERNOTFOUND on a put.
  MemberBinding b;
  b.CxxResult = CxxAutoType<V>::value;
  b.Get = [get](void* self) {
    const C* target = static_cast<const Self*>(self);
    return binding_detail::ToVariant<V>((target->*get)());
  };
  return b;
}

}  // namespace vellumark
