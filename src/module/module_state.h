// What the module keeps for its whole lifetime: the count of living objects
// and server locks that DllCanUnloadNow answers from, and its own file.
#pragma once

#include <string>

#include "vellumark/vellumark_com.h"

namespace vellumark::module {

// Counts one living object (or one outside reference to a class factory,
// or one LockServer lock) for as long as it is held.
void AddModuleReference();
void ReleaseModuleReference();
bool ModuleInUse();

// The full path of the module file that holds this code.
std::string ModulePath();

// COM's rule for interface identifiers in QueryInterface.
inline bool SameGuid(const vellumark_guid* a, const vellumark_guid& b) { return a != nullptr && *a == b; }

}  // namespace vellumark::module
