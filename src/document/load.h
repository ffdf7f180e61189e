// File-name checks shared by loading and saving; what loading does to a
// decoded image before it is shown.
#pragma once

#include <string>

#include "platform/imaging/imaging_types.h"

namespace vellumark {

class Bitmap;
struct CDocumentOptions;

// Applies the loading options (AutoOrient, ColorManaged) to a freshly
// decoded image (its selected frame).
void PrepareDecodedImage(const CDocumentOptions& options, Bitmap& image);

// The loading sequence's check that the image can be turned: two half
// turns. Skipped where they provably give back the same image (same pixels,
// format, resolution and items: see Bitmap::FlipsInPlace). Not Ok when the
// first turn fails; like the turns, the second turn's failure is not told.
Status TurnTwiceByHalf(Bitmap& image);

// The text from the last "." of `path` to its end, in upper case; empty
// when the path has no ".".
std::string PathExtension(const std::string& path);
// .BMP .DIB .GIF .PNG .JPG .JPE .JPEG .TIF .TIFF .WMF .EMF
bool HasLoadableExtension(const std::string& path);
// .TIF .TIFF
bool HasTiffExtension(const std::string& path);
// Whether anything (file, directory, ...) exists at `path`.
bool PathExists(const std::string& path);

}  // namespace vellumark
