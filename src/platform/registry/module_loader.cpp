// Module loading with dlopen, one handle per path for the whole process.
#include "platform/registry/module_loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace vellumark {

namespace {

std::mutex& ModulesMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, void*>& Modules() {
  static std::map<std::string, void*> modules;
  return modules;
}

}  // namespace

void* LoadModule(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lock(ModulesMutex());
  auto& modules = Modules();
  if (const auto m = modules.find(path); m != modules.end()) return m->second;
  // A registered module is named by its full path; a bare name would make
  // the loader search the library path for it.
  if (path.empty() || path.front() != '/') {
    error = "not a full path: " + path;
    return nullptr;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : "cannot load " + path;
    return nullptr;
  }
  modules[path] = handle;
  return handle;
}

void* ModuleSymbol(void* module, const char* symbol) { return module ? ::dlsym(module, symbol) : nullptr; }

void UnloadModulesIf(bool (*canUnload)(void* module)) {
  std::lock_guard<std::mutex> lock(ModulesMutex());
  auto& modules = Modules();
  for (auto m = modules.begin(); m != modules.end();) {
    if (canUnload(m->second)) {
      ::dlclose(m->second);
      m = modules.erase(m);
    } else {
      ++m;
    }
  }
}

}  // namespace vellumark
