// The type library of the control: VellumarkLib 1.0 with the dispatch
// interface _DVellumark, the event interface _DVellumarkEvents, the class
// Vellumark and the enumerations, described from the member declarations,
// with the fixed GUIDs the registration and the module use as well.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"

namespace vellumark {

struct EventDecl {
  DISPID Id;
  const char* Name;
  std::vector<ParamDecl> Params;
  const char* Help;
};

struct TypeLibraryGuids {
  const char* Library;
  const char* Dispatch;      // _DVellumark
  const char* Events;        // _DVellumarkEvents
  const char* ControlClass;  // the creatable class Vellumark
  const char* PropertyPage;  // its property page class
};

class TypeLibrary {
 public:
  static const TypeLibrary& Vellumark();

  const char* Name() const { return "VellumarkLib"; }
  int MajorVersion() const { return 1; }
  int MinorVersion() const { return 0; }
  const char* Help() const { return "Vellumark ActiveX Control module"; }
  const char* DispatchName() const { return "_DVellumark"; }
  const char* DispatchHelp() const { return "Dispatch interface for Vellumark Control"; }
  const char* EventsName() const { return "_DVellumarkEvents"; }
  const char* EventsHelp() const { return "Event interface for Vellumark Control"; }
  const char* ClassName() const { return "Vellumark"; }
  const char* ClassHelp() const { return "Vellumark Control"; }
  const TypeLibraryGuids& Guids() const;
  // The GUID of an enumeration type (nullptr for other types).
  const char* EnumerationGuid(AutoType type) const;

  std::span<const MemberDecl> Members() const;  // every declared member of _DVellumark
  std::span<const EventDecl> Events() const;
  std::span<const EnumDecl> Enumerations() const;

  // Names resolve in any case, as GetIDsOfNames does; DISPID_UNKNOWN or
  // nullptr when there is none.
  DISPID IdOfName(std::string_view name) const;
  const MemberDecl* Member(DISPID id) const;

  // The library as IDL source.
  std::string Idl() const;
};

}  // namespace vellumark
