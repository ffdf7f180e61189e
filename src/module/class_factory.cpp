// Class factories: static objects whose outside references and server locks
// keep the module loaded.
#include "module/class_factory.h"

#include <atomic>

#include "module/control_object.h"
#include "module/module_state.h"
#include "module/property_page_object.h"

namespace vellumark::module {

namespace {

using CreateFunction = vellumark_hresult (*)(const vellumark_guid* iid, void** object);

// Hands out objects through a stored creation function, one instance per class served. The
// references and locks counted here do not control the factory's own lifetime; each is paired with
// a module reference, so the module stays loaded while a client holds either. Locks have their own
// counter so that an unlock can be matched against a lock taken earlier.
class ClassFactory final : public vellumark_IClassFactory {
 public:
  constexpr explicit ClassFactory(CreateFunction create) : create_(create) {}

  vellumark_hresult QueryInterface(const vellumark_guid* iid, void** object) override {
    return AnswerInterface<vellumark_IClassFactory>(this, iid, {com::IID_IClassFactory}, object);
  }
  // The factory itself is never deleted; each outside reference holds the module.
  uint32_t AddRef() override {
    AddModuleReference();
    return ++references_;
  }
  uint32_t Release() override {
    // Kept in a local so that no member is read after the module reference has been given back.
    const uint32_t left = --references_;
    ReleaseModuleReference();
    return left;
  }
  vellumark_hresult CreateInstance(vellumark_IUnknown* outer, const vellumark_guid* iid, void** object) override {
    if (object == nullptr) return VELLUMARK_E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return VELLUMARK_CLASS_E_NOAGGREGATION;
    return create_(iid, object);
  }
  vellumark_hresult LockServer(int32_t lock) override {
    if (lock) {
      ++locks_;
      AddModuleReference();
      return VELLUMARK_S_OK;
    }
    // An unlock without its lock would let the module go while in use.
    for (uint32_t held = locks_.load(); held != 0;)
      if (locks_.compare_exchange_weak(held, held - 1)) {
        // Reached once per lock taken: a failed exchange reloads held, and an unlock that then
        // finds 0 leaves the loop and fails.
        ReleaseModuleReference();
        return VELLUMARK_S_OK;
      }
    return VELLUMARK_E_FAIL;
  }

 private:
  CreateFunction create_;
  std::atomic<uint32_t> references_{0};
  std::atomic<uint32_t> locks_{0};
};

// The constexpr constructor lets both factories be set up without depending on the order of
// dynamic initialisation.
ClassFactory controlFactory(CreateControlObject);
ClassFactory propertyPageFactory(CreatePropertyPageObject);

}  // namespace

vellumark_hresult GetClassFactory(const vellumark_guid* clsid, const vellumark_guid* iid, void** object) {
  if (object == nullptr) return VELLUMARK_E_POINTER;
  *object = nullptr;
  ClassFactory* factory = SameGuid(clsid, com::CLSID_Vellumark)           ? &controlFactory
                          : SameGuid(clsid, com::CLSID_VellumarkPropPage) ? &propertyPageFactory
                                                                          : nullptr;
  if (factory == nullptr) return VELLUMARK_CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(iid, object);
}

}  // namespace vellumark::module
