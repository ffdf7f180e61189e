// The property page object: one page, "General", that binds no property and
// shows one line.
#include "module/property_page_object.h"

#include <atomic>
#include <new>

#include "module/module_state.h"

namespace vellumark::module {

namespace {

// Serves a property page that lives by its own reference count, which starts at one for its
// creator. Construction adds a module reference and destruction drops it, so the module counts as
// in use while a page exists. The creation function asks the new page for the requested interface
// and then gives up the creator's reference.
class PropertyPageObject final : public vellumark_IPropertyPage {
 public:
  PropertyPageObject() { AddModuleReference(); }
  ~PropertyPageObject() { ReleaseModuleReference(); }
  PropertyPageObject(const PropertyPageObject&) = delete;
  PropertyPageObject& operator=(const PropertyPageObject&) = delete;

  vellumark_hresult QueryInterface(const vellumark_guid* iid, void** object) override {
    return AnswerInterface<vellumark_IPropertyPage>(this, iid, {com::IID_IPropertyPage}, object);
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    // The new count is kept in a local because references_ is gone once the object has been
    // deleted.
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  vellumark_hresult GetPageInfo(vellumark_page_info* info) override {
    if (info == nullptr) return VELLUMARK_E_POINTER;
    // The module's own wording, typo included; 250 x 62 dialog units.
    *info = {"General", "All Properties of Vellumark Control show on the Appliction Properties Window!", 250, 62};
    return VELLUMARK_S_OK;
  }

 private:
  std::atomic<uint32_t> references_{1};
};

}  // namespace

vellumark_hresult CreatePropertyPageObject(const vellumark_guid* iid, void** object) {
  if (object == nullptr) return VELLUMARK_E_POINTER;
  *object = nullptr;
  auto* created = new (std::nothrow) PropertyPageObject();
  if (created == nullptr) return VELLUMARK_E_OUTOFMEMORY;
  const vellumark_hresult hr = created->QueryInterface(iid, object);
  // On success the count has gone 1, 2, 1 and the caller holds the remaining reference. If the
  // interface was refused it goes 1, 0, and the page deletes itself here with *object still null.
  created->Release();
  return hr;
}

}  // namespace vellumark::module
