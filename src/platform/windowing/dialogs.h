// What the modal dialogs of a control's module show: a message dialog (the
// About box) and a property frame of pages (the property page). The window
// backends show them; the headless window hands their texts to the host.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vellumark {

// A modal dialog of text lines beside the module's icon, with push buttons.
struct MessageDialog {
  std::string Title;
  std::vector<std::string> Texts;    // lines, top to bottom
  std::vector<std::string> Buttons;  // the first is the default button
};

// One page of a property frame: its tab caption and centred text. Apply
// runs the page's data exchange when the user presses OK or Apply.
struct PropertyPage {
  std::string Caption;
  std::string Text;
  std::function<void()> Apply;
};

// The frame around the pages of one object, with OK, Cancel and Apply.
struct PropertyFrame {
  std::string ObjectName;  // the frame's caption is "NAME Properties"
  std::vector<PropertyPage> Pages;
};

}  // namespace vellumark
