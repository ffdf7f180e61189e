// Image decoders and encoders: loading bitmaps from files or memory, the
// encoder list by MIME type, and saving with one encoder parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/codecs/decode_limits.h"
#include "platform/imaging/bitmap.h"

namespace vellumark {

// Bytes of a whole image file. Decoders that decode frames later (TIFF
// pages, GIF frames) keep a reference to them.
using FileBytes = std::vector<uint8_t>;

// Largest pixel store a decoder allocates for one frame (1 GiB; the other
// limits of decoders are in decode_limits.h). Files whose frame would need
// more are refused (UnknownImageFormat with OutOfMemory as the bitmap's
// status) before anything that large is allocated: this keeps tiny
// "decompression bomb" files from exhausting memory.
constexpr uint64_t kMaxDecodedPixelBytes = kDecodeLimits.PixelBytes;
// Largest file read by LoadBitmapFromFile.
constexpr uint64_t kMaxImageFileBytes = kDecodeLimits.FileBytes;

// Whether a width x height frame of `bitsPerPixel` fits the limit above.
bool FitsDecodeLimit(uint64_t width, uint64_t height, unsigned bitsPerPixel);
// The decode note of a frame refused by that limit.
std::string DecodeLimitNote(uint64_t width, uint64_t height);

// ---- Decoders ----

// What a load asks of the decoders beyond the pixels as stored.
struct DecodeOptions {
  // CMYK pixels with an embedded CMYK profile are converted through it to
  // sRGB while decoding (the CMYK samples are gone once a decoder made RGB
  // of them); every other profile is applied afterwards (ConvertToSrgb).
  bool ColorManaged = false;
};

// One decoder. `Matches` looks at the first bytes of a file (up to 64, fewer
// for short files) and says whether the file is of this decoder's kind.
// `Decode` turns the whole file into a bitmap; it never answers null and
// reports a failure as an invalid bitmap (Bitmap::Invalid) carrying the
// reason. A decoder sets the bitmap's raw format to its MIME type.
struct ImageDecoder {
  std::string MimeType;  // "image/png", "image/x-wmf", ...
  std::function<bool(const uint8_t* head, size_t size)> Matches;
  std::function<std::unique_ptr<Bitmap>(std::shared_ptr<const FileBytes> file)> Decode;
};

// Adds a decoder after the built-in ones (BMP/DIB, GIF, JPEG, PNG, TIFF).
// Meant to be called from a static initialiser in the decoder's own file,
// e.g. the metafile player:
//
//   static const bool kRegistered = RegisterDecoder({"image/x-wmf", MatchesWmf, DecodeWmf});
//
// Answers true. The first registered decoder whose Matches accepts a file
// decodes it.
bool RegisterDecoder(ImageDecoder decoder);

// Decodes the file at `path`, whatever its name: the content decides the
// decoder. Never null; on failure the bitmap is invalid and its
// GetLastStatus() tells why (FileNotFound, UnknownImageFormat,
// OutOfMemory, ...). The bitmap owns everything it needs: no file handle
// stays open.
std::unique_ptr<Bitmap> LoadBitmapFromFile(const std::string& path, const DecodeOptions& options = {});
// The same for a file already in memory.
std::unique_ptr<Bitmap> LoadBitmapFromMemory(std::shared_ptr<const FileBytes> file, const DecodeOptions& options = {});
std::unique_ptr<Bitmap> LoadBitmapFromMemory(const uint8_t* data, size_t size, const DecodeOptions& options = {});

// ---- Encoders ----

// Encoder parameter categories.
extern const Guid EncoderQuality;      // {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}, value 0..100
extern const Guid EncoderCompression;  // {E09D739D-CCD4-44EE-8EBA-3FBF8BE4FC58}, EncoderValue below
// Categories of our own (no such GDI+ parameter exists):
// JPEG chroma subsampling as 444, 422 or 420 (the default).
extern const Guid EncoderChromaSubsampling;  // {6B2D3A1E-5C0F-4E8B-9A47-3F1D2C8E5B01}
// PNG deflate level 0..9 (6, the default, is zlib's own default).
extern const Guid EncoderCompressionLevel;  // {6B2D3A1E-5C0F-4E8B-9A47-3F1D2C8E5B02}

// Values of the compression parameter (TIFF encoder).
enum EncoderValue : int32_t {
  EncoderValueCompressionLZW = 2,
  EncoderValueCompressionCCITT3 = 3,
  EncoderValueCompressionCCITT4 = 4,
  EncoderValueCompressionRle = 5,  // written as PackBits
  EncoderValueCompressionNone = 6,
};

// One parameter with one long value.
struct EncoderParameter {
  Guid Category;
  int32_t Value = 0;
};
// The parameters of one encode; an encoder reads the categories it knows.
using EncoderParameters = std::span<const EncoderParameter>;
// The first parameter of `category`, or null.
const EncoderParameter* FindEncoderParameter(EncoderParameters params, const Guid& category);

struct ImageCodecInfo {
  Guid Clsid;
  std::string MimeType;           // "image/jpeg"
  std::string FormatDescription;  // "JPEG"
  std::string FilenameExtension;  // "*.JPG;*.JPEG;*.JPE;*.JFIF"
};

// The encoders: BMP, JPEG, GIF, TIFF, PNG.
const std::vector<ImageCodecInfo>& GetImageEncoders();
// Class identifier of the first encoder whose MIME type equals `mime`
// exactly (case-sensitive), or the zero identifier.
Guid FindEncoderClsid(const std::string& mime);

// Encodes `image` with the encoder `clsid` into `out`. `param` may be null.
// The JPEG encoder takes EncoderQuality (no clamping beyond 0..100) and
// EncoderChromaSubsampling, the PNG encoder EncoderCompressionLevel, the
// TIFF encoder EncoderCompression (CCITT3/CCITT4 need a 1bppIndexed image);
// a parameter an encoder does not know is ignored. Answers Ok or the failure
// (InvalidParameter for a zero or unknown clsid, an invalid image or a value
// the encoder refuses).
Status EncodeImage(const Bitmap& image, const Guid& clsid, EncoderParameters params, FileBytes& out);
Status EncodeImage(const Bitmap& image, const Guid& clsid, const EncoderParameter* param, FileBytes& out);
// Encodes and writes the file at `path` (created or truncated). A file that
// cannot be written completely is removed again.
Status SaveImageToFile(const Bitmap& image, const std::string& path, const Guid& clsid, EncoderParameters params);
Status SaveImageToFile(const Bitmap& image, const std::string& path, const Guid& clsid, const EncoderParameter* param);

}  // namespace vellumark
