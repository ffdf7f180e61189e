// CImageDocument: what the control knows about where its image came from
// and how it goes back into a file: the file and save settings, the page
// file and page being stepped through, and the descriptive tag values
// remembered for the TIFF save.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/imaging/bitmap.h"

namespace vellumark {

// The document's automation properties, stored as the host set them.
struct CDocumentOptions {
  std::string FileName;  // assigning it loads the file
  int32_t JpgQuality = 100;
  int32_t TiffCompression = 0;  // CompressionLZW until the host sets it
  // Extension settings of saving (not persisted).
  int32_t JpgSubsampling = 420;  // chroma subsampling of JPEG files: 444, 422, else 4:2:0
  int32_t PngCompression = 6;    // deflate level of PNG files, 0..9
  // Extension settings of loading (not persisted; off, loads give the
  // pixels as stored).
  bool AutoOrient = false;    // turn and flip upright by the EXIF Orientation
  bool ColorManaged = false;  // convert an embedded ICC profile's colours to sRGB
};

class CImageDocument {
 public:
  explicit CImageDocument(std::string hostDirectory) : hostDirectory_(std::move(hostDirectory)) {}

  CDocumentOptions& Options() { return options_; }
  const CDocumentOptions& Options() const { return options_; }

  // Directory of the host's executable, without a trailing separator: where
  // URL loads put their downloads.
  const std::string& HostDirectory() const { return hostDirectory_; }
  void SetHostDirectory(const std::string& directory) { hostDirectory_ = directory; }

  // Artist, Copyright, DateTime, ImageDescription, EquipMake, EquipModel.
  static constexpr size_t kRememberedTagCount = 6;
  using RememberedTagValues = std::array<std::string, kRememberedTagCount>;

  // ---- Pages ----
  // The file NextPage and its siblings step through: the path of the last
  // successful LoadFrame ("" until then).
  const std::string& PageFile() const { return pageFile_; }
  // The 1-based page last loaded by page; -1 until the first.
  int32_t PageIndex() const { return pageIndex_; }
  void SetPageFile(const std::string& path) { pageFile_ = path; }
  void SetPageIndex(int32_t page) { pageIndex_ = page; }

  // ---- Remembered descriptive tags ----
  // The last non-empty value written to each remembered tag since the last
  // TIFF save; tags outside the six are not remembered.
  const RememberedTagValues& RememberedTags() const { return rememberedTags_; }
  void RememberTag(uint32_t id, const std::string& text);
  // Writes every non-empty remembered value onto `image` (the image a TIFF
  // save re-created), then forgets them all.
  void ReapplyRememberedTags(Bitmap& image);

 private:
  CDocumentOptions options_;
  std::string hostDirectory_;
  std::string pageFile_;
  int32_t pageIndex_ = -1;
  RememberedTagValues rememberedTags_;
};

}  // namespace vellumark
