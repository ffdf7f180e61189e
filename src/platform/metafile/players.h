// The EMF and WMF players behind PlayMetafile: header parsing and record
// playback onto a Cairo context.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/metafile/drawing_work.h"
#include "platform/metafile/gdi_state.h"
#include "platform/metafile/metafile.h"
#include "platform/metafile/record_reader.h"

namespace vellumark::metafile {

struct EmfHeader {
  int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;  // 0.01 mm
  uint32_t bytes = 0;                                                    // size of the metafile as the header says
  uint32_t handles = 0;
  Pt devicePixels, deviceMillimetres;
  double dpiX = 96, dpiY = 96;
  bool emfPlus = false, dual = false;
  double plusDpiX = 96, plusDpiY = 96;  // logical resolution of the EMF+ records
};

struct WmfHeader {
  bool placeable = false;
  double left = 0, top = 0, width = 0, height = 0;  // logical frame (bbox or first window)
  double dpi = 96;
  uint16_t objects = 0;
  size_t recordsStart = 0;
};

bool ParseEmfHeader(const RecordReader& file, EmfHeader& header);
bool ParseWmfHeader(const RecordReader& file, WmfHeader& header);

// Set when a file consists of one image drawn 1:1 at whole pixels onto the
// empty canvas; the player then copies its non-premultiplied pixels instead
// of reading back the premultiplied surface, so that translucent pixels keep
// their exact values.
struct ExactImage {
  std::shared_ptr<const std::vector<uint32_t>> pixels;  // non-premultiplied ARGB
  int width = 0, height = 0;
  int x = 0, y = 0;  // output position
  int drawCountAfter = -1;
};

// Nesting depth of metafiles embedded in EMF+ image objects.
constexpr int kMaxNesting = 3;

// Plays the records onto `cr`; `deviceToOutput` maps the reference device
// (EMF) or the logical frame (WMF, see WmfHeader) to output pixels. False
// for a malformed file, and when `work` is spent (playing stops at the
// record that spent it).
bool PlayEmf(const RecordReader& file, const EmfHeader& header, cairo_t* cr, const cairo_matrix_t& deviceToOutput,
             int depth, ExactImage* exact, DrawingWork& work);
bool PlayWmf(const RecordReader& file, const WmfHeader& header, cairo_t* cr, int outWidth, int outHeight,
             DrawingWork& work);

// Renders an embedded metafile (EMF+ metafile images) into premultiplied
// pixels of width x height, charged to the drawing work of the file that
// holds it. False when it cannot be played.
bool RenderNested(const uint8_t* data, size_t size, int depth, int width, int height, DibImage& out, DrawingWork& work);

}  // namespace vellumark::metafile
