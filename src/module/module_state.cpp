// The module's reference count and its location.
#include "module/module_state.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>

namespace vellumark::module {

namespace {
// Keeps one count for the module, changed atomically so that threads need no lock of their own,
// and finds the module's file by asking the loader which file holds an address inside this code.
std::atomic<long> references{0};
}

void AddModuleReference() { references.fetch_add(1); }
void ReleaseModuleReference() { references.fetch_sub(1); }
bool ModuleInUse() { return references.load() != 0; }

std::string ModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  return ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
}

}  // namespace vellumark::module
