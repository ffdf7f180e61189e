// The dialogs the control's module carries: the About box (the AboutBox
// member) and the property page.
#pragma once

namespace vellumark {

class MessageWindow;

// The property page ("General"): shown where the window can show it; a
// headless window hands its caption and text to the host's notify handler.
void ShowPropertyPage(MessageWindow& window);

}  // namespace vellumark
