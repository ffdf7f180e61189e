// Writing property items as TIFF structures: EXIF blocks for JPEG APP1 and
// PNG eXIf, and the metadata of a TIFF file's first page. Values go out as
// stored, so rationals and type codes stay exact.
#pragma once

#include <vector>

#include "platform/codecs/codec_registry.h"

namespace vellumark::codecs {

// Where an item belongs in a TIFF structure.
enum class TagHome {
  Main,    // IFD0
  Exif,    // EXIF sub-IFD
  Gps,     // GPS sub-IFD
  Ignore,  // pointers, tags that describe pixel storage, the platform's own
           // identifiers (0x5000..0x5FFF: thumbnail, GIF and PNG items)
};
TagHome HomeOfItem(uint32_t id);

// A little-endian TIFF structure (header, IFD0, EXIF and GPS sub-IFDs) of
// the items that belong in one; empty when none does.
FileBytes BuildExifBlock(const std::vector<PropertyItem>& items);

// Rewrites the first IFD of a classic little-endian TIFF file (as the TIFF
// encoder writes it): its own entries stay, the items add the tags it
// lacks, with EXIF and GPS sub-IFDs. The new IFDs are appended and the
// header points to them. False when the file is not such a TIFF.
bool MergeItemsIntoTiff(FileBytes& tiff, const std::vector<PropertyItem>& items);

}  // namespace vellumark::codecs
