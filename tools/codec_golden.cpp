// Prints the decoder golden table for a test-data folder:
//   vellumark-codec-golden "$VELLUMARK_SHARED_TESTDATA" > tests/platform/codecs/decode_golden.tsv
#include "support/codec_golden.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <vector>

// Walks the folder recursively, keeps the regular files that IsGoldenInput accepts and prints one
// GoldenLine for each below a header; a wrong argument count returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vellumark-codec-golden <testdata folder>\n";
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // Forward slashes on every platform keep the names in the table identical.
    const std::string relative = std::filesystem::relative(e.path(), root).generic_string();
    if (vellumark::IsGoldenInput(relative)) files.push_back(relative);
  }
  // Directory iteration order is unspecified; sorting keeps regenerated tables comparable.
  std::sort(files.begin(), files.end());
  std::cout << "# file\twidth\theight\tformat\tframes\tstatus\tpixel hash\n";
  for (const auto& f : files) std::cout << vellumark::GoldenLine(root.string(), f) << '\n';
  return 0;
}
