// The control as a component object: IDispatch over the C interface's
// member invocation, a connection point for _DVellumarkEvents, and the
// window for hosts (IWindow).
#pragma once

#include "vellumark/vellumark_com.h"

namespace vellumark::module {

// A new control (headless window of 640 x 480 pixels, properties at their
// defaults) answering `iid` into *object; E_OUTOFMEMORY when no control can
// be made, E_NOINTERFACE for an interface it lacks.
vellumark_hresult CreateControlObject(const vellumark_guid* iid, void** object);

}  // namespace vellumark::module
