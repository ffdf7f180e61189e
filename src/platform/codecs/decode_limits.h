// How much one image file may make the process allocate and do. Every
// decoder (the built-in ones, the metafile player and any decoder added
// later: WebP, AVIF, JPEG XL, ...) checks the sizes a file declares
// (dimensions, chunk and marker lengths, frame, page, entry and record
// counts) against these limits BEFORE it allocates, and hands the matching
// limits to the libraries it uses. Keep every such limit here, so that this
// one file says what a hostile file can cost. (The metafile player takes
// MetafileFrameBytes for its frame and MetafileDrawPixels for its drawing
// calls.)
//
// A build with VELLUMARK_FUZZING_LIMITS defined (the fuzzing configuration)
// uses the smaller set, so that one fuzz execution stays fast; the product
// uses kProductLimits.
#pragma once

#include <cstdint>

namespace vellumark {

struct DecodeLimits {
  uint64_t PixelBytes;          // pixel store of one decoded frame
  uint64_t FileBytes;           // one file read into memory for decoding
  uint64_t PropertyItemBytes;   // value bytes of all property items of one image
  uint32_t Frames;              // pages (TIFF) or frames (GIF) of one file
  uint32_t IfdEntries;          // entries read from one TIFF/EXIF directory
  uint64_t IfdValueBytes;       // value bytes one TIFF directory may declare in all
  uint64_t ChunkBytes;          // one PNG ancillary chunk, also after decompression
  uint32_t ChunkCache;          // PNG text, sPLT and unknown chunks kept per file
  uint32_t JpegScans;           // scans of one progressive JPEG
  uint64_t MetafileDrawPixels;  // output pixels the fills, strokes, blits and text of one metafile touch
  uint64_t MetafileFrameBytes;  // pixel store a metafile is played into (a larger frame gets fewer dots per inch)
  uint64_t MetafileRecords;     // records one metafile plays, its EMF+ and nested metafiles' records included
  uint32_t ContainerEntries;    // HEIF items, properties, references, extents and grid tiles of one file
};

inline constexpr DecodeLimits kProductLimits{
    .PixelBytes = uint64_t(1) << 30,
    .FileBytes = uint64_t(1) << 30,
    .PropertyItemBytes = uint64_t(16) << 20,
    .Frames = 65535,
    .IfdEntries = 4096,
    .IfdValueBytes = uint64_t(64) << 20,
    .ChunkBytes = uint64_t(4) << 20,
    .ChunkCache = 16,
    .JpegScans = 1000,
    // 16 frames of the largest size (a few seconds of solid fills), far
    // beyond what real drawings pile up.
    .MetafileDrawPixels = uint64_t(1) << 32,
    .MetafileFrameBytes = uint64_t(1) << 30,
    // None in practice: the drawing work above bounds what records cost.
    .MetafileRecords = UINT64_MAX,
    .ContainerEntries = 65536,
};

inline constexpr DecodeLimits kFuzzingLimits{
    .PixelBytes = uint64_t(4) << 20,
    .FileBytes = uint64_t(1) << 20,
    .PropertyItemBytes = uint64_t(1) << 20,
    .Frames = 64,
    .IfdEntries = 512,
    .IfdValueBytes = uint64_t(4) << 20,
    .ChunkBytes = uint64_t(256) << 10,
    .ChunkCache = 16,
    .JpegScans = 100,
    // Allocating, clearing and reading back the frame, then scan-converting
    // what is drawn on it, are most of a metafile execution: 64 KiB frames
    // (128 x 128, small enough for the sanitizer allocator to reuse rather
    // than map anew) and 32 frames' worth of drawing keep one well below a
    // millisecond.
    .MetafileDrawPixels = uint64_t(512) << 10,
    .MetafileFrameBytes = uint64_t(64) << 10,
    // Text is laid out before its pixels are charged, so a file of a few
    // thousand text records (a 130 KB sample: 2,852 records, 839 of them
    // text) costs tens of milliseconds with no fill budget spent: 1,024
    // records play most sample files whole and keep one execution short.
    .MetafileRecords = 1024,
    .ContainerEntries = 1024,
};

#ifdef VELLUMARK_FUZZING_LIMITS
inline constexpr const DecodeLimits& kDecodeLimits = kFuzzingLimits;
#else
inline constexpr const DecodeLimits& kDecodeLimits = kProductLimits;
#endif

}  // namespace vellumark
