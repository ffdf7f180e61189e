// C interface: the declared types of the members and the enumerations of
// the type library.
#include <string>
#include <vector>

#include "api/api_support.h"
#include "control/type_library.h"

using namespace vellumark;
using namespace vellumark::api;

namespace {

// "{GUID}" of each enumeration, in the library's order, made once.
const std::vector<std::string>& EnumerationGuids() {
  // The static is filled on the first call and never changed afterwards, so the c_str() pointers
  // that vellumark_enum_at hands out stay valid until the program's statics are destroyed.
  static const std::vector<std::string> guids = [] {
    std::vector<std::string> g;
    const TypeLibrary& library = TypeLibrary::Vellumark();
    // Each listed enumeration needs a GUID in the type library, because std::string cannot be
    // built from nullptr.
    for (const EnumDecl& e : library.Enumerations())
      g.push_back("{" + std::string(library.EnumerationGuid(e.Type)) + "}");
    return g;
  }();
  return guids;
}

}  // namespace

extern "C" {

const char* vellumark_member_type_name(vellumark_dispid id, int index) noexcept {
  try {
    const MemberDecl* decl = CVellumarkCtrl::Dispatch().Find(id);
    // Index -1 stands for the result and 0 upwards for the parameters: with two parameters, -1, 0
    // and 1 pass and 2 gives nullptr. The size is cast to int to keep the comparison signed.
    if (decl == nullptr || index < -1 || index >= static_cast<int>(decl->Params.size())) return nullptr;
    return AutoTypeName(index == -1 ? decl->Result : decl->Params[static_cast<size_t>(index)].Type);
  } catch (...) {
    return nullptr;
  }
}

size_t vellumark_enum_count(void) noexcept {
  try {
    return TypeLibrary::Vellumark().Enumerations().size();
  } catch (...) {
    return 0;
  }
}

vellumark_hresult vellumark_enum_at(size_t index, vellumark_enum_info* info) noexcept {
  if (info == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    const auto enumerations = TypeLibrary::Vellumark().Enumerations();
    // A bad index returns before *info is written, so the caller's struct keeps its contents.
    if (index >= enumerations.size()) return DISP_E_BADINDEX;
    const EnumDecl& e = enumerations[index];
    *info = {AutoTypeName(e.Type), EnumerationGuids()[index].c_str(), e.Names.size()};
    return S_OK;
  });
}

const char* vellumark_enum_value_name(size_t index, int32_t value) noexcept {
  try {
    const auto enumerations = TypeLibrary::Vellumark().Enumerations();
    // The index is tested first, since Names is read through it. With three names, values 0 to 2
    // pass.
    if (index >= enumerations.size() || value < 0 || static_cast<size_t>(value) >= enumerations[index].Names.size())
      return nullptr;
    return enumerations[index].Names[static_cast<size_t>(value)];
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
