// Registration through the module's entry points, and scripts through
// IDispatch, IWindow and the events' connection point of a control made by
// ProgID: the statements and directives of `vellumark run` that a host of the
// component can carry out.
#include "module_host.h"

#include <cstdio>
#include <filesystem>
#include <istream>
#include <map>
#include <ostream>
#include <vector>

#include "api/api_support.h"
#include "control/type_library.h"
#include "control/vellumark_ctrl.h"
#include "platform/registry/module_loader.h"
#include "platform/registry/registry_store.h"
#include "script_parser.h"
#include "vellumark/vellumark_com.h"

namespace vellumark::cli {

namespace {

namespace fs = std::filesystem;
// Drives a control through its public interfaces alone. Registration loads a module and calls one
// exported entry point; a script run turns a ProgID into a class id, creates the control and asks
// it for a window and an event source. ComScriptRunner then takes the script line by line, sending
// calls and assignments through GetIDsOfNames and Invoke, and directives to the window or to its
// own settings. Printed results are remembered for .expect, while EventPrinter writes events to
// the same output. A failing line is reported and remembered, and the script goes on.
constexpr HRESULT kSyntaxError = static_cast<HRESULT>(0x800A03EA);
// Fills the reserved interface id parameter of GetIDsOfNames and Invoke.
constexpr vellumark_guid kNullIid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The cast to unsigned prints a failure code as its bit pattern, so kSyntaxError gives 0x800A03EA
// and not a negative number.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
  return buf;
}

// Goes through the C++ Variant so that results and event arguments get the same text form. A value
// FromC cannot convert shows as empty text.
std::string DisplayOf(const vellumark_variant& v) {
  Variant value;
  return api::FromC(v, value) ? value.ToDisplayString() : "";
}

// One reference to an interface, released with it.
template <class Interface>
class Ref {
 public:
  Ref() = default;
  ~Ref() {
    if (p_) p_->Release();
  }
  // A copy would release the same reference a second time.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Interface* operator->() const { return p_; }
  Interface* get() const { return p_; }
  // For calls that return an interface through a void**. It does not release a pointer already
  // held, so fill each Ref once, while it is empty.
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  // Stays null when creation or a query fails, and the destructor then releases nothing.
  Interface* p_ = nullptr;
};

// Prints the control's events as `vellumark run` does while `.events on`.
class EventPrinter final : public vellumark_IDispatch {
 public:
  explicit EventPrinter(std::ostream& out) : out_(out) {}
  // Events are dropped until `.events on`; the sink stays connected either way.
  bool on = false;

  // The result is cleared first, so a refused query leaves null behind.
  vellumark_hresult QueryInterface(const vellumark_guid* iid, void** object) override {
    *object = nullptr;
    if (!(*iid == com::IID_IUnknown) && !(*iid == com::IID_IDispatch)) return VELLUMARK_E_NOINTERFACE;
    *object = static_cast<vellumark_IDispatch*>(this);
    return VELLUMARK_S_OK;
  }
  // Lives on the runner's stack for longer than the control holds it.
  uint32_t AddRef() override { return 2; }
  // The counts are constants, so a Release by the control cannot destroy the sink.
  uint32_t Release() override { return 1; }
  vellumark_hresult GetTypeInfoCount(uint32_t* count) override { return *count = 0, VELLUMARK_S_OK; }
  vellumark_hresult GetTypeInfo(uint32_t, uint32_t, void**) override { return VELLUMARK_E_NOTIMPL; }
  // Events arrive by id, so no names need resolving here.
  vellumark_hresult GetIDsOfNames(const vellumark_guid*, const char**, uint32_t, uint32_t, vellumark_dispid*) override {
    return VELLUMARK_E_NOTIMPL;
  }
  vellumark_hresult Invoke(vellumark_dispid id, const vellumark_guid*, uint32_t, uint16_t, vellumark_dispparams* params,
                           vellumark_variant*, vellumark_error*, uint32_t*) override {
    // Success is still answered, so the control sees a delivered event whether or not it is
    // printed.
    if (!on) return VELLUMARK_S_OK;
    const char* name = "";
    // The event arrives as a number only; its printed name comes from the type library.
    for (const EventDecl& e : TypeLibrary::Vellumark().Events())
      if (e.Id == id) name = e.Name;
    std::string line = std::string("event ") + name;
    // Arguments are stored last first, so counting down restores the declared order: with two
    // arguments, index 1 prints before index 0. Testing before the decrement ends the unsigned
    // loop at zero.
    for (uint32_t i = params->arg_count; i-- > 0;) line += " " + DisplayOf(params->args[i]);
    out_ << line << '\n';
    return VELLUMARK_S_OK;
  }

