// The About box (DISPID -552) and the property page of the control.
#include "control/module_dialogs.h"

#include "control/dispatch_binding.h"
#include "control/vellumark_ctrl.h"

namespace vellumark {

namespace {
constexpr const char* kTypeName = "Vellumark Control";
}

void CVellumarkCtrl::AboutBox() {
  MessageWindow* window = GetWindow();
  if (!window) return;
  window->RunMessageDialog({std::string("About ") + kTypeName,
                            {std::string(kTypeName) + ", Version 2.1", "An embeddable image control for Linux"},
                            {"OK"}});
}

void ShowPropertyPage(MessageWindow& window) {
  // The page binds no property, so OK and Apply have nothing to write back;
  // its one text is the module's own wording, typo included.
  window.RunPropertyFrame(
      {kTypeName,
       {{"General", std::string("All Properties of ") + kTypeName + " show on the Appliction Properties Window!",
         [] {}}}});
}

void RegisterAboutBoxMembers(ControlBindings& b) { VELLUMARK_BIND_METHOD(b, AboutBox); }

}  // namespace vellumark
