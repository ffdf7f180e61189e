// Windows metafiles (EMF with EMF+, WMF placeable and plain): telling them
// apart, reading their frame, playing them into a bitmap, and recording an
// EMF+ dual metafile that holds an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/codecs/decode_limits.h"
#include "platform/imaging/bitmap.h"

namespace vellumark {

enum class MetafileKind { None, Emf, WmfPlaceable, Wmf };

// Kind of a file from its first bytes (at least 44 for EMF, 22 for WMF).
MetafileKind DetectMetafile(const uint8_t* head, size_t size);

// The frame a metafile is shown in: its size in pixels at its own
// resolution. EMF: the frame rectangle at the reference device's
// resolution. Placeable WMF: the bounding box in its own units, at its
// units per inch. Plain WMF: the first window extent, at 96 dpi;
// without a window, the bounds of what it draws.
struct MetafileFrame {
  MetafileKind kind = MetafileKind::None;
  int width = 0;
  int height = 0;
  float dpiX = 96.0f;
  float dpiY = 96.0f;
  bool emfPlus = false;  // an EMF carrying EMF+ records
  bool dual = false;     // EMF+ with the GDI fallback (dual flag of the EMF+ header)
};

// Reads the header. Ok, or UnknownImageFormat for a file that is not a
// well-formed metafile header.
Status ReadMetafileFrame(const uint8_t* data, size_t size, MetafileFrame& frame);

struct MetafilePlayOptions {
  // When not 0, the picture is scaled down (never up) so that neither side
  // exceeds this many pixels; the resolution is scaled with it.
  int maxDimension = 0;
  // Largest pixel store the player allocates; a larger frame is drawn at the
  // largest resolution that fits (its physical size kept, the resolution
  // scaled down with it). Only a limit too small for one pixel is refused
  // with OutOfMemory.
  uint64_t maxPixelBytes = uint64_t(1) << 30;
  // Output pixels the drawing calls of the file (fills, strokes, blits and
  // text, nested metafiles included) may touch in all. Past it the file is
  // refused with OutOfMemory.
  uint64_t maxDrawPixels = kDecodeLimits.MetafileDrawPixels;
  // Records the file (EMF+ and nested metafiles included) may play; past
  // them it is refused with OutOfMemory.
  uint64_t maxRecords = kDecodeLimits.MetafileRecords;
};

// Plays the metafile into a new 32bppARGB bitmap of its frame size (see
// MetafileFrame), transparent where nothing is drawn, with the frame's
// resolution. Never null: a file that is not a metafile or whose records
// are malformed gives an invalid bitmap (UnknownImageFormat, or OutOfMemory
// for a limit below one pixel or drawing beyond maxDrawPixels). Records the player does not know are
// skipped. An EMF with EMF+ records is played from its EMF+ records, unless
// it is dual and uses EMF+ drawing records the player does not know; then
// its GDI records are played.
std::unique_ptr<Bitmap> PlayMetafile(const uint8_t* data, size_t size, const MetafilePlayOptions& options = {});

// Records an EMF+ dual metafile file at `path`: EMF+ header (dual), the
// image as an EMF+ image object drawn by an EMF+ draw-image record, and as
// GDI fallback an EMR_STRETCHDIBITS with the same pixels. Drawing is
// collected in memory; Close writes the file (created or truncated) and
// answers whether it was written completely. A file that could not be
// written completely is removed again. The reference device is a 96 dpi
// screen; without an explicit frame the frame is the bounds of what was
// drawn, in pixels.
class MetafileRecorder {
 public:
  explicit MetafileRecorder(std::string path);
  ~MetafileRecorder();  // closes when Close was not called
  MetafileRecorder(const MetafileRecorder&) = delete;
  MetafileRecorder& operator=(const MetafileRecorder&) = delete;

  // Draws `image` (any pixel format) at (x, y) with its own width and
  // height in pixels. InvalidParameter for an invalid or empty image.
  Status DrawImage(const Bitmap& image, int x, int y);
  // Writes the file; further drawing fails with WrongState.
  Status Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark
