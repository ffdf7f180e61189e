// The About box of the control (DISPID -552).
#include "control/dispatch_binding.h"
#include "control/vellumark_ctrl.h"

namespace vellumark {

namespace {
// Shows the About box by passing a title and its text lines to the control's window, doing nothing
// when there is no window, and binds that method for dispatch.
constexpr const char* kTypeName = "Vellumark Control";
}

void CVellumarkCtrl::AboutBox() {
  MessageWindow* window = GetWindow();
  if (!window) return;
  window->Notify(std::string("About ") + kTypeName,
                 {std::string(kTypeName) + ", Version 2.1", "An embeddable image control for Linux", "OK"});
}

void RegisterAboutBoxMembers(ControlBindings& b) { VELLUMARK_BIND_METHOD(b, AboutBox); }

}  // namespace vellumark
