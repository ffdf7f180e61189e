// The HEIF still-image container (ISO/IEC 23008-12 on the ISO base media
// file format) read box by box: the items of a file, their properties and
// references and where their bytes lie. Coded images are decoded elsewhere
// (heif_codec.cpp); nothing here depends on a codec library, so hostile
// files can be fuzzed against this reader alone. Every count and size a
// file declares is checked against the file's own size and
// kDecodeLimits.ContainerEntries before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumark::codecs {

// 'nclx' colour information (ITU-T H.273 code points).
struct HeifNclx {
  bool present = false;
  uint16_t primaries = 2, transfer = 2, matrix = 2;  // 2: unspecified
  bool fullRange = false;
};

struct HeifExtent {
  uint64_t offset = 0, length = 0;  // length 0: to the end of the file or idat
};

struct HeifItem {
  uint32_t id = 0;
  std::string type;         // "hvc1", "grid", "Exif", "mime", ...
  std::string contentType;  // of 'mime' items ("application/rdf+xml")
  bool hidden = false;

  // Properties.
  std::vector<uint8_t> hvcC;       // HEVC decoder configuration record
  uint32_t width = 0, height = 0;  // 'ispe'; 0 when absent
  std::vector<uint8_t> icc;        // 'colr' of type prof/rICC
  HeifNclx nclx;
  int rotation = 0;                     // 'irot': quarter turns anticlockwise
  int mirror = -1;                      // 'imir': 0 top-bottom, 1 left-right, -1 none
  std::vector<uint8_t> bitsPerChannel;  // 'pixi'
  std::string auxType;                  // 'auxC' (alpha: urn:...:alpha, urn:mpeg:hevc:2015:auxid:1)

  // References from this item.
  std::vector<uint32_t> tiles;  // 'dimg': the images a grid is made of
  uint32_t thumbnailOf = 0;     // 'thmb'
  uint32_t auxiliaryOf = 0;     // 'auxl'
  uint32_t describes = 0;       // 'cdsc': metadata of that item

  // Where its bytes are.
  bool inIdat = false;  // construction method 1 (else 0: file offsets)
  std::vector<HeifExtent> extents;
};

struct HeifFile {
  uint32_t primary = 0;
  std::vector<HeifItem> items;
  uint64_t idatOffset = 0, idatSize = 0;  // the 'idat' payload in the file

  const HeifItem* Find(uint32_t id) const;
};

// Whether the first bytes of a file are a HEIF 'ftyp' of an HEVC-coded
// image ('heic', 'heix', 'heim', 'heis', 'mif1' without AVIF, ...).
bool LooksLikeHeif(const uint8_t* head, size_t size);

// Reads the boxes of a file. False, with `why`, for a file that is not a
// well-formed HEIF image file or declares more than the limits allow.
bool ParseHeif(const uint8_t* data, size_t size, HeifFile& out, std::string& why);

// The bytes of `item` (its extents joined). False when they lie outside the
// file (or idat) or add up to more than `limit`.
bool HeifItemData(const uint8_t* data, size_t size, const HeifFile& file, const HeifItem& item, uint64_t limit,
                  std::vector<uint8_t>& out);

// A 'grid' item's payload: tiles of rows x columns, cropped to width x height.
struct HeifGrid {
  uint32_t rows = 0, columns = 0, width = 0, height = 0;
};
bool ParseHeifGrid(const std::vector<uint8_t>& payload, HeifGrid& out);

// An 'hvcC' record: the NAL units (VPS, SPS, PPS, SEI) to send before an
// item's data, and the byte count of the lengths in front of its NAL units.
struct HevcConfig {
  int lengthSize = 4;
  std::vector<std::vector<uint8_t>> parameterSets;
};
bool ParseHevcConfig(const std::vector<uint8_t>& hvcC, HevcConfig& out);

// The luma size an HEVC sequence parameter set NAL unit (with its two-byte
// header) declares, before any cropping. False if it cannot be read.
bool HevcSpsSize(const uint8_t* nal, size_t size, uint32_t& width, uint32_t& height);

// ---- Rules shared by the HEIF and AVIF readers ----

// The EXIF Orientation of an image shown turned by 'irot' (`rotation`
// quarter turns anticlockwise) and then mirrored by 'imir' (`mirror` 0
// top-bottom, 1 left-right, -1 none): the orientation whose upright turn is
// that turn.
uint16_t OrientationOfTransform(int rotation, int mirror);

// Where the TIFF structure of an 'Exif' item starts: the item begins with
// the offset of the TIFF header (some writers leave it out, or put "Exif\0\0"
// in front). Moves `data`/`size` past what comes before it.
void SkipExifItemHeader(const uint8_t*& data, size_t& size);

}  // namespace vellumark::codecs
