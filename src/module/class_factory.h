// The module's two class factories, one for the control and one for its
// property page; they live as long as the module.
#pragma once

#include "vellumark/vellumark_com.h"

namespace vellumark::module {

// The factory of `clsid` answering `iid` (IClassFactory or IUnknown);
// CLASS_E_CLASSNOTAVAILABLE for a class the module does not serve.
vellumark_hresult GetClassFactory(const vellumark_guid* clsid, const vellumark_guid* iid, void** object);

}  // namespace vellumark::module
