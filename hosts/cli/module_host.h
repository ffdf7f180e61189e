// The CLI as a host of the loadable module: self-registration of the module
// and scripts run against a control created by ProgID through it.
#pragma once

#include <iosfwd>
#include <string>

namespace vellumark::cli {

// The module file beside the installed program, else the build tree's.
std::string DefaultModulePath();

// `vellumark register|unregister [MODULE]`: loads the module and calls its
// DllRegisterServer or DllUnregisterServer; 0 on success, 1 otherwise.
int RegisterModule(bool unregister, const std::string& modulePath, std::ostream& out, std::ostream& err);

// `vellumark run --progid PROGID FILE`: runs the script against a control
// created through the registered module; answers the exit status as
// `vellumark run` does (2 when no control can be created).
int RunScriptByProgId(const std::string& progid, int width, int height, std::istream& script, std::ostream& out,
                      std::ostream& err);

}  // namespace vellumark::cli
