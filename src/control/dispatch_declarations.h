// The declared automation members of the control and the enumerations their
// types name.
#pragma once

#include <span>

#include "platform/automation/dispatch.h"

namespace vellumark {

// Every property and method of the control's dispatch interface, stock
// members included, in dispatch-identifier order.
std::span<const MemberDecl> ControlMemberDeclarations();

// The enumeration types of the interface with their value names.
std::span<const EnumDecl> ControlEnumerations();
// The enumeration of `type`, or nullptr for a type that is none.
const EnumDecl* FindEnumeration(AutoType type);

}  // namespace vellumark
