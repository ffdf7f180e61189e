// vellumark: runs a script against one control in a headless window, opens
// the viewer on the screen, or lists and documents the members of its
// automation interface.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "control/member_help.h"
#include "control/vellumark_ctrl.h"
#include "platform/automation/dispatch.h"
#include "bench.h"
#include "script_runner.h"
#include "viewer.h"

namespace {

int Usage() {
  std::cerr << "usage: vellumark run [--size WxH] FILE   (FILE - reads standard input)\n"
               "       vellumark view [--size WxH] [IMAGE]\n"
               "       vellumark members\n"
               "       vellumark members --long\n"
               "       vellumark help NAME\n"
               "       vellumark bench VERB [options] --input FILE --runs N [--output FILE]\n";
  return 2;
}

bool ParseSize(const std::string& s, int& width, int& height) {
  const size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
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

int main(int argc, char** argv) {
  using namespace vellumark;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "members") {
    // The plain listing is one signature per line and scripts parse it; the
    // long one adds documentation lines that begin with blanks.
    const bool documented = argc == 3 && std::strcmp(argv[2], "--long") == 0;
    if (argc != 2 && !documented) return Usage();
    for (const MemberDecl* m : CVellumarkCtrl::Dispatch().Members())
      std::cout << (documented ? MemberHelpText(*m) : DispatchTable::Describe(*m) + '\n');
    return 0;
  }
  if (command == "help") {
    if (argc != 3) return Usage();
    const MemberDecl* m = FindDeclaredMember(argv[2]);
    if (!m) {
      std::cerr << "vellumark: no member named " << argv[2] << '\n';
      return 1;
    }
    std::cout << MemberHelpText(*m);
    if (!CVellumarkCtrl::Dispatch().Find(m->Id)) std::cout << "  Not available in this build.\n";
    return 0;
  }
  if (command == "bench") return bench::Run(argc - 2, argv + 2);
  if (command != "run" && command != "view") return Usage();
  int width = 640, height = 480;
  std::string file;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!ParseSize(argv[++i], width, height)) return Usage();
    } else if (arg.rfind("--size=", 0) == 0) {
      if (!ParseSize(arg.substr(7), width, height)) return Usage();
    } else if (file.empty()) {
      file = arg;
    } else {
      return Usage();
    }
  }
  if (command == "view") return viewer::RunViewer(width, height, file);
  if (file.empty()) return Usage();
  cli::ScriptRunner runner(width, height, std::cout, std::cerr);
  if (file == "-") return runner.Run(std::cin);
  std::ifstream in(file);
  if (!in) {
    std::cerr << "vellumark: cannot open " << file << '\n';
    return 2;
  }
  return runner.Run(in);
}
