// The clipboard the control copies images to and pastes them from: the
// desktop's (X11 through GTK) when a display is available, otherwise one
// local to the process.
#pragma once

#include <memory>
#include <string>

#include "platform/imaging/bitmap.h"

namespace vellumark {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Puts a copy of `image` on the clipboard, replacing what was there.
  // False when the image cannot be offered (invalid, no memory).
  virtual bool SetImage(const Bitmap& image) = 0;
  // The image on the clipboard (24bppRGB or, when it carries alpha,
  // 32bppARGB from the desktop; the format given to SetImage locally); null
  // when the clipboard holds no image.
  virtual std::unique_ptr<Bitmap> GetImage() = 0;
  // The desktop clipboard is served from this process's event loop: a host
  // without a running main loop calls this to answer other programs'
  // pending requests. Does nothing for the local clipboard.
  virtual void DispatchPending() {}
  // True for the desktop clipboard.
  virtual bool IsDesktop() const { return false; }
};

// A clipboard that lives in this process only.
std::unique_ptr<Clipboard> CreateLocalClipboard();
// The CLIPBOARD selection of an X11 display ("" for the default display);
// null when the display cannot be opened.
std::unique_ptr<Clipboard> CreateDesktopClipboard(const std::string& display = "");

// The clipboard controls use: made on first use, the desktop's when the
// default display opens, else a local one.
Clipboard& SystemClipboard();
// Replaces the clipboard controls use (hosts that manage their own display,
// tests) and answers the previous one. Null restores the default choice.
std::unique_ptr<Clipboard> SetSystemClipboard(std::unique_ptr<Clipboard> clipboard);

}  // namespace vellumark
