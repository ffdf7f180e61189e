// The declared automation members of the control.
#pragma once

#include <span>

#include "platform/automation/dispatch.h"

namespace vellumark {

// Every property and method of the control's dispatch interface, stock
// members included, in dispatch-identifier order.
std::span<const MemberDecl> ControlMemberDeclarations();

}  // namespace vellumark
