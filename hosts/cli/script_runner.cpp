// The script runner: statements through the dispatch interface, directives
// through the window's message entry points.
#include "script_runner.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <map>
#include <ostream>

#include "control/module_dialogs.h"
#include "platform/automation/dispatch.h"
#include "platform/codecs/png_snapshot.h"
#include "platform/database/sqlite_field.h"

namespace vellumark::cli {

namespace {
// Runs scripts against a control inside the same process, either one it creates with a headless
// window or one the caller lends. Each line is parsed, then goes to the control's dispatch table
// as a call or assignment, or to Directive, which works on the window and the runner's own state.
// Objects made by .field are stored by name and put into later calls that mention them. Pending
// paints are delivered after each line, before the next is read. Failures are written to the error
// stream and collected in one flag, which decides the exit status.
constexpr HRESULT kSyntaxError = static_cast<HRESULT>(0x800A03EA);

// Failure codes are negative as signed numbers; the cast prints their bit pattern instead.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
  return buf;
}

// Kept apart from the vertical names, so `.hscroll lineup` is a usage error and not a scroll in
// the wrong direction.
const std::map<std::string, int> kHorizontalCodes = {{"lineleft", SB_LINELEFT},
                                                     {"lineright", SB_LINERIGHT},
                                                     {"pageleft", SB_PAGELEFT},
                                                     {"pageright", SB_PAGERIGHT},
                                                     {"thumbposition", SB_THUMBPOSITION},
                                                     {"thumbtrack", SB_THUMBTRACK},
                                                     {"left", SB_LEFT},
                                                     {"right", SB_RIGHT},
                                                     {"endscroll", SB_ENDSCROLL}};
const std::map<std::string, int> kVerticalCodes = {{"lineup", SB_LINEUP},
                                                   {"linedown", SB_LINEDOWN},
                                                   {"pageup", SB_PAGEUP},
                                                   {"pagedown", SB_PAGEDOWN},
                                                   {"thumbposition", SB_THUMBPOSITION},
                                                   {"thumbtrack", SB_THUMBTRACK},
                                                   {"top", SB_TOP},
                                                   {"bottom", SB_BOTTOM},
                                                   {"endscroll", SB_ENDSCROLL}};

struct MouseVerb {
  MouseMessage message;
  unsigned addFlag;     // button flag the message adds to the key state
  unsigned removeFlag;  // button flag the message removes
};
// Only presses, releases and double clicks change the key state. A drag written with `move` has to
// pass the held button in FLAGS.
const std::map<std::string, MouseVerb> kMouseVerbs = {
    {"move", {MouseMessage::Move, 0, 0}},
    {"down", {MouseMessage::LButtonDown, MK_LBUTTON, 0}},
    {"up", {MouseMessage::LButtonUp, 0, MK_LBUTTON}},
    {"rdown", {MouseMessage::RButtonDown, MK_RBUTTON, 0}},
    {"rup", {MouseMessage::RButtonUp, 0, MK_RBUTTON}},
    {"mdown", {MouseMessage::MButtonDown, MK_MBUTTON, 0}},
    {"mup", {MouseMessage::MButtonUp, 0, MK_MBUTTON}},
    {"dblclick", {MouseMessage::LButtonDblClk, MK_LBUTTON, 0}},
};
}  // namespace

// The state is reset and the modified flag cleared before the sink is attached, so nothing the
// reset raises reaches OnEvent. The window comes last, and the first paint is done before any
// script line runs.
ScriptRunner::ScriptRunner(int width, int height, std::ostream& out, std::ostream& err)
    : owned_(std::make_unique<CVellumarkCtrl>()), ctrl_(owned_.get()), out_(out), err_(err) {
  ctrl_->OnResetState();
  ctrl_->SetModifiedFlag(false);
  ctrl_->SetEventSink(this);
  ctrl_->CreateControlWindow(width, height, HeadlessWindowBackend);
  // The control may be without a window; Directive tests for that again before window directives.
  if (MessageWindow* w = ctrl_->GetWindow()) {
    // Dialogs have no screen here: one line tells what would have shown.
    w->SetNotifyHandler([this](const std::string& title, const std::vector<std::string>& texts) {
      std::string line = "notify: " + title;
      for (const std::string& t : texts) line += ": " + t;
      out_ << line << '\n';
    });
    w->Update();
  }
}

