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

// The function-local static is built on the first call and shared by every control after that; C++
// makes this first initialisation thread-safe.
const DispatchTable& CVellumarkCtrl::Dispatch() {
  static const DispatchTable table(ControlMemberDeclarations(), AllControlBindings().All());
  return table;
}

// Cuts the path at its last slash: "/opt/app/host" gives "/opt/app", while "/host" gives "/"
// rather than an empty string. A failed lookup gives ".".
std::string ExecutableDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<size_t>(n));
  const size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

CVellumarkCtrl::CVellumarkCtrl()
    : ftp_(std::make_unique<CFtpSession>([this] {
        // The window is looked up on each call, since the session is made before any window exists
        // and can outlive it.
        if (MessageWindow* w = GetWindow()) w->DispatchPendingEvents();
      })) {}

CVellumarkCtrl::~CVellumarkCtrl() {
  // The window goes first so that no message reaches a half-destroyed control.
  DestroyControlWindow();
}

void CVellumarkCtrl::DoPropExchange(PropExchange& px) {
  COleControl::DoPropExchange(px);  // version and stock properties
  CViewOptions& view = view_.Options();
  px.Short("Align", view.Align, 4);
  px.Short("VFPAlign", view.VFPAlign, 4);
  px.Short("BackStyle", view.BackStyle, 0);
  px.Color("BorderColor", view.BorderColor, 0xFFFFFF);
  px.Double("BorderWidth", view.BorderWidth, 1.0);
  px.Long("CenterValueY", view.CenterValueY, -1);
  px.Long("CenterValueX", view.CenterValueX, -1);
  CDocumentOptions& document = document_.Options();
  px.String("FileName", document.FileName, "");
  px.Long("JpgQuality", document.JpgQuality, 100);
  px.Bool("MovementMode", view.MovementMode, true);
  px.Bool("ScrollBarMode", view.ScrollBarMode, true);
  px.Bool("ShowBorder", view.ShowBorder, true);
  // The history exposes this flag only through accessors, so a local copy goes through the
  // exchange and is then stored back.
  bool submitUndo = history_.SubmitsEdits();
  px.Bool("SumbitUndo", submitUndo, true);
  history_.SetSubmitsEdits(submitUndo);
  text_.Exchange(px);  // TextBold, TextFont, TextItalic, TextSize
  px.Double("ZoomValue", view.ZoomValue, 1.0);
}

void CVellumarkCtrl::Repaint() { view_.Repaint(); }

// Call this after the edited image is installed: the undo copy is taken from the current image, so
// it holds the result of the edit.
void CVellumarkCtrl::RefreshAfterEdit() {
  Repaint();
  if (history_.SubmitsEdits()) PushUndo();
}

// Frees the previous bitmap, so pointers got earlier from Image() dangle. Display size, scroll
// bars and repainting are left to the caller.
void CVellumarkCtrl::SetCurrentImage(std::unique_ptr<Bitmap> image) { CurrentImage = std::move(image); }

int CVellumarkCtrl::OnCreate(int width, int height) {
  // When the base refuses creation, the view keeps its former client size.
  if (COleControl::OnCreate(width, height) == -1) return -1;
  view_.SetClientSize(width, height);
  return 0;
}

void CVellumarkCtrl::OnSize(int type, int cx, int cy) {
  COleControl::OnSize(type, cx, cy);
  view_.SetClientSize(cx, cy);
}

void CVellumarkCtrl::OnDestroy() {
  COleControl::OnDestroy();
  view_.WindowDestroyed();
}

}  // namespace vellumark
