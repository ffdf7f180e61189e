// Scroll bars kept in step with the display size.
#include "control/vellumark_ctrl.h"

namespace vellumark {

void CVellumarkCtrl::UpdateScrollBars() {
  MessageWindow* w = GetWindow();
  if (!w) return;
  const int dx = StretchToWindow ? 0 : DisplayWidth - ClientWidth;
  const int dy = StretchToWindow ? 0 : DisplayHeight - ClientHeight;
  auto update = [&](ScrollBarId bar, bool show, int range, int page, bool& visible) {
    if (show) {
      w->SetScrollInfo(bar, 0, range, page, w->GetScrollPos(bar));
      w->ShowScrollBar(bar, true);
    } else {
      w->ShowScrollBar(bar, false);
    }
    visible = show;
  };
  update(SB_HORZ, ScrollBarMode && dx > 0, DisplayWidth, ClientWidth, HorzBarVisible);
  update(SB_VERT, ScrollBarMode && dy > 0, DisplayHeight, ClientHeight, VertBarVisible);
}

}  // namespace vellumark
