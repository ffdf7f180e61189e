// What the module keeps for its whole lifetime: the count of living objects
// and server locks that DllCanUnloadNow answers from, and its own file.
#pragma once

#include <initializer_list>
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

// QueryInterface of an object with one interface: `self`, with a reference
// added, for IUnknown and each of `iids`; E_NOINTERFACE for anything else.
template <class Interface>
vellumark_hresult AnswerInterface(Interface* self, const vellumark_guid* iid,
                                  std::initializer_list<vellumark_guid> iids, void** object) {
  if (object == nullptr) return VELLUMARK_E_POINTER;
  *object = nullptr;
  bool known = SameGuid(iid, com::IID_IUnknown);
  for (const vellumark_guid& g : iids) known = known || SameGuid(iid, g);
  if (!known) return VELLUMARK_E_NOINTERFACE;
  self->AddRef();
  *object = self;
  return VELLUMARK_S_OK;
}

}  // namespace vellumark::module