 private:
  std::ostream& out_;
};

struct MouseVerb {
  vellumark_mouse_message message;
  // Key state bits the message itself implies: a press reports its button as held, a release
  // reports it as up.
  unsigned addFlag, removeFlag;
};
// A move adds no button, so a script that drags has to give the held button in FLAGS.
const std::map<std::string, MouseVerb> kMouseVerbs = {
    {"move", {VELLUMARK_MOUSE_MOVE, 0, 0}},
    {"down", {VELLUMARK_MOUSE_LBUTTON_DOWN, VELLUMARK_KEY_LBUTTON, 0}},
    {"up", {VELLUMARK_MOUSE_LBUTTON_UP, 0, VELLUMARK_KEY_LBUTTON}},
    {"rdown", {VELLUMARK_MOUSE_RBUTTON_DOWN, VELLUMARK_KEY_RBUTTON, 0}},
    {"rup", {VELLUMARK_MOUSE_RBUTTON_UP, 0, VELLUMARK_KEY_RBUTTON}},
    {"mdown", {VELLUMARK_MOUSE_MBUTTON_DOWN, VELLUMARK_KEY_MBUTTON, 0}},
    {"mup", {VELLUMARK_MOUSE_MBUTTON_UP, 0, VELLUMARK_KEY_MBUTTON}},
    {"dblclick", {VELLUMARK_MOUSE_LBUTTON_DBLCLK, VELLUMARK_KEY_LBUTTON, 0}},
};

// Borrows both interfaces without counting references, so the caller must keep them alive for the
// whole run. It owns the event sink, so the connection has to be undone before the runner is
// destroyed.
class ComScriptRunner {
 public:
  ComScriptRunner(vellumark_IDispatch* control, vellumark_IWindow* window, std::ostream& out, std::ostream& err)
      : control_(control), window_(window), out_(out), err_(err), events_(out) {}

  EventPrinter& Events() { return events_; }

