// Subcommands served by the Python package (`vellumark batch`): the
// program execs the interpreter on the package's module.
#pragma once

namespace vellumark::cli {

// Replaces the process with `python3 -m MODULE ARGS...` (VELLUMARK_PYTHON
// names another interpreter), the package found beside the installed
// program or in the build tree. Returns (exit status 2) only when that fails.
int ExecPythonModule(const char* module, int argc, char** argv);

}  // namespace vellumark::cli
