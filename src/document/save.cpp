// Saving the current image in the raster formats, converting files from
// one format to another, and exporting single TIFF pages.
#include <algorithm>
#include <array>
#include <cctype>

#include "adjust/black_white.h"
#include "control/dispatch_binding.h"
#include "document/load.h"
#include "platform/codecs/codec_registry.h"

namespace vellumark {

namespace {

// Writes images to disk in the format chosen, from three kinds of source: the control's current
// image, a file being converted, or one page of a TIFF. All of them end in SaveAs, which appends
// the extension, finds the encoder by MIME type and turns the status into words; NoteOutcome
// stores those words and answers true when there are none. Conversions and exports decode a bitmap
// of their own and leave CurrentImage alone. Saving as TIFF is the exception among the saves,
// since it first rebuilds CurrentImage or makes it black and white.
struct OutputFormat {
  const char* mime;
  // Kept with its leading dot, which SaveAs relies on when it appends it and WriteFailure skips
  // when it names the encoder.
  const char* extension;
};
constexpr OutputFormat kBmp{"image/bmp", ".bmp"}, kGif{"image/gif", ".gif"}, kJpeg{"image/jpeg", ".jpg"},
    kPng{"image/png", ".png"}, kTiff{"image/tiff", ".tiff"}, kWebp{"image/webp", ".webp"}, kAvif{"image/avif", ".avif"};

// TiffCompression (0 LZW, 1 CCITT3, 2 CCITT4, 3 RLE, 4 none) as encoder value.
int32_t TiffEncoderValue(int32_t tiffCompression) {
  switch (tiffCompression) {
    case 1:
      return EncoderValueCompressionCCITT3;
    case 2:
      return EncoderValueCompressionCCITT4;
    case 3:
      return EncoderValueCompressionRle;
    case 4:
      return EncoderValueCompressionNone;
    // Covers 0 and every value outside the list, so a stored 7 or -1 saves as LZW instead of
    // failing.
    default:
      return EncoderValueCompressionLZW;
  }
}

// The CCITT codings hold only black and white pixels, so the image must be reduced before they are
// used. The range has to stay in step with the cases of TiffEncoderValue; values outside it, which
// include the LZW fallback, keep their colours.
bool NeedsBlackWhite(int32_t tiffCompression) { return tiffCompression >= 1 && tiffCompression <= 3; }

// The JPEG encoder's parameters: JpgQuality as stored, and JpgSubsampling
// (444 and 422 as named, every other value 4:2:0).
struct JpegParameters {
  // Callers hold the struct in a named local, so this array outlives the SaveAs call that reads
  // it.
  std::array<EncoderParameter, 2> list;
  explicit JpegParameters(const CDocumentOptions& o)
      : list{{{EncoderQuality, o.JpgQuality},
              {EncoderChromaSubsampling,
               o.JpgSubsampling == 444 || o.JpgSubsampling == 422 ? o.JpgSubsampling : 420}}} {}
};

// The PNG encoder's deflate level from PngCompression.
EncoderParameter PngParameter(const CDocumentOptions& o) {
  // Out-of-range settings are pulled to the nearest end: 12 becomes 9 and -3 becomes 0.
  return {EncoderCompressionLevel, std::clamp(o.PngCompression, 0, 9)};
}

// Why writing `path` failed with `s`, in words.
std::string WriteFailure(Status s, const std::string& path, const OutputFormat& format) {
  switch (s) {
    // The empty text is what NoteOutcome takes for success.
    case Ok:
      return "";
    case FileNotFound:
    // Both statuses get a look at the folder, so that a missing directory can be named as the
    // cause instead of a bare write failure.
    case Win32Error: {
      const size_t slash = path.find_last_of('/');
      // "a.bmp" gives ".", "/a.bmp" gives "/" and "/out/x/a.bmp" gives "/out/x". The root needs
      // its own case because cutting at position 0 would leave an empty string, which PathExists
      // reports as missing.
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      return "cannot write " + path + (PathExists(folder) ? "" : ": folder not found");
    }
    case AccessDenied:
      return "cannot write " + path + ": permission denied";
    case OutOfMemory:
      return "out of memory encoding the image";
    case InvalidParameter:
      // Adding 1 steps over the dot, so ".webp" reads "the webp encoder refused the image".
      return std::string("the ") + (format.extension + 1) + " encoder refused the image";
    default:
      return "cannot write " + path;
  }
}

// Saves `image` to `path` + the format's extension (always appended);
// answers why it failed, "" on success.
std::string SaveAs(const Bitmap& image, const std::string& path, const OutputFormat& format,
                   EncoderParameters params = {}) {
  // A name that already has an extension gets a second one: "scan" becomes "scan.tiff", but
  // "scan.tif" becomes "scan.tif.tiff". The full target is also the name shown in error texts.
  const std::string target = path + format.extension;
  return WriteFailure(SaveImageToFile(image, target, FindEncoderClsid(format.mime), params), target, format);
}
std::string SaveAs(const Bitmap& image, const std::string& path, const OutputFormat& format,
                   const EncoderParameter* param) {
  // A null parameter becomes an empty list, so the count never claims an entry that is not there.
  return SaveAs(image, path, format, EncoderParameters(param, param ? 1 : 0));
}

// Why the current image cannot be saved to `path` at all; "" when it may be.
std::string SaveProblem(const std::unique_ptr<Bitmap>& image, const std::string& path) {
  // The null test has to stand first, as IsValid is called through the pointer. The save methods
  // dereference CurrentImage only after this check has passed.
  if (!image || !image->IsValid()) return "no image to save";
  if (path.empty()) return "no file name given";
  return "";
}

// The source of a conversion, decoded; invalid (with `why`) when a check fails.
std::unique_ptr<Bitmap> DecodeSource(const std::string& source, const std::string& destination, std::string& why) {
  // The first failing check gives the reason, and the file is read only when all of them pass. An
  // empty destination is caught here too, before any decoding is spent on it.
  why = source.empty() || destination.empty() ? "no file name given"
        : !HasLoadableExtension(source)
            ? "not an image file name (.bmp .dib .gif .jpg .jpe .jpeg .png .tif .tiff .wmf .emf)"
        : !PathExists(source) ? "file not found"
                              : "";
  if (!why.empty()) return Bitmap::Invalid();
  auto image = LoadBitmapFromFile(source);
  // The decoder's own note is preferred to the general text. A note on an image that did decode is
  // dropped, so the conversion goes on, whereas loading into the control would record it.
  if (!image->IsValid()) why = image->GetDecodeNote().empty() ? "cannot decode the file" : image->GetDecodeNote();
  return image;
}

// Compression names of the TIFF query and the encoder values they map to.
int32_t EncoderValueForCompressionName(const std::string& name) {
  // The comparison is exact, so these names must match the text GetTifCompression returns; one
  // that differs in any character falls through to LZW.
  if (name == "CCITT Group 3 FAX") return EncoderValueCompressionCCITT3;
  if (name == "CCITT Group 4 FAX") return EncoderValueCompressionCCITT4;
  if (name == "Packbits - Macintosh RLE") return EncoderValueCompressionRle;
  if (name == "Uncompressed") return EncoderValueCompressionNone;
  return EncoderValueCompressionLZW;  // "LZW", "Unknown" and every other compression
}

}  // namespace

// The pattern of the saves: find a reason not to save, otherwise encode the current image, and in
// both cases record the outcome and return it.
bool CVellumarkCtrl::SaveAsBmp(const std::string& FilePath) {
  if (const std::string why = SaveProblem(CurrentImage, FilePath); !why.empty()) return NoteOutcome(why);
  return NoteOutcome(SaveAs(*CurrentImage, FilePath, kBmp));
}

bool CVellumarkCtrl::SaveAsGif(const std::string& FilePath) {
  if (const std::string why = SaveProblem(CurrentImage, FilePath); !why.empty()) return NoteOutcome(why);
  return NoteOutcome(SaveAs(*CurrentImage, FilePath, kGif));
}

bool CVellumarkCtrl::SaveAsPng(const std::string& FilePath) {
  if (const std::string why = SaveProblem(CurrentImage, FilePath); !why.empty()) return NoteOutcome(why);
  // A named local is needed because SaveAs takes the parameter by address.
  const EncoderParameter level = PngParameter(document_.Options());
  return NoteOutcome(SaveAs(*CurrentImage, FilePath, kPng, &level));
}

bool CVellumarkCtrl::SaveAsJpg(const std::string& FilePath) {
  if (const std::string why = SaveProblem(CurrentImage, FilePath); !why.empty()) return NoteOutcome(why);
  const JpegParameters jpeg(document_.Options());
  return NoteOutcome(SaveAs(*CurrentImage, FilePath, kJpeg, jpeg.list));
}

// The modern formats take JpgQuality as JPEG does (WebP at 100 is lossless);
// they answer false in a build without their library.
bool CVellumarkCtrl::SaveAsWebp(const std::string& FilePath) {
  if (const std::string why = SaveProblem(CurrentImage, FilePath); !why.empty()) return NoteOutcome(why);
  // Only the quality is passed; JpgSubsampling has no effect on this format, nor on AVIF below.
  const EncoderParameter quality{EncoderQuality, document_.Options().JpgQuality};
  return NoteOutcome(SaveAs(*CurrentImage, FilePath, kWebp, &quality));
}

bool CVellumarkCtrl::SaveAsAvif(const std::string& FilePath) {
  if (const std::string why = SaveProblem(CurrentImage, FilePath); !why.empty()) return NoteOutcome(why);
  const EncoderParameter quality{EncoderQuality, document_.Options().JpgQuality};
  return NoteOutcome(SaveAs(*CurrentImage, FilePath, kAvif, &quality));
}

// Swaps CurrentImage for what a bitmap file of it would give back. The swap comes only after
// encoding, decoding and cloning have all succeeded, so a false answer leaves the old image in
// place and the remembered tags unspent.
bool CVellumarkCtrl::RebuildThroughBitmapFile() {
  // The bitmap file is decoded from the bytes its encoder made: they are
  // what a disk would give back, so the image comes back as a bitmap file
  // gives it (its pixel format, its resolution in whole pixels per metre,
  // no items) without the file being written and read.
  auto bytes = std::make_shared<FileBytes>();
  if (EncodeImage(*CurrentImage, FindEncoderClsid(kBmp.mime), nullptr, *bytes) != Ok) return false;
  auto decoded = LoadBitmapFromMemory(std::move(bytes));
  if (!decoded->IsValid()) return false;
  auto copy = decoded->Clone();
  if (!copy->IsValid()) return false;
  CurrentImage = std::move(copy);
  TurnTwiceByHalf(*CurrentImage);
  // The bitmap form carries no property items, so the remembered tags are written onto the new
  // image. This must follow the swap, or they would go to the bitmap being discarded; the call
  // also empties the remembered values.
  document_.ReapplyRememberedTags(*CurrentImage);
  return true;
}

bool CVellumarkCtrl::SaveAsTif(const std::string& FilePath) {
  if (const std::string why = SaveProblem(CurrentImage, FilePath); !why.empty()) return NoteOutcome(why);
  // LZW and uncompressed saves take the detour through the bitmap form; compressions 1 to 3 skip
  // it and are turned black and white instead. The two conditions exclude each other, so exactly
  // one preparation runs.
  if (!NeedsBlackWhite(document_.Options().TiffCompression) && !RebuildThroughBitmapFile())
    return NoteOutcome("cannot prepare the image for TIFF (bitmap copy)");
  // The control's own picture is converted, as SaveAs then writes CurrentImage; ConvertToTif does
  // the same to a private copy.
  if (NeedsBlackWhite(document_.Options().TiffCompression)) ConvertImageToBlackWhite();
  const EncoderParameter compression{EncoderCompression, TiffEncoderValue(document_.Options().TiffCompression)};
  return NoteOutcome(SaveAs(*CurrentImage, FilePath, kTiff, &compression));
}

// The source is written as decoded: PrepareDecodedImage is not called, so AutoOrient and
// ColorManaged play no part in conversions.
bool CVellumarkCtrl::ConvertToBmp(const std::string& SourcePath, const std::string& DestinationPath) {
  std::string why;
  const auto image = DecodeSource(SourcePath, DestinationPath, why);
  // An empty reason guarantees a valid image, so it is dereferenced only in that case. The other
  // conversions rely on the same rule.
  return NoteOutcome(why.empty() ? SaveAs(*image, DestinationPath, kBmp) : why);
}

bool CVellumarkCtrl::ConvertToGif(const std::string& SourcePath, const std::string& DestinationPath) {
  std::string why;
  const auto image = DecodeSource(SourcePath, DestinationPath, why);
  return NoteOutcome(why.empty() ? SaveAs(*image, DestinationPath, kGif) : why);
}

bool CVellumarkCtrl::ConvertToJpg(const std::string& SourcePath, const std::string& DestinationPath) {
  std::string why;
  const auto image = DecodeSource(SourcePath, DestinationPath, why);
  // Conversions use the document's save settings just as saving the current image does.
  const JpegParameters jpeg(document_.Options());
  return NoteOutcome(why.empty() ? SaveAs(*image, DestinationPath, kJpeg, jpeg.list) : why);
}

bool CVellumarkCtrl::ConvertToPng(const std::string& SourcePath, const std::string& DestinationPath) {
  std::string why;
  const auto image = DecodeSource(SourcePath, DestinationPath, why);
  const EncoderParameter level = PngParameter(document_.Options());
  return NoteOutcome(why.empty() ? SaveAs(*image, DestinationPath, kPng, &level) : why);
}

bool CVellumarkCtrl::ConvertToTif(const std::string& SourcePath, const std::string& DestinationPath) {
  std::string why;
  auto image = DecodeSource(SourcePath, DestinationPath, why);
  // Returns early because the thresholding below needs a decoded image to work on.
  if (!why.empty()) return NoteOutcome(why);
  const EncoderParameter compression{EncoderCompression, TiffEncoderValue(document_.Options().TiffCompression)};
  if (NeedsBlackWhite(document_.Options().TiffCompression)) {
    // The result replaces only the local bitmap, and it is checked because the thresholding can
    // fail even when the source decoded.
    image = ThresholdToBlackWhite(*image);
    if (!image->IsValid()) return NoteOutcome("cannot make the black-and-white image for the compression");
  }
  return NoteOutcome(SaveAs(*image, DestinationPath, kTiff, &compression));
}

// Writes one page, counted from 1, as a file of the named type. The current image, page file and
// page index stay as they are.
bool CVellumarkCtrl::ExportFrame(const std::string& SourcePath, const std::string& DestinationPath,
                                 const std::string& Type, int32_t Page) {
  // The order keeps the costly test last, since GetFrameCount decodes the whole file. The messages
  // below repeat the checks in turn, so whatever is left over must be the page number.
  if (SourcePath.empty() || DestinationPath.empty() || !HasTiffExtension(SourcePath) || !PathExists(SourcePath) ||
      Page <= 0 || GetFrameCount(SourcePath) < Page)
    return NoteOutcome(DestinationPath.empty() || SourcePath.empty() ? "no file name given"
                       : !HasTiffExtension(SourcePath)               ? "not a TIFF file name (.tif or .tiff)"
                       : !PathExists(SourcePath)                     ? "file not found"
                                                 : "no page " + std::to_string(Page) + " in the file");
  auto image = LoadBitmapFromFile(SourcePath);
  // Frames count from 0, so page 3 is frame 2; the test for Page <= 0 above keeps the subtraction
  // from wrapping to a huge unsigned index.
  if (!image->IsValid() || image->SelectActiveFrame(FrameDimensionPage, static_cast<uint32_t>(Page - 1)) != Ok)
    return NoteOutcome("page " + std::to_string(Page) + " cannot be decoded");
  // Matching uses an upper-case copy, so "png" and "Png" both work, while Type keeps its spelling
  // for the error message at the end.
  std::string type = Type;
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
  if (type == "BMP") return NoteOutcome(SaveAs(*image, DestinationPath, kBmp));
  if (type == "GIF") return NoteOutcome(SaveAs(*image, DestinationPath, kGif));
  if (type == "PNG") {
    const EncoderParameter level = PngParameter(document_.Options());
    return NoteOutcome(SaveAs(*image, DestinationPath, kPng, &level));
  }
  if (type == "JPG" || type == "JPEG") {
    const JpegParameters jpeg(document_.Options());
    return NoteOutcome(SaveAs(*image, DestinationPath, kJpeg, jpeg.list));
  }
  // A TIFF page keeps the compression of its source and ignores the TiffCompression setting: a
  // source reported as "CCITT Group 4 FAX" is written with the CCITT4 encoder value.
  if (type == "TIF" || type == "TIFF") {
    const EncoderParameter compression{EncoderCompression,
                                       EncoderValueForCompressionName(GetTifCompression(SourcePath))};
    return NoteOutcome(SaveAs(*image, DestinationPath, kTiff, &compression));
  }
  // Reached only after the page has decoded, so a bad path or page is reported ahead of a bad
  // type. WebP and AVIF end up here too, as export offers no branch for them.
  return NoteOutcome("unknown export type \"" + Type + "\"");
}

// Makes the save, convert and export methods callable by the host, with the two settings for JPEG
// subsampling and PNG level. RebuildThroughBitmapFile is left out, being a step of SaveAsTif.
void RegisterSaveMembers(ControlBindings& b) {
  VELLUMARK_BIND_METHOD(b, SaveAsBmp);
  VELLUMARK_BIND_METHOD(b, SaveAsGif);
  VELLUMARK_BIND_METHOD(b, SaveAsJpg);
  VELLUMARK_BIND_METHOD(b, SaveAsPng);
  VELLUMARK_BIND_METHOD(b, SaveAsTif);
  VELLUMARK_BIND_METHOD(b, ConvertToBmp);
  VELLUMARK_BIND_METHOD(b, ConvertToGif);
  VELLUMARK_BIND_METHOD(b, ConvertToJpg);
  VELLUMARK_BIND_METHOD(b, ConvertToPng);
  VELLUMARK_BIND_METHOD(b, ConvertToTif);
  VELLUMARK_BIND_METHOD(b, ExportFrame);
  VELLUMARK_BIND_METHOD(b, SaveAsWebp);
  VELLUMARK_BIND_METHOD(b, SaveAsAvif);
  VELLUMARK_BIND_PROPERTY(b, JpgSubsampling);
  VELLUMARK_BIND_PROPERTY(b, PngCompression);
}

}  // namespace vellumark
