// CVellumarkCtrl: construction, destruction, persistence, the window
// messages that keep the client size, and the refresh after edits.
#include "control/vellumark_ctrl.h"

#include <unistd.h>

#include <climits>

#include "control/dispatch_binding.h"
#include "control/dispatch_declarations.h"
#include "control/member_registration.h"
#include "platform/automation/dispatch.h"
#include "remote/ftp_session.h"

namespace vellumark {

const DispatchTable& CVellumarkCtrl::Dispatch() {
  static const DispatchTable table(ControlMemberDeclarations(), AllControlBindings().All());
  return table;
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<size_t>(n));
  const size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

CVellumarkCtrl::CVellumarkCtrl()
    : HostDirectory(ExecutableDirectory()), Ftp(std::make_unique<CFtpSession>([this] {
        if (MessageWindow* w = GetWindow()) w->DispatchPendingEvents();
      })) {}

CVellumarkCtrl::~CVellumarkCtrl() {
  // The window goes first so that no message reaches a half-destroyed control.
  DestroyControlWindow();
}

void CVellumarkCtrl::DoPropExchange(PropExchange& px) {
  COleControl::DoPropExchange(px);  // version and stock properties
  px.Short("Align", Align, 4);
  px.Short("VFPAlign", VFPAlign, 4);
  px.Short("BackStyle", BackStyle, 0);
  px.Color("BorderColor", BorderColor, 0xFFFFFF);
  px.Double("BorderWidth", BorderWidth, 1.0);
  px.Long("CenterValueY", CenterValueY, -1);
  px.Long("CenterValueX", CenterValueX, -1);
  px.String("FileName", FileName, "");
  px.Long("JpgQuality", JpgQuality, 100);
  px.Bool("MovementMode", MovementMode, true);
  px.Bool("ScrollBarMode", ScrollBarMode, true);
  px.Bool("ShowBorder", ShowBorder, true);
  px.Bool("SumbitUndo", SumbitUndo, true);
  px.Bool("TextBold", TextBold, false);
  px.String("TextFont", TextFont, "Arial");
  px.Bool("TextItalic", TextItalic, false);
  px.Short("TextSize", TextSize, 10);
  px.Double("ZoomValue", ZoomValue, 1.0);
}

void CVellumarkCtrl::Repaint() { InvalidateControl(); }

void CVellumarkCtrl::RefreshAfterEdit() {
  Repaint();
  if (SumbitUndo) PushUndo();
}

void CVellumarkCtrl::SetCurrentImage(std::unique_ptr<Bitmap> image) { CurrentImage = std::move(image); }

int CVellumarkCtrl::OnCreate(int width, int height) {
  if (COleControl::OnCreate(width, height) == -1) return -1;
  ClientWidth = width;
  ClientHeight = height;
  return 0;
}

void CVellumarkCtrl::OnSize(int type, int cx, int cy) {
  COleControl::OnSize(type, cx, cy);
  ClientWidth = cx;
  ClientHeight = cy;
}

void CVellumarkCtrl::OnDestroy() {
  COleControl::OnDestroy();
  BlankView = true;
}

}  // namespace vellumark
