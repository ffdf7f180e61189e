// The control's window: client area, scroll bars, cursor, paint and input
// messages. Backends (headless, GTK) implement WindowBackend; the control
// sees only Window and WindowHandler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/imaging/bitmap.h"

namespace vellumark {

// Key and button state flags of mouse messages.
enum MouseKeyFlags : unsigned {
  MK_LBUTTON = 0x0001,
  MK_RBUTTON = 0x0002,
  MK_SHIFT = 0x0004,
  MK_CONTROL = 0x0008,
  MK_MBUTTON = 0x0010,
};

enum ScrollBarId : int { SB_HORZ = 0, SB_VERT = 1 };

// Scroll request codes.
enum ScrollCode : int {
  SB_LINEUP = 0,
  SB_LINELEFT = 0,
  SB_LINEDOWN = 1,
  SB_LINERIGHT = 1,
  SB_PAGEUP = 2,
  SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3,
  SB_PAGERIGHT = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_LEFT = 6,
  SB_BOTTOM = 7,
  SB_RIGHT = 7,
  SB_ENDSCROLL = 8,
};

enum class CursorKind { Arrow, Hand, SizeAll };

// State of one scroll bar. Position stays within Min .. Max - max(Page - 1, 0).
struct ScrollBarState {
  bool Visible = false;
  int Min = 0;
  int Max = 0;
  int Page = 0;
  int Pos = 0;
  int TrackPos = 0;
};

// Thickness in pixels a shown scroll bar takes from the client area.
constexpr int kScrollBarThickness = 17;

// Invalid colour answered for points outside the client area.
constexpr uint32_t CLR_INVALID = 0xFFFFFFFF;

// What the window calls on the control, in the order messages arrive.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual int OnCreate(int width, int height) = 0;  // -1 refuses creation
  virtual void OnSize(int type, int cx, int cy) = 0;
  virtual void OnDestroy() = 0;
  // Fill `surface` with the window's background before a paint that was
  // asked to erase it (a new or resized window counts as one).
  virtual void OnEraseBackground(Bitmap& surface) {}
  // Paint the client area into `surface` (a 32bppRGB bitmap of the client size).
  virtual void OnPaint(Bitmap& surface) = 0;
  virtual void OnMouseMove(unsigned flags, int x, int y) = 0;
  virtual void OnLButtonDown(unsigned flags, int x, int y) = 0;
  virtual void OnLButtonUp(unsigned flags, int x, int y) = 0;
  virtual void OnLButtonDblClk(unsigned flags, int x, int y) = 0;
  virtual void OnRButtonDown(unsigned flags, int x, int y) = 0;
  virtual void OnRButtonUp(unsigned flags, int x, int y) = 0;
  virtual void OnMButtonDown(unsigned flags, int x, int y) = 0;
  virtual void OnMButtonUp(unsigned flags, int x, int y) = 0;
  // Answers whether the message was handled.
  virtual bool OnMouseWheel(unsigned flags, short delta, int x, int y) = 0;
  virtual void OnHScroll(int code, int pos) = 0;
  virtual void OnVScroll(int code, int pos) = 0;
};

// The window as the control uses it. Scroll bars follow the usual window
// rules: a bar is shown or hidden explicitly, a shown bar takes
// kScrollBarThickness from the client area and the control then receives a
// size message.
class Window {
 public:
  virtual ~Window() = default;

  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // Marks the whole client area for repainting; with `erase` the next paint
  // starts from the window's background instead of what was painted before.
  virtual void Invalidate(bool erase = true) = 0;
  virtual bool NeedsPaint() const = 0;
  // Delivers a pending paint now.
  virtual void Update() = 0;

  virtual ScrollBarState GetScrollBar(ScrollBarId bar) const = 0;
  // Answers the previous position; the new one is clamped to the range.
  virtual int SetScrollPos(ScrollBarId bar, int pos, bool redraw = true) = 0;
  virtual int GetScrollPos(ScrollBarId bar) const = 0;
  virtual void SetScrollRange(ScrollBarId bar, int min, int max, bool redraw = true) = 0;
  // Range, page and position together; the page is cut to the range and the
  // position to the range less the page.
  virtual void SetScrollInfo(ScrollBarId bar, int min, int max, int page, int pos, bool redraw = true) = 0;
  virtual void ShowScrollBar(ScrollBarId bar, bool show) = 0;

  virtual void SetCursor(CursorKind cursor) = 0;
  virtual CursorKind GetCursor() const = 0;
  // The colour 0x00BBGGRR of a client pixel as last painted, CLR_INVALID outside.
  virtual uint32_t GetPixel(int x, int y) const = 0;
  // The painted client area (32bppRGB).
  virtual const Bitmap& Surface() const = 0;
  virtual void CaptureMouse(bool capture) = 0;
};

}  // namespace vellumark
