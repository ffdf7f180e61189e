// Collects the member bindings of every subsystem, once.
#include "control/member_registration.h"

#include <stdexcept>

#include "control/dispatch_binding.h"

namespace vellumark {

// Builds the one table that maps member names to their bindings. The first call of
// AllControlBindings passes a local table through the registration functions, which fill it
// through Add, and keeps the result as a constant for later calls. Add refuses a name already
// present, so a clash between two subsystems surfaces during that first call.
void ControlBindings::Add(const char* name, MemberBinding binding) {
  if (!bindings_.emplace(name, std::move(binding)).second)
    throw std::logic_error(std::string("member bound twice: ") + name);
}

const ControlBindings& AllControlBindings() {
  static const ControlBindings bindings = [] {
    // The map sorts by name, so the order of the calls does not matter. If one throws, the static
    // stays unset and the next call starts over.
    ControlBindings b;
    RegisterAboutBoxMembers(b);
    RegisterApplyEffectMembers(b);
    RegisterBlurMembers(b);
    RegisterClipboardMembers(b);
    RegisterColorMatrixMembers(b);
    RegisterColorMembers(b);
    RegisterDatabaseMembers(b);
    RegisterDescriptiveTagsMembers(b);
    RegisterDistortionMembers(b);
    RegisterExifTagsMembers(b);
    RegisterFontListMembers(b);
    RegisterFtpMembers(b);
    RegisterGeometryMembers(b);
    RegisterInvertMembers(b);
    RegisterLoadMembers(b);
    RegisterMouseMembers(b);
    RegisterNeighbourhoodMembers(b);
    RegisterOverlayMembers(b);
    RegisterPixelFormatMembers(b);
    RegisterPrintMembers(b);
    RegisterPropertyMembers(b);
    RegisterQueryMembers(b);
    RegisterSaveMembers(b);
    RegisterSaveMetafileMembers(b);
    RegisterScrollingMembers(b);
    RegisterTextDrawingMembers(b);
    RegisterTiffQueriesMembers(b);
    RegisterTilesMembers(b);
    RegisterToneMembers(b);
    RegisterUndoMembers(b);
    RegisterUrlLoadMembers(b);
    RegisterZoomMembers(b);
    return b;
  }();
  return bindings;
}

}  // namespace vellumark
