// The control's property page as a component object (IPropertyPage).
#pragma once

#include "vellumark/vellumark_com.h"

namespace vellumark::module {

vellumark_hresult CreatePropertyPageObject(const vellumark_guid* iid, void** object);

}  // namespace vellumark::module
