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

  // A key pressed over the window while the command entry does not have the
  // focus: its name as the toolkit spells it in lower case ("plus", "f11",
  // "page_down", "o") and whether Ctrl was held; answers whether it was used.
  using KeyHandler = std::function<bool(const std::string& key, bool control)>;
  void SetKeyHandler(KeyHandler handler);
  // Called (from the main loop, after the control has taken its new size)
  // when the control's area changed size.
  void SetResizeHandler(std::function<void()> handler);
  // Called with the local path of each file dropped on the window.
  void SetDropHandler(std::function<void(const std::string& path)> handler);

  void SetAnswer(const std::string& text);
  void SetStatus(const std::string& text);
  void SetTitle(const std::string& text);
  void ToggleFullscreen();
  void LeaveFullscreen();
  // A modal file dialog to open or to save; "" when cancelled.
  std::string ChooseFile(bool save, const std::string& current);
  // The busy cursor over the window while a command runs; queued commands
  // wait until it ends, also when it turns the main loop (a modal dialog).
  void SetBusy(bool busy);
  // A progress bar below the status line, for a command still running; the
  // window draws meanwhile, while input and further commands wait for
  // HideProgress.
  void ShowProgress(double fraction);
  void HideProgress();
  // Calls `tick` once, from the main loop, after `milliseconds`; a call
  // still waiting is dropped. StopTimer drops it too.
  void StartTimer(int milliseconds, std::function<void()> tick);
  void StopTimer();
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
