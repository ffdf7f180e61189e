// The control's automation properties: stored values and change actions.
#include "control/dispatch_binding.h"

namespace vellumark {

void CVellumarkCtrl::SetAlign(int16_t v) {
  Align = v;
  AutoAlign = true;
  Repaint();
  SetModifiedFlag();
}

// Properties whose change repaints.
#define VELLUMARK_REPAINTING_SETTER(Name, Type) \
  void CVellumarkCtrl::Set##Name(Type v) {      \
    Name = v;                                   \
    Repaint();                                  \
    SetModifiedFlag();                          \
  }
VELLUMARK_REPAINTING_SETTER(BackStyle, int16_t)
VELLUMARK_REPAINTING_SETTER(BorderColor, OLE_COLOR)
VELLUMARK_REPAINTING_SETTER(BorderWidth, double)
VELLUMARK_REPAINTING_SETTER(ShowBorder, bool)
VELLUMARK_REPAINTING_SETTER(MovementMode, bool)
#undef VELLUMARK_REPAINTING_SETTER

// Properties whose change only raises the modified flag.
#define VELLUMARK_PLAIN_SETTER(Name, Type) \
  void CVellumarkCtrl::Set##Name(Type v) { \
    Name = v;                              \
    SetModifiedFlag();                     \
  }
VELLUMARK_PLAIN_SETTER(JpgQuality, int32_t)
VELLUMARK_PLAIN_SETTER(TextBold, bool)
VELLUMARK_PLAIN_SETTER(TextColor, OLE_COLOR)
VELLUMARK_PLAIN_SETTER(TextFont, const std::string&)
VELLUMARK_PLAIN_SETTER(TextItalic, bool)
VELLUMARK_PLAIN_SETTER(TextSize, int16_t)
VELLUMARK_PLAIN_SETTER(ZoomValue, double)
VELLUMARK_PLAIN_SETTER(TiffCompression, int32_t)
VELLUMARK_PLAIN_SETTER(SumbitUndo, bool)
VELLUMARK_PLAIN_SETTER(CenterValueX, int32_t)
VELLUMARK_PLAIN_SETTER(CenterValueY, int32_t)
#undef VELLUMARK_PLAIN_SETTER

void CVellumarkCtrl::SetScrollBarMode(bool v) {
  ScrollBarMode = v;
  UpdateScrollBars();
  Repaint();
  SetModifiedFlag();
}

void CVellumarkCtrl::SetFileName(const std::string& v) {
  FileName = v;
  LoadImage(v);
  SetModifiedFlag();
}

void CVellumarkCtrl::SetVFPAlign(int16_t v) {
  VFPAlign = v;
  AutoAlign = true;
  Repaint();
  Align = VFPAlign;
  PlaceImage();
  SetModifiedFlag();
}

VELLUMARK_PROPERTY(Align);
VELLUMARK_PROPERTY(BackStyle);
VELLUMARK_PROPERTY(BorderColor);
VELLUMARK_PROPERTY(BorderWidth);
VELLUMARK_PROPERTY(JpgQuality);
VELLUMARK_PROPERTY(ShowBorder);
VELLUMARK_PROPERTY(TextBold);
VELLUMARK_PROPERTY(TextColor);
VELLUMARK_PROPERTY(TextFont);
VELLUMARK_PROPERTY(TextItalic);
VELLUMARK_PROPERTY(TextSize);
VELLUMARK_PROPERTY(ZoomValue);
VELLUMARK_PROPERTY(TiffCompression);
VELLUMARK_PROPERTY(MovementMode);
VELLUMARK_PROPERTY(ScrollBarMode);
VELLUMARK_PROPERTY(FileName);
VELLUMARK_PROPERTY(SumbitUndo);
VELLUMARK_PROPERTY(VFPAlign);
VELLUMARK_PROPERTY(CenterValueX);
VELLUMARK_PROPERTY(CenterValueY);
VELLUMARK_PROPERTY(Appearance);
VELLUMARK_PROPERTY(BackColor);
VELLUMARK_PROPERTY(Enabled);
VELLUMARK_PROPERTY(ForeColor);

}  // namespace vellumark
