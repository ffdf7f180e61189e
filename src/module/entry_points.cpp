// The module's exported entry points.
#include "module/class_factory.h"
#include "module/module_state.h"
#include "module/registration.h"

// Exports the C functions through which a host creates objects, asks about unloading and has the
// module registered or removed. The work is done in the vellumark::module namespace. The two
// registration functions turn exceptions into a result code, since an exception leaving a noexcept
// function ends the process.
#define VELLUMARK_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

VELLUMARK_MODULE_EXPORT vellumark_hresult DllRegisterServer() noexcept {
  try {
    return vellumark::module::RegisterServer();
  } catch (...) {
    return VELLUMARK_SELFREG_E_CLASS;
  }
}

VELLUMARK_MODULE_EXPORT vellumark_hresult DllUnregisterServer() noexcept {
  try {
    return vellumark::module::UnregisterServer();
  } catch (...) {
    return VELLUMARK_SELFREG_E_CLASS;
  }
}

VELLUMARK_MODULE_EXPORT vellumark_hresult DllGetClassObject(const vellumark_guid* clsid, const vellumark_guid* iid,
                                                            void** object) noexcept {
  return vellumark::module::GetClassFactory(clsid, iid, object);
}

// S_FALSE asks the host to keep the module loaded, for example while one object or one server lock
// is still counted.
VELLUMARK_MODULE_EXPORT vellumark_hresult DllCanUnloadNow() noexcept {
  return vellumark::module::ModuleInUse() ? VELLUMARK_S_FALSE : VELLUMARK_S_OK;
}
