// Undo on the control: pushing the current image on the history after an
// edit and stepping back to the previous entry.
#include "control/dispatch_binding.h"

namespace vellumark {

void CVellumarkCtrl::PushUndo() {
  if (CurrentImage) history_.Push(*CurrentImage);
}

void CVellumarkCtrl::Undo() {
  if (!CurrentImage) return;
  auto step = history_.StepBack();
  if (!step) return;
  view_.SetDisplaySize(step->Width, step->Height);
  CurrentImage = std::move(step->Image);
  UpdateScrollBars();
  Repaint();
}

int32_t CVellumarkCtrl::GetUndo() { return history_.Steps(); }

void RegisterUndoMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, Undo);
  VELLUMARK_BIND_METHOD(b, GetUndo);
}

}  // namespace vellumark
