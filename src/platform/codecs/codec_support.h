// Helpers shared by the codec files: the built-in decoder and encoder entry
// points, byte-order reading, frame allocation within the decode limit and
// the property identifiers the codecs fill in.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/codec_registry.h"

namespace vellumark::codecs {

// ---- Built-in codecs (one file each) ----
ImageDecoder BmpDecoder();
ImageDecoder DibDecoder();  // packed DIB without a file header; tried last
ImageDecoder GifDecoder();
ImageDecoder JpegDecoder(const DecodeOptions& options = {});
ImageDecoder PngDecoder();
ImageDecoder TiffDecoder(const DecodeOptions& options = {});

Status EncodeBmp(const Bitmap& image, EncoderParameters params, FileBytes& out);
Status EncodeGif(const Bitmap& image, EncoderParameters params, FileBytes& out);
Status EncodeJpeg(const Bitmap& image, EncoderParameters params, FileBytes& out);
Status EncodePng(const Bitmap& image, EncoderParameters params, FileBytes& out);
Status EncodeTiff(const Bitmap& image, EncoderParameters params, FileBytes& out);
// Optional codecs, present when their library was found at build time
// (VELLUMARK_HAVE_WEBP, VELLUMARK_HAVE_AVIF); their decoders register
// themselves.
Status EncodeWebp(const Bitmap& image, EncoderParameters params, FileBytes& out);
Status EncodeAvif(const Bitmap& image, EncoderParameters params, FileBytes& out);

// A failed decode: an invalid bitmap carrying `why`.
inline std::unique_ptr<Bitmap> Refuse(Status why = UnknownImageFormat) { return Bitmap::Invalid(why); }

// Makes `into` a zeroed width x height frame of `format` unless the frame
// would exceed kMaxDecodedPixelBytes (then OutOfMemory, nothing allocated).
Status AllocateFrame(Bitmap& into, uint64_t width, uint64_t height, PixelFormat format);
// A new bitmap the same way; invalid on failure.
std::unique_ptr<Bitmap> NewFrame(uint64_t width, uint64_t height, PixelFormat format);

// Little- and big-endian reads from a byte pointer.
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Appending little-endian values to a byte vector.
inline void PutLe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  PutLe16(v, x & 0xFFFF);
  PutLe16(v, x >> 16);
}

// Property items of the value types the codecs produce.
PropertyItem ShortItem(uint32_t id, std::vector<uint16_t> values);
PropertyItem LongItem(uint32_t id, std::vector<uint32_t> values);
PropertyItem ByteItem(uint32_t id, std::vector<uint8_t> bytes, uint16_t type = PropertyTagTypeByte);
PropertyItem AsciiItem(uint32_t id, const std::string& text);  // NUL-terminated
PropertyItem RationalItem(uint32_t id, std::vector<std::pair<uint32_t, uint32_t>> values);

// Identifiers of the items the codecs attach (besides plain TIFF/EXIF tags).
enum PropertyTagId : uint32_t {
  PropertyTagImageDescription = 0x010E,
  PropertyTagEquipMake = 0x010F,
  PropertyTagEquipModel = 0x0110,
  PropertyTagXResolution = 0x011A,
  PropertyTagYResolution = 0x011B,
  PropertyTagResolutionUnit = 0x0128,
  PropertyTagSoftwareUsed = 0x0131,
  PropertyTagDateTime = 0x0132,
  PropertyTagArtist = 0x013B,
  PropertyTagWhitePoint = 0x013E,
  PropertyTagPrimaryChromaticities = 0x013F,
  PropertyTagGamma = 0x0301,
  PropertyTagXmp = 0x02BC,  // TIFF XMLPacket: the XMP packet of any format
  PropertyTagICCProfileDescriptor = 0x0302,
  PropertyTagSRGBRenderingIntent = 0x0303,
  PropertyTagImageTitle = 0x0320,
  PropertyTagCopyright = 0x8298,
  PropertyTagExifIFD = 0x8769,
  PropertyTagICCProfile = 0x8773,
  PropertyTagGpsIFD = 0x8825,
  PropertyTagExifUserComment = 0x9286,
  PropertyTagFrameDelay = 0x5100,
  PropertyTagLoopCount = 0x5101,
  PropertyTagGlobalPalette = 0x5102,
  PropertyTagIndexBackground = 0x5103,
  PropertyTagIndexTransparent = 0x5104,
  PropertyTagPixelUnit = 0x5110,
  PropertyTagPixelPerUnitX = 0x5111,
  PropertyTagPixelPerUnitY = 0x5112,
};

// Pixels of a bitmap as rows of 24bppRGB, 32bppARGB or another format the
// bitmap converts to; used by encoders that take fewer formats than a
// bitmap can hold. Empty when the conversion is not supported.
std::vector<uint8_t> ReadPixelsAs(const Bitmap& image, PixelFormat format, int32_t& stride);

// The rows of a bitmap in the format an encoder takes, one at a time: the
// bitmap's own rows when it is stored in that format (no copy), otherwise
// each row converted into a buffer of one row.
class RowSource {
 public:
  RowSource(const Bitmap& image, PixelFormat format);
  // False when the bitmap's format does not convert to the one asked for.
  bool ok() const { return ok_; }
  // Row y from the top; a converted row stays valid until the next call.
  const uint8_t* Row(int y);

 private:
  const Bitmap& image_;
  PixelFormat format_;
  bool ok_ = false, direct_ = false;
  ColorPalette palette_;
  std::vector<uint8_t> row_;
};

// Dots per inch from a density in pixels per metre (0 when absent).
inline float DpiFromPixelsPerMetre(double ppm) { return static_cast<float>(ppm * 0.0254); }
inline uint32_t PixelsPerMetreFromDpi(float dpi) { return static_cast<uint32_t>(dpi / 0.0254 + 0.5); }

}  // namespace vellumark::codecs
