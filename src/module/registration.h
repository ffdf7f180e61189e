// Self-registration: what the module writes into the registry store for its
// type library, its two classes and the control's component categories, and
// how it removes it again.
#pragma once

#include "vellumark/vellumark_com.h"

namespace vellumark::module {

// S_OK, SELFREG_E_TYPELIB (type library), SELFREG_E_CLASS (classes), or the
// store's failure for the categories (the classes then stay registered).
vellumark_hresult RegisterServer();
// Removes the type library and the classes (with their category entries);
// the categories themselves stay.
vellumark_hresult UnregisterServer();

}  // namespace vellumark::module
