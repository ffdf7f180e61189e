// Binding control members to their automation declarations. Each subsystem
// lists the members it implements in one registration function, beside the
// implementations:
//
//   void RegisterBlurMembers(ControlBindings& b) {
//     VELLUMARK_BIND_METHOD(b, BlurBox);    // binds CVellumarkCtrl::BlurBox
//     VELLUMARK_BIND_PROPERTY(b, Align);    // binds GetAlign / SetAlign
//     VELLUMARK_BIND_READONLY_PROPERTY(b, LastError);  // binds GetLastError
//   }
//
// control/member_registration.cpp calls every registration function. The C++
// signature of each member is checked against its declaration when the
// dispatch table is built, and a test checks that every declared member is
// bound.
#pragma once

#include <map>
#include <string>

#include "control/member_registration.h"
#include "control/vellumark_ctrl.h"
#include "platform/automation/binding.h"

namespace vellumark {

class ControlBindings {
 public:
  // Throws std::logic_error when `name` is bound twice.
  void Add(const char* name, MemberBinding binding);
  const std::map<std::string, MemberBinding>& All() const { return bindings_; }

 private:
  std::map<std::string, MemberBinding> bindings_;
};

}  // namespace vellumark

#define VELLUMARK_BIND_METHOD(bindings, Name) \
  (bindings).Add(#Name, ::vellumark::BindMethod<::vellumark::CVellumarkCtrl>(&::vellumark::CVellumarkCtrl::Name))
#define VELLUMARK_BIND_PROPERTY(bindings, Name)                                 \
  (bindings).Add(#Name, ::vellumark::BindProperty<::vellumark::CVellumarkCtrl>( \
                            &::vellumark::CVellumarkCtrl::Get##Name, &::vellumark::CVellumarkCtrl::Set##Name))
#define VELLUMARK_BIND_READONLY_PROPERTY(bindings, Name) \
  (bindings).Add(                                        \
      #Name, ::vellumark::BindReadOnlyProperty<::vellumark::CVellumarkCtrl>(&::vellumark::CVellumarkCtrl::Get##Name))