  // Answers 1 if any line failed, a missed .expect included, and 0 otherwise.
  int Run(std::istream& script) {
    std::string text;
    int line = 0;
    while (std::getline(script, text)) {
      // Editors may put a UTF-8 byte-order mark at the start of a file; left in place, it would
      // stop the first name from parsing.
      if (line == 0 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      // getline leaves the carriage return of a CRLF file on the text.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      ++line;
      const ParseResult r = ParseLine(text);
      if (!r.ok)
        Fail(line, r.statement.name, r.error, kSyntaxError);
      else if (r.statement.kind == Statement::Kind::Directive)
        Directive(r.statement, line);
      else if (r.statement.kind != Statement::Kind::Blank)
        Execute(r.statement, line);
      // Runs after failed and blank lines too, so the next line meets a painted window.
      window_->Update();
      // Keeps buffered results in step with the messages written to err_.
      out_.flush();
    }
    return failed_ ? 1 : 0;
  }

 private:
  void Fail(int line, const std::string& name, const std::string& message, HRESULT hr) {
    err_ << "error: " << line << ": " << name << ": " << message << " (" << Hex(hr) << ")\n";
    failed_ = true;
  }
  // Events do not pass through here, so they never replace the text .expect compares.
  void Print(const std::string& text) {
    out_ << text << '\n';
    lastPrinted_ = text;
  }

  void Execute(const Statement& s, int line) {
    const char* names[] = {s.name.c_str()};
    vellumark_dispid id = VELLUMARK_DISPID_UNKNOWN;
    // The control itself resolves the name, so an unknown one is reported with the code the
    // control returned.
    if (HRESULT hr = control_->GetIDsOfNames(&kNullIid, names, 1, 0, &id); hr != S_OK)
      return Fail(line, s.name, DescribeHResult(hr), hr);
    const MemberDecl* decl = TypeLibrary::Vellumark().Member(id);
    if (!s.objectArgs.empty())
      return Fail(line, decl->Name, "object arguments cannot be passed to a control made by ProgID", E_INVALIDARG);
    // Automation passes the arguments last first.
    std::vector<vellumark_variant> args(s.args.size(), vellumark_variant_empty());
    // Clears the converted arguments on every way out, and runs before the vector is destroyed
    // because it is declared after it.
    struct Clear {
      std::vector<vellumark_variant>& v;
      ~Clear() {
        for (vellumark_variant& a : v) vellumark_variant_clear(&a);
      }
    } clear{args};
    // For three arguments, the first goes to index 2 and the last to index 0.
    for (size_t i = 0; i < s.args.size(); ++i) api::ToC(s.args[i], args[s.args.size() - 1 - i]);
    const bool assign = s.kind == Statement::Kind::Assign;
    // Automation marks the new value of a property put as a named argument with this id. A call
    // has no named arguments.
    vellumark_dispid put = VELLUMARK_DISPID_PROPERTYPUT;
    vellumark_dispparams params = {args.data(), assign ? &put : nullptr, static_cast<uint32_t>(args.size()),
                                   assign ? 1u : 0u};
    // A call line may name a method or read a property, so both flags are offered.
    const uint16_t flags =
        assign ? VELLUMARK_INVOKE_PROPERTYPUT : VELLUMARK_INVOKE_METHOD | VELLUMARK_INVOKE_PROPERTYGET;
    vellumark_variant result = vellumark_variant_empty();
    vellumark_error error{};
    const HRESULT hr = control_->Invoke(id, &kNullIid, 0, flags, &params, &result, &error, nullptr);
    // The text must be taken before the variant is cleared.
    const std::string shown = DisplayOf(result);
    vellumark_variant_clear(&result);
    if (hr != S_OK) return Fail(line, decl->Name, error.message, hr);
    // A property read prints even when its text is empty; an assignment or a method without a
    // result prints nothing, and leaves the last printed text as it was.
    if (!assign && (decl->Kind == MemberKind::Property || decl->Result != AutoType::Void)) Print(shown);
  }

  void Directive(const Statement& s, int line) {
    const auto& a = s.words;
    auto bad = [&](const char* usage) { Fail(line, "." + s.name, std::string("usage: ") + usage, E_INVALIDARG); };
    // The index is tested first, so a missing word counts as a bad argument.
    auto intArg = [&](size_t i, int& v) { return i < a.size() && ParseIntWord(a[i], v); };
    if (s.name == "size") {
      int width, height;
      if (a.size() != 2 || !intArg(0, width) || !intArg(1, height)) return bad(".size W H");
      if (width <= 0 || height <= 0) return Fail(line, ".size", "the size must be positive", E_INVALIDARG);
      window_->Resize(width, height);
    } else if (s.name == "paint") {
      window_->Update();
    } else if (s.name == "expect") {
      // Compares with the latest printed text, which is empty until something has been printed.
      const std::string expected = ExpectedText(s);
      if (lastPrinted_ != expected) {
        err_ << "expect failed: " << line << ": expected '" << expected << "', got '" << lastPrinted_ << "'\n";
        failed_ = true;
      }
    } else if (s.name == "events") {
      if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return bad(".events on|off");
      events_.on = a[0] == "on";
    } else if (s.name == "mouse") {
      int x, y, flags = 0;
      const auto verb = a.empty() ? kMouseVerbs.end() : kMouseVerbs.find(a[0]);
      // The verb is tested first, since the code below dereferences it.
      if (verb == kMouseVerbs.end() || a.size() < 3 || a.size() > 4 || !intArg(1, x) || !intArg(2, y) ||
          (a.size() == 4 && !intArg(3, flags)))
        return bad(".mouse move|down|up|rdown|rup|mdown|mup|dblclick X Y [FLAGS]");
      // Kept because a .wheel line gives no position of its own.
      mouseX_ = x, mouseY_ = y;
      // Removal comes last, so `up` clears its button even when FLAGS names it.
      window_->Mouse(verb->second.message, x, y,
                     (static_cast<unsigned>(flags) | verb->second.addFlag) & ~verb->second.removeFlag);
    } else if (s.name == "wheel") {
      int delta, flags = 0;
      if (a.empty() || a.size() > 2 || !intArg(0, delta) || (a.size() == 2 && !intArg(1, flags)))
        return bad(".wheel DELTA [FLAGS]");
      window_->Wheel(delta, static_cast<unsigned>(flags), mouseX_, mouseY_);
    } else if (s.name == "dispid") {
      if (a.size() != 1) return bad(".dispid NAME");
      const char* names[] = {a[0].c_str()};
      vellumark_dispid id = VELLUMARK_DISPID_UNKNOWN;
      if (HRESULT hr = control_->GetIDsOfNames(&kNullIid, names, 1, 0, &id); hr != S_OK)
        return Fail(line, a[0], DescribeHResult(hr), hr);
      // Printed like a result, so .expect can check the id.
      Print(std::to_string(id));
    } else {
      // Directives this runner does not carry out, such as .snapshot and .field, end here.
      Fail(line, "." + s.name, "not available for a control made by ProgID", E_NOTIMPL);
    }
  }

  vellumark_IDispatch* control_;
  vellumark_IWindow* window_;
  std::ostream& out_;
  std::ostream& err_;
  EventPrinter events_;
  bool failed_ = false;
  std::string lastPrinted_;
  int mouseX_ = 0, mouseY_ = 0;
};

}  // namespace

// Starts from the program's own location, not the current directory. An unreadable link or a
// missing installed file leads to the build path.
std::string DefaultModulePath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = (self.parent_path() / VELLUMARK_MODULE_FROM_BIN).lexically_normal();
    if (fs::exists(installed, ec)) return installed.string();
  }
  return VELLUMARK_MODULE_BUILD_PATH;
}

