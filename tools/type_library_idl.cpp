// vellumark-idl: writes the control's type library (VellumarkLib) as IDL
// from the member declarations.
//
//   vellumark-idl FILE.idl      (- writes to standard output)
#include <fstream>
#include <iostream>

#include "control/type_library.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vellumark-idl FILE.idl\n";
    return 2;
  }
  const std::string idl = vellumark::TypeLibrary::Vellumark().Idl();
  if (std::string(argv[1]) == "-") {
    std::cout << idl;
    return 0;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << idl;
  out.close();
  if (!out) {
    std::cerr << "vellumark-idl: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
