// `vellumark view`: one control in a window on the screen, with a command
// entry for script statements and a status line.
#pragma once

#include <string>

namespace vellumark::viewer {

// Opens the viewer with the control's window at `width` x `height`, loads
// `file` when it is not empty, and runs until the window is closed (or
// `.quit` is entered). Lines on standard input run like typed statements
// and every answer is also written to standard output. Answers the exit
// status: 0, or 2 when no display can be opened.
int RunViewer(int width, int height, const std::string& file);

}  // namespace vellumark::viewer