int RegisterModule(bool unregister, const std::string& modulePath, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // A relative path is resolved here, so the messages name the full path.
  const std::string path = fs::absolute(modulePath, ec).lexically_normal().string();
  std::string why;
  void* module = LoadModule(path, why);
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto function = reinterpret_cast<vellumark_dll_register_server_fn>(ModuleSymbol(module, entry));
  if (module == nullptr || function == nullptr) {
    // The reason is the loader's text when loading failed, or the name of the entry point the
    // module lacks.
    err << "vellumark: cannot load the module " << path << ": " << (module ? std::string("no ") + entry : why) << '\n';
    return 1;
  }
  const vellumark_hresult hr = function();
  if (hr != VELLUMARK_S_OK) {
    err << "vellumark: " << entry << " failed: " << Hex(hr) << " (registry " << RegistryStore::Location() << ")\n";
    return 1;
  }
  out << (unregister ? "unregistered " : "registered ") << path << (unregister ? " from " : " in ")
      << RegistryStore::Location() << '\n';
  return 0;
}

int RunScriptByProgId(const std::string& progid, int width, int height, std::istream& script, std::ostream& out,
                      std::ostream& err) {
  vellumark_guid clsid;
  Ref<vellumark_IDispatch> control;
  HRESULT hr = vellumark_clsid_from_progid(progid.c_str(), &clsid);
  // Skipped when the ProgID is unknown, so hr keeps the first failure.
  if (hr == S_OK) hr = vellumark_com_create_instance(&clsid, &com::IID_IDispatch, control.out());
  if (hr != S_OK) {
    err << "vellumark: cannot create " << progid << ": " << Hex(hr) << " (registry " << RegistryStore::Location()
        << ")\n";
    return 2;
  }
  Ref<vellumark_IWindow> window;
  Ref<vellumark_IConnectionPointContainer> container;
  Ref<vellumark_IConnectionPoint> point;
  // Evaluation stops at the first failure, so the container is used only once it has been
  // obtained.
  if (control->QueryInterface(&com::IID_IWindow, window.out()) != S_OK ||
      control->QueryInterface(&com::IID_IConnectionPointContainer, container.out()) != S_OK ||
      container->FindConnectionPoint(&com::DIID_DVellumarkEvents,
                                     reinterpret_cast<vellumark_IConnectionPoint**>(point.out())) != S_OK) {
    err << "vellumark: " << progid << " is not a Vellumark control\n";
    return 2;
  }
  // Done before the sink is connected, so events from this first sizing are not delivered to it.
  window->Resize(width, height);
  ComScriptRunner runner(control.get(), window.get(), out, err);
  uint32_t cookie = 0;
  point->Advise(&runner.Events(), &cookie);
  const int status = runner.Run(script);
  // The sink lives inside runner, so it has to be disconnected before the return destroys runner.
  // The status is held in a variable for that reason.
  point->Unadvise(cookie);
  return status;
}

}  // namespace vellumark::cli
