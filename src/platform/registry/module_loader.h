// In-process modules: shared libraries loaded by path, kept loaded while the
// process may still use them, and their entry points looked up by name.
#pragma once

#include <string>

namespace vellumark {

// The loaded module at `path` (loaded on first use, then the same handle),
// or null with the loader's reason in `error`.
void* LoadModule(const std::string& path, std::string& error);
// The address of `symbol` in a loaded module, or null.
void* ModuleSymbol(void* module, const char* symbol);
// Unloads every loaded module for which `canUnload` (called with the module)
// answers true.
void UnloadModulesIf(bool (*canUnload)(void* module));

}  // namespace vellumark
