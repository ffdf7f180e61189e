// `vellumark bench VERB [options] --input FILE --runs N [--output FILE]`: the
// benchmark driver that the peer harness runs beside other image libraries.
#pragma once

namespace vellumark::bench {

// argv[0] is the verb. Prints one line "ms <float>" per timed run; answers
// 0, 1 when a statement failed, 2 for bad usage or an unknown verb, 3 for
// options the driver cannot honour.
int Run(int argc, char** argv);

}  // namespace vellumark::bench
