// Saving the current image in the raster formats, converting files from
// one format to another, and exporting single TIFF pages.
#include <algorithm>
#include <cctype>

#include "adjust/black_white.h"
#include "control/dispatch_binding.h"
#include "document/load.h"
#include "platform/codecs/codec_registry.h"
#include "platform/files/temporary_file.h"

namespace vellumark {

namespace {

struct OutputFormat {
  const char* mime;
  const char* extension;
};
constexpr OutputFormat kBmp{"image/bmp", ".bmp"}, kGif{"image/gif", ".gif"}, kJpeg{"image/jpeg", ".jpg"},
    kPng{"image/png", ".png"}, kTiff{"image/tiff", ".tiff"};

// TiffCompression (0 LZW, 1 CCITT3, 2 CCITT4, 3 RLE, 4 none) as encoder value.
int32_t TiffEncoderValue(int32_t tiffCompression) {
  switch (tiffCompression) {
    case 1: return EncoderValueCompressionCCITT3;
    case 2: return EncoderValueCompressionCCITT4;
    case 3: return EncoderValueCompressionRle;
    case 4: return EncoderValueCompressionNone;
    default: return EncoderValueCompressionLZW;
  }
}

bool NeedsBlackWhite(int32_t tiffCompression) { return tiffCompression >= 1 && tiffCompression <= 3; }

// Saves `image` to `path` + the format's extension (always appended).
bool SaveAs(const Bitmap& image, const std::string& path, const OutputFormat& format,
            const EncoderParameter* param = nullptr) {
  return SaveImageToFile(image, path + format.extension, FindEncoderClsid(format.mime), param) == Ok;
}

// The source of a conversion, decoded; invalid when a check fails.
std::unique_ptr<Bitmap> DecodeSource(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty() || !HasLoadableExtension(source) || !PathExists(source))
    return Bitmap::Invalid();
  return LoadBitmapFromFile(source);
}

// Compression names of the TIFF query and the encoder values they map to.
int32_t EncoderValueForCompressionName(const std::string& name) {
  if (name == "CCITT Group 3 FAX") return EncoderValueCompressionCCITT3;
  if (name == "CCITT Group 4 FAX") return EncoderValueCompressionCCITT4;
  if (name == "Packbits - Macintosh RLE") return EncoderValueCompressionRle;
  if (name == "Uncompressed") return EncoderValueCompressionNone;
  return EncoderValueCompressionLZW;  // "LZW", "Unknown" and every other compression
}

}  // namespace

bool CVellumarkCtrl::SaveAsBmp(const std::string& FilePath) {
  return CurrentImage && !FilePath.empty() && SaveAs(*CurrentImage, FilePath, kBmp);
}

bool CVellumarkCtrl::SaveAsGif(const std::string& FilePath) {
  return CurrentImage && !FilePath.empty() && SaveAs(*CurrentImage, FilePath, kGif);
}

bool CVellumarkCtrl::SaveAsPng(const std::string& FilePath) {
  return CurrentImage && !FilePath.empty() && SaveAs(*CurrentImage, FilePath, kPng);
}

bool CVellumarkCtrl::SaveAsJpg(const std::string& FilePath) {
  if (!CurrentImage || FilePath.empty()) return false;
  const EncoderParameter quality{EncoderQuality, JpgQuality};
  return SaveAs(*CurrentImage, FilePath, kJpeg, &quality);
}

bool CVellumarkCtrl::RebuildThroughBitmapFile() {
  // The bitmap file is a temporary of our own: created exclusively in the
  // host's folder (or the system's when that is not writable), without a
  // name where the file system allows, and removed on every path.
  auto temp = TemporaryFile::Create({HostDirectory, ""}, "TempBmp", ".bmp", TemporaryFile::Naming::Unnamed);
  if (!temp) return false;
  FileBytes bytes;
  if (EncodeImage(*CurrentImage, FindEncoderClsid(kBmp.mime), nullptr, bytes) != Ok || !temp->Write(bytes)) return false;
  if (!temp->Read(bytes)) return false;
  auto decoded = LoadBitmapFromMemory(bytes.data(), bytes.size());
  if (!decoded->IsValid()) return false;
  auto copy = decoded->Clone();
  if (!copy->IsValid()) return false;
  CurrentImage = std::move(copy);
  CurrentImage->RotateFlip(Rotate180FlipNone);
  CurrentImage->RotateFlip(Rotate180FlipNone);
  ReapplyRememberedTags(*CurrentImage);
  return true;
}

