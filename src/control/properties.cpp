// The control's automation properties: stored values and change actions.
#include "control/dispatch_binding.h"

namespace vellumark {

// Stores new property values and sets off what each change requires. A setter writes to the object
// that holds the value (view, document, undo history or text style), then runs its follow-up, such
// as a repaint or an image load, and raises the modified flag last. Most setters are stamped out
// by macros grouped by follow-up. The registration function at the end binds them with their
// getters.
void CVellumarkCtrl::SetAlign(int16_t v) {
  // AlignChanged takes no argument, so the new value has to be in the options before it is called.
  view_.Options().Align = v;
  view_.AlignChanged();
  SetModifiedFlag();
}

// The view's properties whose change repaints.
#define VELLUMARK_REPAINTING_SETTER(Name, Type) \
  void CVellumarkCtrl::Set##Name(Type v) {      \
    view_.Options().Name = v;                   \
    Repaint();                                  \
    SetModifiedFlag();                          \
  }
// The first argument serves both as the method suffix and as the option field: BackStyle yields
// SetBackStyle, which writes Options().BackStyle. The two names must therefore match.
VELLUMARK_REPAINTING_SETTER(BackStyle, int16_t)
VELLUMARK_REPAINTING_SETTER(BorderColor, OLE_COLOR)
VELLUMARK_REPAINTING_SETTER(BorderWidth, double)
VELLUMARK_REPAINTING_SETTER(ShowBorder, bool)
VELLUMARK_REPAINTING_SETTER(MovementMode, bool)
#undef VELLUMARK_REPAINTING_SETTER

// The view's properties whose change only raises the modified flag.
#define VELLUMARK_VIEW_SETTER(Name, Type)  \
  void CVellumarkCtrl::Set##Name(Type v) { \
    view_.Options().Name = v;              \
    SetModifiedFlag();                     \
  }
VELLUMARK_VIEW_SETTER(ZoomValue, double)
VELLUMARK_VIEW_SETTER(CenterValueX, int32_t)
VELLUMARK_VIEW_SETTER(CenterValueY, int32_t)
#undef VELLUMARK_VIEW_SETTER

// The save settings only raise the modified flag.
#define VELLUMARK_DOCUMENT_SETTER(Name, Type) \
  void CVellumarkCtrl::Set##Name(Type v) {    \
    document_.Options().Name = v;             \
    SetModifiedFlag();                        \
  }
VELLUMARK_DOCUMENT_SETTER(JpgQuality, int32_t)
VELLUMARK_DOCUMENT_SETTER(TiffCompression, int32_t)
#undef VELLUMARK_DOCUMENT_SETTER

void CVellumarkCtrl::SetSumbitUndo(bool v) {
  // Unlike the other switches here, this one is kept by the undo history and not in an options
  // struct.
  history_.SetSubmitsEdits(v);
  SetModifiedFlag();
}

// The text style's properties only raise the modified flag.
#define VELLUMARK_TEXT_STYLE_SETTER(Name, Type, Setter) \
  void CVellumarkCtrl::Set##Name(Type v) {              \
    text_.Setter(v);                                    \
    SetModifiedFlag();                                  \
  }
// The third argument is needed because the style's setters have names of their own: SetTextFont
// calls SetFontName.
VELLUMARK_TEXT_STYLE_SETTER(TextBold, bool, SetBold)
VELLUMARK_TEXT_STYLE_SETTER(TextColor, OLE_COLOR, SetColor)
VELLUMARK_TEXT_STYLE_SETTER(TextFont, const std::string&, SetFontName)
VELLUMARK_TEXT_STYLE_SETTER(TextItalic, bool, SetItalic)
VELLUMARK_TEXT_STYLE_SETTER(TextSize, int16_t, SetSize)
#undef VELLUMARK_TEXT_STYLE_SETTER

void CVellumarkCtrl::SetScrollBarMode(bool v) {
  view_.Options().ScrollBarMode = v;
  // The bars are brought up to date before the repaint, so that it follows the new mode.
  UpdateScrollBars();
  Repaint();
  SetModifiedFlag();
}

void CVellumarkCtrl::SetFileName(const std::string& v) {
  document_.Options().FileName = v;
  // Setting the name also loads the image. No result is checked here, so the new name stays stored
  // whatever comes of the load.
  LoadImage(v);
  SetModifiedFlag();
}

void CVellumarkCtrl::SetVFPAlign(int16_t v) {
  view_.Options().VFPAlign = v;
  // As in SetAlign, the call carries no value, so the store has to come first.
  view_.VFPAlignChanged();
  SetModifiedFlag();
}

// The macro takes the address of both Get and Set, so a property without a setter needs the
// read-only macro instead.
void RegisterPropertyMembers(ControlBindings& b) {
  VELLUMARK_BIND_PROPERTY(b, Align);
  VELLUMARK_BIND_PROPERTY(b, BackStyle);
  VELLUMARK_BIND_PROPERTY(b, BorderColor);
  VELLUMARK_BIND_PROPERTY(b, BorderWidth);
  VELLUMARK_BIND_PROPERTY(b, JpgQuality);
  VELLUMARK_BIND_PROPERTY(b, ShowBorder);
  VELLUMARK_BIND_PROPERTY(b, TextBold);
  VELLUMARK_BIND_PROPERTY(b, TextColor);
  VELLUMARK_BIND_PROPERTY(b, TextFont);
  VELLUMARK_BIND_PROPERTY(b, TextItalic);
  VELLUMARK_BIND_PROPERTY(b, TextSize);
  VELLUMARK_BIND_PROPERTY(b, ZoomValue);
  VELLUMARK_BIND_PROPERTY(b, TiffCompression);
  VELLUMARK_BIND_PROPERTY(b, MovementMode);
  VELLUMARK_BIND_PROPERTY(b, ScrollBarMode);
  VELLUMARK_BIND_PROPERTY(b, FileName);
  // The spelling becomes the bound name as well as part of both method names, so they can only
  // change together.
  VELLUMARK_BIND_PROPERTY(b, SumbitUndo);
  VELLUMARK_BIND_PROPERTY(b, VFPAlign);
  VELLUMARK_BIND_PROPERTY(b, CenterValueX);
  VELLUMARK_BIND_PROPERTY(b, CenterValueY);
  VELLUMARK_BIND_PROPERTY(b, Appearance);
  VELLUMARK_BIND_PROPERTY(b, BackColor);
  VELLUMARK_BIND_PROPERTY(b, Enabled);
  VELLUMARK_BIND_PROPERTY(b, ForeColor);
}

}  // namespace vellumark
