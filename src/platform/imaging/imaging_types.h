// Basic value types of the imaging layer: status codes, pixel formats,
// rectangles, palettes, property items and frame-dimension identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumark {

// Result of every imaging operation. Only Ok counts as success.
enum Status : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// Pixel formats, with the numeric values hosts and stored data know them by.
enum PixelFormat : int32_t {
  PixelFormatUndefined = 0,
  PixelFormat1bppIndexed = 0x30101,
  PixelFormat4bppIndexed = 0x30402,
  PixelFormat8bppIndexed = 0x30803,
  PixelFormat16bppGrayScale = 0x101004,
  PixelFormat16bppRGB555 = 0x21005,
  PixelFormat16bppRGB565 = 0x21006,
  PixelFormat16bppARGB1555 = 0x61007,
  PixelFormat24bppRGB = 0x21808,
  PixelFormat32bppRGB = 0x22009,
  PixelFormat32bppARGB = 0x26200A,
  PixelFormat32bppPARGB = 0xE200B,
  PixelFormat48bppRGB = 0x10300C,
  PixelFormat64bppARGB = 0x34400D,
  PixelFormat64bppPARGB = 0x1C400E,
};

// Bits per pixel encoded in the format value (bits 8..15); 0 for unknown values.
constexpr int GetPixelFormatSize(PixelFormat f) { return (static_cast<int32_t>(f) >> 8) & 0xFF; }
constexpr bool IsIndexedPixelFormat(PixelFormat f) { return (static_cast<int32_t>(f) & 0x10000) != 0; }
constexpr bool IsAlphaPixelFormat(PixelFormat f) { return (static_cast<int32_t>(f) & 0x40000) != 0; }
constexpr bool IsPremultipliedPixelFormat(PixelFormat f) { return (static_cast<int32_t>(f) & 0x80000) != 0; }
// True for the fifteen formats above (Undefined excluded).
bool IsKnownPixelFormat(PixelFormat f);
// Human-readable name ("32bppARGB"), for diagnostics and tests.
const char* PixelFormatName(PixelFormat f);
// Bytes of one row of `width` pixels, padded to four bytes.
inline int32_t DefaultStride(int width, PixelFormat f) {
  return static_cast<int32_t>(((static_cast<int64_t>(GetPixelFormatSize(f)) * width + 31) / 32) * 4);
}

struct Point {
  int X = 0, Y = 0;
};
struct PointF {
  float X = 0, Y = 0;
};
struct Rect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  int GetRight() const { return X + Width; }
  int GetBottom() const { return Y + Height; }
};
struct RectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

// ARGB colour value, 0xAARRGGBB.
using ARGB = uint32_t;
constexpr ARGB MakeARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// Palette flags.
enum PaletteFlags : uint32_t { PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4 };
struct ColorPalette {
  uint32_t Flags = 0;
  std::vector<ARGB> Entries;
};

// Lock modes for LockBits.
enum ImageLockMode : unsigned { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

// Description of locked pixels. With ImageLockModeUserInputBuf the caller
// supplies Scan0 and Stride; otherwise LockBits fills them.
struct BitmapData {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int32_t Stride = 0;
  PixelFormat Format = PixelFormatUndefined;
  void* Scan0 = nullptr;
  // Private to the bitmap between LockBits and UnlockBits.
  Rect LockedRect;
  unsigned LockFlags = 0;
  std::vector<uint8_t> OwnedBuffer;
};

// Property item type codes.
enum PropertyTagType : uint16_t {
  PropertyTagTypeByte = 1,
  PropertyTagTypeASCII = 2,
  PropertyTagTypeShort = 3,
  PropertyTagTypeLong = 4,
  PropertyTagTypeRational = 5,
  PropertyTagTypeUndefined = 7,
  PropertyTagTypeSLONG = 9,
  PropertyTagTypeSRational = 10,
};

// One metadata item of an image: identifier, type code and value bytes
// (the length is value.size()). Multi-byte values are little-endian.
struct PropertyItem {
  uint32_t Id = 0;
  uint16_t Type = 0;
  std::vector<uint8_t> Value;
  uint32_t Length() const { return static_cast<uint32_t>(Value.size()); }
};

// 128-bit identifier, stored in the usual textual byte order.
struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  std::array<uint8_t, 8> Data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};
// Frame dimensions: multi-page (TIFF) and time (animated GIF).
extern const Guid FrameDimensionPage;
extern const Guid FrameDimensionTime;
extern const Guid FrameDimensionResolution;

// Rotate-flip types in their usual numbering.
enum RotateFlipType : int {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,
  Rotate270FlipX = 7,
  RotateNoneFlipY = Rotate180FlipX,
  Rotate90FlipY = Rotate270FlipX,
  Rotate180FlipY = RotateNoneFlipX,
  Rotate270FlipY = Rotate90FlipX,
  RotateNoneFlipXY = Rotate180FlipNone,
};

}  // namespace vellumark