// Uses the caller's control as it stands: no reset, no new window, no event sink or notify
// handler. The control must outlive the runner, and owned_ stays empty so the destructor leaves it
// alone.
ScriptRunner::ScriptRunner(CVellumarkCtrl& control, std::ostream& out, std::ostream& err)
    : ctrl_(&control), out_(out), err_(err) {}

ScriptRunner::~ScriptRunner() {
  if (owned_) {
    // Detached first, so that destroying the control cannot send events to a runner that is itself
    // being destroyed. The control goes before the stored objects.
    ctrl_->SetEventSink(nullptr);
    owned_.reset();
  }
  // Fields write what was appended to them when they go.
  objects_.clear();
}

// The remembered text is what .expect compares; event and notify lines go straight to out_ and do
// not change it.
void ScriptRunner::Print(const std::string& text) {
  out_ << text << '\n';
  lastPrinted_ = text;
}

void ScriptRunner::Fail(int line, const std::string& name, const std::string& message, HRESULT hr) {
  err_ << "error: " << line << ": " << name << ": " << message << " (" << Hex(hr) << ")\n";
  failed_ = true;
}

void ScriptRunner::OnEvent(DISPID, const char* name, std::span<const Variant> args) {
  // Events are still received while printing is off, but leave no trace.
  if (!events_) return;
  std::string line = std::string("event ") + name;
  // The arguments are printed in the order given.
  for (const Variant& a : args) line += " " + a.ToDisplayString();
  out_ << line << '\n';
}

