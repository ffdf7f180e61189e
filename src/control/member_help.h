// Plain-text documentation of the declared members, as `vellumark members
// --long` and `vellumark help` print it.
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"

namespace vellumark {

// The declared member named `name` (case-insensitive), bound or not;
// nullptr when there is none.
const MemberDecl* FindDeclaredMember(std::string_view name);

// The member's signature line (DispatchTable::Describe), then its help text,
// arguments, result or value and the names of the enumerations it uses, each
// on a line of its own indented by two spaces. Ends with a newline.
std::string MemberHelpText(const MemberDecl& m);

}  // namespace vellumark
