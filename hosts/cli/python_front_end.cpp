// Handing a subcommand to the Python package.
#include "python_front_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace vellumark::cli {

namespace {
namespace fs = std::filesystem;

// The folder holding the `vellumark` package: installed beside the program
// (VELLUMARK_PYTHON_FROM_BIN is relative to its folder), else the build tree's.
std::string PackageFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = (self.parent_path() / VELLUMARK_PYTHON_FROM_BIN).lexically_normal();
    if (fs::exists(installed / "vellumark" / "__init__.py", ec)) return installed.string();
  }
  return VELLUMARK_PYTHON_BUILD_DIR;
}
}  // namespace

int ExecPythonModule(const char* module, int argc, char** argv) {
  std::string path = PackageFolder();
  if (const char* old = std::getenv("PYTHONPATH"); old && *old) path += std::string(":") + old;
  setenv("PYTHONPATH", path.c_str(), 1);
  const char* python = std::getenv("VELLUMARK_PYTHON");
  if (!python || !*python) python = "python3";
  std::vector<char*> args = {const_cast<char*>(python), const_cast<char*>("-m"), const_cast<char*>(module)};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(python, args.data());
  std::cerr << "vellumark: cannot run " << python << ": " << std::strerror(errno) << '\n';
  return 2;
}

}  // namespace vellumark::cli
