// Renders one WMF or EMF file to a PNG, as the control's metafile player
// draws it (for side-by-side comparisons; see scripts/compare-metafiles.sh):
//   vellumark-metafile-render [--max PIXELS] IN.emf OUT.png
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codecs/png_snapshot.h"
#include "platform/metafile/metafile.h"

int main(int argc, char** argv) {
  vellumark::MetafilePlayOptions options;
  int arg = 1;
  if (argc == 5 && std::string(argv[1]) == "--max") {
    options.maxDimension = std::atoi(argv[2]);
    arg = 3;
  }
  if (argc - arg != 2 || options.maxDimension < 0) {
    std::cerr << "usage: vellumark-metafile-render [--max PIXELS] IN OUT.png\n";
    return 2;
  }
  std::ifstream in(argv[arg], std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && !in) {
    std::cerr << argv[arg] << ": cannot be read\n";
    return 1;
  }
  const auto bitmap = vellumark::PlayMetafile(file.data(), file.size(), options);
  if (!bitmap->IsValid()) {
    std::cerr << argv[arg] << ": not drawn (status " << int(bitmap->GetLastStatus()) << ")\n";
    return 1;
  }
  if (vellumark::WritePngSnapshot(*bitmap, argv[arg + 1]) != vellumark::Ok) {
    std::cerr << argv[arg + 1] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