int ScriptRunner::Run(std::istream& script) {
  std::string text;
  int line = 0;
  while (std::getline(script, text)) {
    // A UTF-8 byte-order mark (editors on some systems write one) is not part of the first line.
    if (line == 0 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // The count is raised before the call, so messages number lines from 1.
    RunLine(text, ++line);
  }
  return failed_ ? 1 : 0;
}

// Answers for this line alone, while failed_ keeps the result of the whole run.
bool ScriptRunner::RunLine(const std::string& input, int line) {
  std::string text = input;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const bool failedBefore = failed_;
  failed_ = false;
  const ParseResult r = ParseLine(text);
  if (!r.ok) {
    Fail(line, r.statement.name, r.error, kSyntaxError);
  } else if (r.statement.kind != Statement::Kind::Blank) {
    Execute(r.statement, line);
  }
  // Deliver pending paints, as a message loop would.
  if (MessageWindow* w = ctrl_->GetWindow()) w->Update();
  // Results appear before the next line runs, in step with the error stream.
  out_.flush();
  const bool ok = !failed_;
  failed_ = failed_ || failedBefore;
  return ok;
}

void ScriptRunner::Execute(const Statement& s, int line) {
  if (s.kind == Statement::Kind::Directive) return Directive(s, line);
  const DispatchTable& table = CVellumarkCtrl::Dispatch();
  // An unknown name is turned away here, so the lookup of its declaration below is made with a
  // known id.
  const DISPID id = table.GetIDOfName(s.name);
  if (id == DISPID_UNKNOWN) return Fail(line, s.name, DescribeHResult(DISP_E_UNKNOWNNAME), DISP_E_UNKNOWNNAME);
  const MemberDecl* decl = table.Find(id);
  Variant result;
  DispatchError error;
  const unsigned flags =
      s.kind == Statement::Kind::Assign ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  // Copied because the statement is const and object placeholders have to be replaced.
  std::vector<Variant> args = s.args;
  for (const auto& [index, name] : s.objectArgs) {
    const auto object = objects_.find(name);
    // Objects must be made by an earlier .field line; an unknown name stops the call before the
    // control is touched.
    if (object == objects_.end()) return Fail(line, s.name, "no object named @" + name, E_INVALIDARG);
    args[index] = Variant::Object(object->second);
  }
  // Comparing counts tells a new reason from an old one, so text left by an earlier statement is
  // not repeated. The warning does not mark the line as failed by itself.
  const uint64_t reasonsBefore = ctrl_->LastErrorCount();
  const HRESULT hr = table.Invoke(ctrl_, id, flags, args, &result, &error);
  // A load, save or conversion that did not do what was asked says why.
  if (ctrl_->LastErrorCount() != reasonsBefore)
    err_ << "warning: " << line << ": " << decl->Name << ": " << ctrl_->GetLastError() << "\n";
  if (hr != S_OK) {
    std::string message = DescribeHResult(hr);
    // A negative index or one past the declared parameters adds nothing; otherwise the message
    // names the parameter at fault.
    if (error.ArgIndex >= 0 && error.ArgIndex < static_cast<int>(decl->Params.size()))
      message += " in argument " + std::string(decl->Params[error.ArgIndex].Name);
    return Fail(line, decl->Name, message, hr);
  }
  // Reading a property prints its value, as does a method with a result. Assignments and void
  // methods print nothing, so .expect still sees the earlier text.
  const bool hasResult =
      s.kind == Statement::Kind::Call && (decl->Kind == MemberKind::Property || decl->Result != AutoType::Void);
  if (hasResult) Print(result.ToDisplayString());
}

void ScriptRunner::Directive(const Statement& s, int line) {
  MessageWindow* w = ctrl_->GetWindow();
  const auto& a = s.words;
  // Returns void like Directive itself, so a branch can report wrong usage and leave in one
  // statement.
  auto bad = [&](const char* usage) { Fail(line, "." + s.name, std::string("usage: ") + usage, E_INVALIDARG); };
  auto intArg = [&](size_t i, int& v) { return i < a.size() && ParseIntWord(a[i], v); };
  // The branches for these names use w without testing it, so a new directive that needs the
  // window has to be listed here.
  static const char* const kWindowDirectives[] = {"size",    "paint",   "snapshot",   "mouse",       "wheel",
                                                  "hscroll", "vscroll", "scrollbars", "propertypage"};
  // .expect, .events, .field and .dispid work without a window.
  if (w == nullptr &&
      std::find(std::begin(kWindowDirectives), std::end(kWindowDirectives), s.name) != std::end(kWindowDirectives))
    return Fail(line, "." + s.name, "the control has no window", E_FAIL);

  if (s.name == "size") {
    int width, height;
    // The word count is tested first, and both numbers are read before either is used.
    if (a.size() != 2 || !intArg(0, width) || !intArg(1, height)) return bad(".size W H");
    if (width <= 0 || height <= 0) return Fail(line, ".size", "the size must be positive", E_INVALIDARG);
    w->Resize(width, height);
  } else if (s.name == "paint") {
    w->Update();
  } else if (s.name == "snapshot") {
    if (a.size() != 1) return bad(".snapshot FILE.png");
    // Paints pending changes first, so the picture shows the effect of the lines before it.
    w->Update();
    const Status st = WritePngSnapshot(w->Surface(), a[0]);
    if (st != Ok) Fail(line, ".snapshot", "cannot write " + a[0], E_FAIL);
  } else if (s.name == "expect") {
    const std::string expected = ExpectedText(s);
    // A mismatch has its own message form but fails the run like any error.
    if (lastPrinted_ != expected) {
      err_ << "expect failed: " << line << ": expected '" << expected << "', got '" << lastPrinted_ << "'\n";
      failed_ = true;
    }
  } else if (s.name == "events") {
    if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return bad(".events on|off");
    events_ = a[0] == "on";
  } else if (s.name == "mouse") {
    int x, y, flags = 0;
    const auto verb = a.empty() ? kMouseVerbs.end() : kMouseVerbs.find(a[0]);
    // Testing the verb against end first is what makes it valid to dereference below.
    if (verb == kMouseVerbs.end() || a.size() < 3 || a.size() > 4 || !intArg(1, x) || !intArg(2, y) ||
        (a.size() == 4 && !intArg(3, flags)))
      return bad(".mouse move|down|up|rdown|rup|mdown|mup|dblclick X Y [FLAGS]");
    // FLAGS and the button of a press are joined, then the button of a release is taken out, even
    // if FLAGS named it.
    const unsigned keys = (static_cast<unsigned>(flags) | verb->second.addFlag) & ~verb->second.removeFlag;
    // Remembered as the pointer position for later .wheel lines.
    mouseX_ = x, mouseY_ = y;
    w->SendMouse(verb->second.message, x, y, keys);
  } else if (s.name == "wheel") {
    int delta, flags = 0;
    if (a.empty() || a.size() > 2 || !intArg(0, delta) || (a.size() == 2 && !intArg(1, flags)))
      return bad(".wheel DELTA [FLAGS]");
    // The delta is narrowed to 16 bits, so it has to lie between -32768 and 32767 to arrive
    // unchanged.
    w->SendWheel(static_cast<short>(delta), static_cast<unsigned>(flags), mouseX_, mouseY_);
  } else if (s.name == "hscroll" || s.name == "vscroll") {
    const bool horizontal = s.name == "hscroll";
    const auto& codes = horizontal ? kHorizontalCodes : kVerticalCodes;
    // POS may be left out, and zero is then sent with the code.
    int pos = 0;
    const auto code = a.empty() ? codes.end() : codes.find(a[0]);
    if (code == codes.end() || a.size() > 2 || (a.size() == 2 && !intArg(1, pos)))
      return bad(horizontal ? ".hscroll CODE [POS]" : ".vscroll CODE [POS]");
    w->SendScroll(horizontal ? SB_HORZ : SB_VERT, code->second, pos);
  } else if (s.name == "scrollbars") {
    // Prints two lines, horizontal then vertical, so a following .expect can compare only the
    // vertical one.
    for (ScrollBarId bar : {SB_HORZ, SB_VERT}) {
      const ScrollBarState b = w->GetScrollBar(bar);
      Print(std::string(bar == SB_HORZ ? "h " : "v ") + (b.Visible ? "True" : "False") + " " + std::to_string(b.Min) +
            " " + std::to_string(b.Max) + " " + std::to_string(b.Page) + " " + std::to_string(b.Pos));
    }
  } else if (s.name == "field") {
    int rowid;
    // Words are cut at whitespace, so a path or name containing a space gives a wrong count and is
    // refused. The row id has to fit 32 bits.
    if (a.size() != 6 || a[1] != "sqlite" || !intArg(5, rowid))
      return bad(".field NAME sqlite PATH TABLE COLUMN ROWID");
    std::string error;
    std::shared_ptr<Field> field = OpenSqliteField(a[2], a[3], a[4], rowid, error);
    // A failed open leaves an object already stored under this name in place.
    if (!field) return Fail(line, ".field", error, E_FAIL);
    // Using a name again replaces the stored object; later calls get the new one.
    objects_[a[0]] = std::move(field);
  } else if (s.name == "propertypage") {
    if (!a.empty()) return bad(".propertypage");
    ShowPropertyPage(*w);
  } else if (s.name == "dispid") {
    if (a.size() != 1) return bad(".dispid NAME");
    // Only looks the name up and prints the number; the member is not invoked.
    const DISPID id = CVellumarkCtrl::Dispatch().GetIDOfName(a[0]);
    if (id == DISPID_UNKNOWN) return Fail(line, a[0], DescribeHResult(DISP_E_UNKNOWNNAME), DISP_E_UNKNOWNNAME);
    Print(std::to_string(id));
  } else {
    Fail(line, "." + s.name, "Unknown directive", kSyntaxError);
  }
}

}  // namespace vellumark::cli
