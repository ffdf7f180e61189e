// libFuzzer target over the CLI's statement parser: each input line is
// parsed, and the literals of calls are converted to every argument type
// the dispatch interface declares.
#include <cstdint>
#include <string>

#include "cli/script_parser.h"

using namespace vellumark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const cli::ParseResult r = cli::ParseLine(text.substr(start, end - start));
    for (const Variant& v : r.statement.args)
      for (VarType t : {VT_I2, VT_I4, VT_R8, VT_BOOL, VT_BSTR}) {
        Variant out;
        (void)ChangeType(v, t, out);
      }
    start = end + 1;
  }
  return 0;
}
