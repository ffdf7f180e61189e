// The viewer program: a control with the GTK window backend, statements from
// the command entry and standard input through the script runner, and the
// mouse position over the image in the status line.
#include "viewer.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "control/vellumark_ctrl.h"
#include "viewer_shell.h"
#include "platform/windowing/gtk_window.h"
#include "script_runner.h"

namespace vellumark::viewer {

namespace {

// A string literal of the script syntax ("" stands for a quote).
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The mouse over the client area and, when it is over the image, the image
// pixel under it.
std::string StatusText(CVellumarkCtrl& ctrl) {
  std::ostringstream s;
  s << "Mouse " << ctrl.GetMouseXpos() << ", " << ctrl.GetMouseYpos();
  const int32_t w = ctrl.GetWidth(), h = ctrl.GetHeight();
  const int32_t shownW = ctrl.GetCurrentImageWidth(), shownH = ctrl.GetCurrentImageHeight();
  if (w > 0 && h > 0 && shownW > 0 && shownH > 0) {
    const bool stretched = ctrl.View().StretchToWindow();
    const double x = stretched ? ctrl.GetMouseXpos() : ctrl.GetCurrentImageXpos();
    const double y = stretched ? ctrl.GetMouseYpos() : ctrl.GetCurrentImageYpos();
    if (x >= 0 && y >= 0 && x < shownW && y < shownH)
      s << "   Image pixel " << int(std::floor(x * w / shownW)) << ", " << int(std::floor(y * h / shownH));
    s << "   " << w << " x " << h << " shown at " << shownW << " x " << shownH;
  }
  return s.str();
}

// Forwards the control's events to the runner (for `.events on`) and keeps
// the status line current.
class Events final : public EventSink {
 public:
  Events(cli::ScriptRunner& runner, std::ostringstream& out, CVellumarkCtrl& ctrl)
      : runner_(runner), out_(out), ctrl_(ctrl) {}
  void SetShell(ViewerShell* shell) { shell_ = shell; }
  void OnEvent(DISPID id, const char* name, std::span<const Variant> args) override {
    runner_.OnEvent(id, name, args);
    const std::string printed = out_.str();
    if (!printed.empty()) {
      std::cout << printed << std::flush;
      out_.str("");
    }
    if (shell_ && id == DISPID_MOUSEMOVE) shell_->SetStatus(StatusText(ctrl_));
  }

 private:
  cli::ScriptRunner& runner_;
  std::ostringstream& out_;
  CVellumarkCtrl& ctrl_;
  ViewerShell* shell_ = nullptr;
};

}  // namespace

int RunViewer(int width, int height, const std::string& file) {
  if (!GtkBackendAvailable()) {
    std::cerr << "vellumark: cannot open a display for the viewer\n";
    return 2;
  }
  CVellumarkCtrl ctrl;
  ctrl.OnResetState();
  ctrl.SetModifiedFlag(false);
  if (!ctrl.CreateControlWindow(width, height, GtkWindowBackend) || !IsGtkWindow(*ctrl.GetWindow())) {
    std::cerr << "vellumark: cannot create the viewer window\n";
    return 2;
  }
  std::ostringstream out, err;
  cli::ScriptRunner runner(ctrl, out, err);
  Events events(runner, out, ctrl);
  ctrl.SetEventSink(&events);

  int line = 0;
  std::unique_ptr<ViewerShell> shell;
  auto run = [&](const std::string& text) -> std::string {
    const std::string statement = Trimmed(text);
    if (statement == ".quit") {
      shell->Quit();
      return "";
    }
    // The window system decides the size of a window on the screen: ask it.
    int w, h;
    char extra;
    if (std::sscanf(statement.c_str(), ".size %d %d %c", &w, &h, &extra) == 2 && w > 0 && h > 0) {
      ResizeGtkWindow(*ctrl.GetWindow(), w, h);
      return "";
    }
    runner.RunLine(text, ++line);
    const std::string printed = out.str(), errors = err.str();
    out.str("");
    err.str("");
    std::cout << printed << std::flush;
    std::cerr << errors << std::flush;
    shell->SetStatus(StatusText(ctrl));
    return Trimmed(printed + errors);
  };
  shell = ViewerShell::Attach(*ctrl.GetWindow(), run);
  if (!shell) return 2;
  events.SetShell(shell.get());
  SetGtkWindowTitle(*ctrl.GetWindow(), file.empty() ? "Vellumark" : "Vellumark - " + file);
  if (!file.empty()) {
    const std::string failure = run("LoadImage " + Quoted(file));
    shell->SetAnswer(ctrl.GetWidth() > 0 ? file + ": " + std::to_string(ctrl.GetWidth()) + " x " +
                                               std::to_string(ctrl.GetHeight())
                                         : "Cannot show " + file + (failure.empty() ? "" : ": " + failure));
  }
  shell->SetStatus(StatusText(ctrl));
  shell->WatchLines(0);
  shell->Run();

  ctrl.SetEventSink(nullptr);
  shell.reset();
  ctrl.DestroyControlWindow();
  return 0;
}

}  // namespace vellumark::viewer
