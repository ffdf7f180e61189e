// DIB header and colour-table parsing for the BMP codec and the metafile player.
#include "platform/codecs/dib_reader.h"

#include <algorithm>

#include "platform/codecs/codec_support.h"

namespace vellumark::codecs {

// Turns raw DIB bytes into a header description and then into an opaque palette. ReadDibHeader
// clears its output, picks the field layout by header size and records where the colour table
// begins. ReadDibColorTable takes the entry size and count from that filled DibInfo, and its
// pointer must already stand at the table.
bool ReadDibHeader(const uint8_t* p, size_t avail, DibInfo& h) {
  if (p == nullptr || avail < 12) return false;
  h = DibInfo{};
  h.headerSize = Le32(p);
  if ((h.headerSize != 12 && h.headerSize < 16) || avail < h.headerSize) return false;
  h.tableOffset = h.headerSize;
  if (h.headerSize == 12) {
    h.core = h.os2 = true;
    h.width = Le16(p + 4);
    h.height = Le16(p + 6);
    h.planes = Le16(p + 8);
    h.bitCount = Le16(p + 10);
  } else {
    h.os2 = h.headerSize <= 64 && h.headerSize != 40 && h.headerSize != 52 && h.headerSize != 56;
    h.width = static_cast<int32_t>(Le32(p + 4));
    const int32_t height = static_cast<int32_t>(Le32(p + 8));
    h.topDown = height < 0;
    // Widened before negating: a stored height of -2147483648 becomes 2147483648, which int32_t
    // cannot hold.
    h.height = height < 0 ? -int64_t(height) : height;
    h.planes = Le16(p + 12);
    h.bitCount = Le16(p + 14);
    // A field the header is too short for reads as 0 instead of picking up the bytes after it;
    // compression at 16 needs a header of 20 bytes.
    auto field = [&](size_t at) { return h.headerSize >= at + 4 ? Le32(p + at) : 0u; };
    h.compression = field(16);
    h.pelsX = field(24);
    h.pelsY = field(28);
    h.colorsUsed = field(32);
    if (h.headerSize >= 52)
      for (int i = 0; i < 3; ++i) h.masks[i] = Le32(p + 40 + 4 * i);
    if (h.headerSize >= 56) h.masks[3] = Le32(p + 52);
    // A 40-byte header keeps its bit-field masks after it.
    if (h.headerSize == 40 && (h.compression == kDibBitFields || h.compression == kDibAlphaBitFields)) {
      const int n = h.compression == kDibAlphaBitFields ? 4 : 3;
      if (avail < 40 + 4 * size_t(n)) return false;
      for (int i = 0; i < n; ++i) h.masks[i] = Le32(p + 40 + 4 * i);
      h.tableOffset += 4 * size_t(n);
    }
  }
  return h.width > 0 && h.height > 0;
}

std::vector<ARGB> ReadDibColorTable(const uint8_t* p, size_t avail, const DibInfo& h) {
  const size_t entrySize = h.ColorEntrySize();
  // The division drops a partial last entry: 10 bytes of 4-byte entries give at most 2 colours.
  const size_t count = std::min(h.ColorEntries(), avail / entrySize);
  std::vector<ARGB> table(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = p + i * entrySize;
    table[i] = MakeARGB(255, e[2], e[1], e[0]);
  }
  return table;
}

}  // namespace vellumark::codecs
