// vellumark: runs a script against one control in a headless window, opens
// the viewer on the screen, or lists and documents the members of its
// automation interface.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "bench.h"
#include "control/member_help.h"
#include "control/vellumark_ctrl.h"
#include "module_host.h"
#include "platform/automation/dispatch.h"
#include "python_front_end.h"
#include "script_runner.h"
#include "viewer.h"

namespace {

// Printed on standard error for a malformed command line; the --help texts below go to standard
// output instead.
constexpr const char* kUsage =
    "usage: vellumark run [--size WxH] FILE   (FILE - reads standard input)\n"
    "       vellumark run --progid PROGID [--size WxH] FILE\n"
    "       vellumark register [MODULE]\n"
    "       vellumark unregister [MODULE]\n"
    "       vellumark view [--size WxH] [IMAGE]\n"
    "       vellumark members\n"
    "       vellumark members --long\n"
    "       vellumark help NAME\n"
    "       vellumark bench VERB [options] --input FILE --runs N [--output FILE]\n"
    "       vellumark batch SCRIPT FILES... --out DIR [--jobs N] [--scheduler ADDRESS]\n";

// Status 2 marks a bad command line, apart from the 1 that a failing script statement gives.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Asked-for help goes to standard output and succeeds.
int Help(const char* text) {
  std::cout << text;
  return 0;
}

constexpr const char* kHelp =
    "vellumark: an embeddable image control, driven from the command line.\n\n"
    "  run      runs a script of member calls against a control in a headless window\n"
    "  view     opens the viewer on the screen\n"
    "  members  lists the automation interface (--long with documentation)\n"
    "  help     documents one member\n"
    "  bench    times member calls\n"
    "  batch    runs a script on many images, in parallel (vellumark batch --help)\n"
    "  register, unregister\n"
    "           registers the loadable module's classes in the registry store, or\n"
    "           removes them (vellumark register --help)\n\n"
    "  --help, -h   this text;  --version   the version\n"
    "  vellumark run --help, vellumark view --help   the options of each\n";

// The options and the default size named here restate what main parses, so a change there needs
// one here.
constexpr const char* kRunHelp =
    "usage: vellumark run [--size WxH] FILE   (FILE - reads standard input)\n\n"
    "Runs a script against one control in a headless window of WxH pixels\n"
    "(640x480 by default). One statement per line:\n"
    "  Name arg1, arg2      calls a member (a result is printed on its own line)\n"
    "  Name = value         writes a property\n"
    "  ' or #               starts a comment line\n"
    "  .size W H, .paint, .snapshot FILE.png, .expect TEXT, .events on|off,\n"
    "  .mouse ..., .wheel ..., .hscroll ..., .vscroll ..., .scrollbars, .dispid NAME\n"
    "  .propertypage        shows the property page (a notify: line here)\n"
    "Errors print \"error: LINE: NAME: MESSAGE (0xHRESULT)\" on standard error; a load,\n"
    "save or conversion that fails prints \"warning: LINE: NAME: REASON\". The exit\n"
    "status is 1 if any statement failed or any .expect did not hold, else 0.\n\n"
    "  --progid PROGID      creates the control through the registered module\n"
    "                       (vellumark register) instead of in this program, e.g.\n"
    "                       --progid Vellumark.VellumarkCtrl.1, and runs the statements\n"
    "                       through its IDispatch. Directives: .size, .paint, .expect,\n"
    "                       .events, .mouse, .wheel, .dispid; no warning lines.\n";

// Shared by register and unregister, which differ only in the flag main passes on.
constexpr const char* kRegisterHelp =
    "usage: vellumark register [MODULE]\n"
    "       vellumark unregister [MODULE]\n\n"
    "Calls DllRegisterServer (or DllUnregisterServer) of MODULE, the loadable module\n"
    "libvellumark_module.so installed beside this program by default. Registration\n"
    "writes the classes Vellumark.VellumarkCtrl.1 and Vellumark.VellumarkPropPage.1,\n"
    "the type library and the safe-for-scripting and safe-for-initialising categories\n"
    "into the registry store: $VELLUMARK_REGISTRY, else\n"
    "$XDG_CONFIG_HOME/vellumark/registry, else ~/.config/vellumark/registry. Prints\n"
    "one line naming the module and the store; exit status 0 on success, 1 when the\n"
    "module does not load or answers a failure (its HRESULT is printed).\n";

constexpr const char* kViewHelp =
    "usage: vellumark view [--size WxH] [IMAGE]\n\n"
    "Opens IMAGE in a window (WxH is the control's area, 640x480 by default).\n"
    "Keys: + - zoom, 0 or 1 actual size, F fit, arrows scroll, Page Up/Down or\n"
    "Left/Right previous/next image in the folder, R/L rotate, Ctrl+Z undo,\n"
    "Ctrl+O open, Ctrl+S save as, Ctrl+C copy, F11 full screen, Esc leave full\n"
    "screen, Q quit; Ctrl+wheel zooms about the pointer. The entry below runs\n"
    "script statements; lines on standard input run as if typed.\n";

// Reads "WxH" with either case of x. Both numbers must use up their whole part and be positive:
// "640x480" splits at 3 and each side consumes 3 characters, while "640x480px" fails because the
// right side has 5. On false the outputs may already be changed, so callers must give up rather
// than go on with them.
bool ParseSize(const std::string& s, int& width, int& height) {
  const size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  // std::stoi throws when a part has no digits, as in "x480", or does not fit an int; both count
  // as a bad size.
  try {
    size_t used1, used2;
    width = std::stoi(s.substr(0, x), &used1);
    height = std::stoi(s.substr(x + 1), &used2);
    return used1 == x && used2 == s.size() - x - 1 && width > 0 && height > 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Dispatches on the first argument. Commands that need no script return early, and only run and
// view reach the option loop and the code after it.
int main(int argc, char** argv) {
  using namespace vellumark;
  // Guards the read of argv[1] below.
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (argc == 2 && (command == "--help" || command == "-h")) return Help(kHelp);
  if (argc == 2 && command == "--version") {
    std::cout << "vellumark " << VELLUMARK_VERSION << '\n';
    return 0;
  }
  // Comes before the commands so that "register --help" is not taken for a module path. Commands
  // without a text here fall through with the argument intact, which is how "batch --help" reaches
  // the Python module.
  if (argc == 3 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)) {
    if (command == "run") return Help(kRunHelp);
    if (command == "view") return Help(kViewHelp);
    if (command == "register" || command == "unregister") return Help(kRegisterHelp);
  }
  if (command == "register" || command == "unregister") {
    // At most one module may be named; with none, the default path is used.
    if (argc > 3) return Usage();
    return cli::RegisterModule(command == "unregister", argc == 3 ? argv[2] : cli::DefaultModulePath(), std::cout,
                               std::cerr);
  }
  if (command == "members") {
    // The plain listing is one signature per line and scripts parse it; the
    // long one adds documentation lines that begin with blanks.
    const bool documented = argc == 3 && std::strcmp(argv[2], "--long") == 0;
    // Only the bare command and the exact --long form are accepted.
    if (argc != 2 && !documented) return Usage();
    // Describe gives a line without its end, so the newline is added here; the documentation text
    // is printed as it comes.
    for (const MemberDecl* m : CVellumarkCtrl::Dispatch().Members())
      std::cout << (documented ? MemberHelpText(*m) : DispatchTable::Describe(*m) + '\n');
    return 0;
  }
  if (command == "help") {
    if (argc != 3) return Usage();
    // This looks among the declared members, while the check further down asks the control's
    // dispatch table. A member that is declared but not in that table is still documented, with a
    // note, and the status stays 0.
    const MemberDecl* m = FindDeclaredMember(argv[2]);
    if (!m) {
      std::cerr << "vellumark: no member named " << argv[2] << '\n';
      return 1;
    }
    std::cout << MemberHelpText(*m);
    if (!CVellumarkCtrl::Dispatch().Find(m->Id)) std::cout << "  Not available in this build.\n";
    return 0;
  }
  // Shifting by two makes argv[0] the verb, as bench::Run expects. With no verb the count is 0,
  // and Run answers with its own usage.
  if (command == "bench") return bench::Run(argc - 2, argv + 2);
  if (command == "batch") return cli::ExecPythonModule("vellumark.batch", argc - 2, argv + 2);
  // Unknown commands stop here, so the code below may assume that anything other than view is run.
  if (command != "run" && command != "view") return Usage();
  // These defaults are the ones quoted in the run and view help texts.
  int width = 640, height = 480;
  std::string file, progid;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Both spellings, "--progid X" and "--progid=X", belong to run only. The separate form takes
    // its value from the next argument and steps past it.
    if (command == "run" && arg == "--progid" && i + 1 < argc) {
      progid = argv[++i];
    } else if (command == "run" && arg.rfind("--progid=", 0) == 0) {
      // 9 is the length of "--progid=", as 7 is that of "--size=" below.
      progid = arg.substr(9);
    } else if (arg == "--size" && i + 1 < argc) {
      // A size that does not parse ends the program before any window or control is made.
      if (!ParseSize(argv[++i], width, height)) return Usage();
    } else if (arg.rfind("--size=", 0) == 0) {
      if (!ParseSize(arg.substr(7), width, height)) return Usage();
    } else if (file.empty()) {
      // The first argument that matches no option is the script or image; a second one is an
      // error. A lone "-" lands here too and is interpreted further down.
      file = arg;
    } else {
      return Usage();
    }
  }
  // The viewer may start without an image, so it leaves before the check that requires a file.
  if (command == "view") return viewer::RunViewer(width, height, file);
  if (file.empty()) return Usage();
  std::ifstream in;
  // For "-" the file stream stays unopened and standard input is read instead.
  if (file != "-") {
    in.open(file);
    if (!in) {
      std::cerr << "vellumark: cannot open " << file << '\n';
      return 2;
    }
  }
  // Binds to one of the two streams without copying. The file stream is declared at function level
  // because the script is read through this reference until the runner returns.
  std::istream& script = file == "-" ? std::cin : in;
  // Taken before the ScriptRunner exists, so a run through a registered class does not construct
  // one in this program.
  if (!progid.empty()) return cli::RunScriptByProgId(progid, width, height, script, std::cout, std::cerr);
  cli::ScriptRunner runner(width, height, std::cout, std::cerr);
  // The runner's result becomes the exit status.
  return runner.Run(script);
}
