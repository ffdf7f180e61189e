// Runs a control script against one control in a headless window.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "control/vellumark_ctrl.h"
#include "script_parser.h"

namespace vellumark::cli {

class ScriptRunner final : public EventSink {
 public:
  ScriptRunner(int width, int height, std::ostream& out, std::ostream& err);
  // Runs statements against a control that lives elsewhere (the viewer's);
  // the caller routes the control's events to OnEvent if it wants them.
  ScriptRunner(CVellumarkCtrl& control, std::ostream& out, std::ostream& err);
  ~ScriptRunner() override;

  // Runs every line of `script`; answers the exit status (0 or 1).
  int Run(std::istream& script);
  // Runs one line as line number `line`; false when it failed.
  bool RunLine(const std::string& text, int line);

  void OnEvent(DISPID id, const char* name, std::span<const Variant> args) override;

 private:
  void Execute(const Statement& s, int line);
  void Directive(const Statement& s, int line);
  void Fail(int line, const std::string& name, const std::string& message, HRESULT hr);
  void Print(const std::string& text);

  std::unique_ptr<CVellumarkCtrl> owned_;
  CVellumarkCtrl* ctrl_;
  std::ostream& out_;
  std::ostream& err_;
  bool failed_ = false;
  bool events_ = false;
  std::string lastPrinted_;
  // Objects made by directives (.field), passed as @NAME.
  std::map<std::string, std::shared_ptr<AutomationObject>> objects_;
  int mouseX_ = 0, mouseY_ = 0;
};

}  // namespace vellumark::cli
