// The viewer's top-level window around a control's GTK window: a one-line
// command entry, the answer of the last command and a status line below
// the control, and the main loop. No GTK type shows here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/windowing/message_window.h"

namespace vellumark {

class ViewerShell {
 public:
  // Runs one command line; answers the text to show for it.
  using CommandHandler = std::function<std::string(const std::string& line)>;

  // Null when `window` is not a window of the GTK backend. The shell must
  // not outlive the window.
  static std::unique_ptr<ViewerShell> Attach(MessageWindow& window, CommandHandler onCommand);
  ~ViewerShell();
  ViewerShell(const ViewerShell&) = delete;
  ViewerShell& operator=(const ViewerShell&) = delete;

  void SetAnswer(const std::string& text);
  void SetStatus(const std::string& text);
  // Lines read from `fd` (standard input, say) run as if typed; the watch
  // ends at the end of the input.
  void WatchLines(int fd);
  // Runs the main loop until Quit or the window is closed.
  void Run();
  void Quit();

 private:
  struct Impl;
  explicit ViewerShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark
