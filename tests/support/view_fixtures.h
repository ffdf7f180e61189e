// Helpers of the viewer tests: a control with an image of a given size and
// messages delivered the way a message loop delivers them.
#pragma once

#include "support/fixtures.h"

namespace vellumark::viewtest {

// A control whose window has the given outer size, showing a width x height
// image of one colour placed by `align`.
inline std::unique_ptr<CVellumarkCtrl> ControlWithImage(int windowW, int windowH, int imageW, int imageH,
                                                        int16_t align = 2, ARGB colour = 0xFFFF0000) {
  auto ctrl = MakeControl(windowW, windowH);
  ctrl->SetAlign(align);
  CtrlTestAccess::InstallImage(*ctrl, FilledBitmap(imageW, imageH, PixelFormat32bppARGB, colour));
  return ctrl;
}

inline void Mouse(CVellumarkCtrl& ctrl, MouseMessage m, int x, int y, unsigned flags) {
  ctrl.GetWindow()->SendMouse(m, x, y, flags);
  ctrl.GetWindow()->Update();
}
inline void Wheel(CVellumarkCtrl& ctrl, short delta, unsigned flags) {
  ctrl.GetWindow()->SendWheel(delta, flags, 0, 0);
  ctrl.GetWindow()->Update();
}
inline void Scroll(CVellumarkCtrl& ctrl, ScrollBarId bar, int code, int pos = 0) {
  ctrl.GetWindow()->SendScroll(bar, code, pos);
  ctrl.GetWindow()->Update();
}
inline ScrollBarState Bar(CVellumarkCtrl& ctrl, ScrollBarId bar) { return ctrl.GetWindow()->GetScrollBar(bar); }

}  // namespace vellumark::viewtest
