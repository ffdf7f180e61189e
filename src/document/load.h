// File-name checks shared by loading and saving; what loading does to a
// decoded image before it is shown.
#pragma once

#include <string>

namespace vellumark {

class Bitmap;
struct CDocumentOptions;

// Applies the loading options (AutoOrient, ColorManaged) to a freshly
// decoded image (its selected frame).
void PrepareDecodedImage(const CDocumentOptions& options, Bitmap& image);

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
