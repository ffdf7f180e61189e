// Binding control members to their automation declarations. A subsystem
// binds its members next to their implementation:
//
//   VELLUMARK_METHOD(Solarize)      // binds CVellumarkCtrl::Solarize
//   VELLUMARK_PROPERTY(Align)       // binds GetAlign / SetAlign
//
// The signature of the C++ member is checked against the declaration when
// the dispatch table is built.
#pragma once

#include <map>
#include <string>

#include "control/vellumark_ctrl.h"
#include "platform/automation/binding.h"

namespace vellumark {

std::map<std::string, MemberBinding>& ControlBindings();

struct ControlBindingRegistrar {
  ControlBindingRegistrar(const char* name, MemberBinding binding) { ControlBindings()[name] = std::move(binding); }
};

}  // namespace vellumark

#define VELLUMARK_METHOD(Name) \
  static const ::vellumark::ControlBindingRegistrar vellumark_bind_##Name{#Name, ::vellumark::BindMethod<::vellumark::CVellumarkCtrl>(&::vellumark::CVellumarkCtrl::Name)}
#define VELLUMARK_PROPERTY(Name)                                                                              \
  static const ::vellumark::ControlBindingRegistrar vellumark_bind_##Name {                                   \
    #Name, ::vellumark::BindProperty<::vellumark::CVellumarkCtrl>(&::vellumark::CVellumarkCtrl::Get##Name, &::vellumark::CVellumarkCtrl::Set##Name) \
  }