bool CVellumarkCtrl::SaveAsTif(const std::string& FilePath) {
  if (!CurrentImage || FilePath.empty()) return false;
  if (!NeedsBlackWhite(TiffCompression) && !RebuildThroughBitmapFile()) return false;
  if (NeedsBlackWhite(TiffCompression)) ConvertImageToBlackWhite();
  const EncoderParameter compression{EncoderCompression, TiffEncoderValue(TiffCompression)};
  return SaveAs(*CurrentImage, FilePath, kTiff, &compression);
}

bool CVellumarkCtrl::ConvertToBmp(const std::string& SourcePath, const std::string& DestinationPath) {
  const auto image = DecodeSource(SourcePath, DestinationPath);
  return image->IsValid() && SaveAs(*image, DestinationPath, kBmp);
}

bool CVellumarkCtrl::ConvertToGif(const std::string& SourcePath, const std::string& DestinationPath) {
  const auto image = DecodeSource(SourcePath, DestinationPath);
  return image->IsValid() && SaveAs(*image, DestinationPath, kGif);
}

bool CVellumarkCtrl::ConvertToJpg(const std::string& SourcePath, const std::string& DestinationPath) {
  const auto image = DecodeSource(SourcePath, DestinationPath);
  const EncoderParameter quality{EncoderQuality, JpgQuality};
  return image->IsValid() && SaveAs(*image, DestinationPath, kJpeg, &quality);
}

bool CVellumarkCtrl::ConvertToPng(const std::string& SourcePath, const std::string& DestinationPath) {
  const auto image = DecodeSource(SourcePath, DestinationPath);
  return image->IsValid() && SaveAs(*image, DestinationPath, kPng);
}

bool CVellumarkCtrl::ConvertToTif(const std::string& SourcePath, const std::string& DestinationPath) {
  auto image = DecodeSource(SourcePath, DestinationPath);
  if (!image->IsValid()) return false;
  const EncoderParameter compression{EncoderCompression, TiffEncoderValue(TiffCompression)};
  if (NeedsBlackWhite(TiffCompression)) {
    image = ThresholdToBlackWhite(*image);
    if (!image->IsValid()) return false;
  }
  return SaveAs(*image, DestinationPath, kTiff, &compression);
}

bool CVellumarkCtrl::ExportFrame(const std::string& SourcePath, const std::string& DestinationPath,
                                 const std::string& Type, int32_t Page) {
  if (SourcePath.empty() || DestinationPath.empty() || !HasTiffExtension(SourcePath) || !PathExists(SourcePath) ||
      Page <= 0 || GetFrameCount(SourcePath) < Page)
    return false;
  auto image = LoadBitmapFromFile(SourcePath);
  if (!image->IsValid() || image->SelectActiveFrame(FrameDimensionPage, static_cast<uint32_t>(Page - 1)) != Ok)
    return false;
  std::string type = Type;
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
  if (type == "BMP") return SaveAs(*image, DestinationPath, kBmp);
  if (type == "GIF") return SaveAs(*image, DestinationPath, kGif);
  if (type == "PNG") return SaveAs(*image, DestinationPath, kPng);
  if (type == "JPG" || type == "JPEG") {
    const EncoderParameter quality{EncoderQuality, JpgQuality};
    return SaveAs(*image, DestinationPath, kJpeg, &quality);
  }
  if (type == "TIF" || type == "TIFF") {
    const EncoderParameter compression{EncoderCompression, EncoderValueForCompressionName(GetTifCompression(SourcePath))};
    return SaveAs(*image, DestinationPath, kTiff, &compression);
  }
  return false;
}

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
}

}  // namespace vellumark
