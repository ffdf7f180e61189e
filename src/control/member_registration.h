// The registration functions of the subsystems that implement control
// members, and the one place that calls them all.
#pragma once

namespace vellumark {

// Declares the functions through which groups of control members add their bindings to a shared
// table, and the accessor that returns the filled table. The table's class is only named here,
// which is enough for references and spares includers the control's own header; code that calls
// Add needs control/dispatch_binding.h. A new group needs a declaration here and a call in
// AllControlBindings, without which its members are never bound.
class ControlBindings;

// The list keeps the same order as the calls in AllControlBindings, which makes the two easy to
// compare.
void RegisterAboutBoxMembers(ControlBindings& b);
void RegisterApplyEffectMembers(ControlBindings& b);
void RegisterBlurMembers(ControlBindings& b);
void RegisterClipboardMembers(ControlBindings& b);
void RegisterColorMatrixMembers(ControlBindings& b);
void RegisterColorMembers(ControlBindings& b);
void RegisterDatabaseMembers(ControlBindings& b);
void RegisterDescriptiveTagsMembers(ControlBindings& b);
void RegisterDistortionMembers(ControlBindings& b);
void RegisterExifTagsMembers(ControlBindings& b);
void RegisterFontListMembers(ControlBindings& b);
void RegisterFtpMembers(ControlBindings& b);
void RegisterGeometryMembers(ControlBindings& b);
void RegisterInvertMembers(ControlBindings& b);
void RegisterLoadMembers(ControlBindings& b);
void RegisterMouseMembers(ControlBindings& b);
void RegisterNeighbourhoodMembers(ControlBindings& b);
void RegisterOverlayMembers(ControlBindings& b);
void RegisterPixelFormatMembers(ControlBindings& b);
void RegisterPrintMembers(ControlBindings& b);
void RegisterPropertyMembers(ControlBindings& b);
void RegisterQueryMembers(ControlBindings& b);
void RegisterSaveMembers(ControlBindings& b);
void RegisterSaveMetafileMembers(ControlBindings& b);
void RegisterScrollingMembers(ControlBindings& b);
void RegisterTextDrawingMembers(ControlBindings& b);
void RegisterTiffQueriesMembers(ControlBindings& b);
void RegisterTilesMembers(ControlBindings& b);
void RegisterToneMembers(ControlBindings& b);
void RegisterUndoMembers(ControlBindings& b);
void RegisterUrlLoadMembers(ControlBindings& b);
void RegisterZoomMembers(ControlBindings& b);

// Every member binding of the control.
const ControlBindings& AllControlBindings();

}  // namespace vellumark
