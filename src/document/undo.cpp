// The undo stack.
#include "control/vellumark_ctrl.h"

namespace vellumark {

// Undo copies are not kept yet: pushing is a no-op until the undo stack
// lands.
void CVellumarkCtrl::PushUndo() {}

}  // namespace vellumark
