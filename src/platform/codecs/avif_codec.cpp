// AVIF decoder and encoder on libavif: still images of 8 to 12 bits (deeper
// ones as 16 bits per channel), with or without alpha; image sequences as
// frames in the time dimension; EXIF, XMP and ICC as property items. Saving
// writes 8-bit 4:4:4 AVIF whose quantiser follows the quality parameter,
// with the image's EXIF block and ICC profile.
#include <avif/avif.h>

#include <algorithm>
#include <cmath>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/exif_writer.h"
#include "platform/codecs/heif_container.h"

namespace vellumark::codecs {
namespace {

// Turns file bytes into a Bitmap and back through libavif. DecodeAvif parses the file, checks its
// size, decodes the first frame and collects the metadata; for a sequence it also attaches an
// AvifFrames, which opens its own decoder over the same shared bytes when a frame is first asked
// for. StoreImage does the pixel conversion on both paths. MatchesAvif and DecodeAvif join the
// decoder registry through a static initialiser, while EncodeAvif stands alone and shares no state
// with decoding.
constexpr uint32_t kMaxFrames = kDecodeLimits.Frames;

// libavif objects must be released by their own destroy functions; with these deleters in a
// unique_ptr, an early return needs no cleanup code.
struct DecoderDeleter {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
struct ImageDeleter {
  void operator()(avifImage* i) const { avifImageDestroy(i); }
};
// Owns the buffer that avifEncoderWrite allocates, which has to be released with avifRWDataFree,
// also when writing fails. Copying is deleted because two owners would free the same buffer twice.
struct RWData {
  avifRWData data = AVIF_DATA_EMPTY;
  RWData() = default;
  ~RWData() { avifRWDataFree(&data); }
  RWData(const RWData&) = delete;
  RWData& operator=(const RWData&) = delete;
};

using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoder parsed over the file (which must outlive it); null on failure.
Decoder OpenDecoder(const FileBytes& file) {
  Decoder d(avifDecoderCreate());
  if (!d) return nullptr;
  // This limit counts pixels, so the byte budget is divided by 8, the bytes per pixel of the
  // widest format StoreImage produces (64 bits).
  d->imageSizeLimit =
      static_cast<uint32_t>(std::min<uint64_t>(kMaxDecodedPixelBytes / 8, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  d->imageCountLimit = kMaxFrames;
  // libavif reads from this memory in place instead of copying it, so decoding a later frame still
  // touches the file bytes.
  if (avifDecoderSetIOMemory(d.get(), file.data(), file.size()) != AVIF_RESULT_OK) return nullptr;
  if (avifDecoderParse(d.get()) != AVIF_RESULT_OK) return nullptr;
  return d;
}

constexpr uint32_t kOrientationTag = 0x0112;

// The orientation libavif leaves to us: it does not apply 'irot'/'imir'.
uint16_t OrientationOf(const avifImage& image) {
  // The angle counts quarter turns. Mirroring uses -1 for "none" because 0 and 1 both name a real
  // axis.
  const int rotation = image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle % 4 : 0;
  const int mirror = image.transformFlags & AVIF_TRANSFORM_IMIR ? image.imir.mode & 1 : -1;
  return OrientationOfTransform(rotation, mirror);
}

std::vector<PropertyItem> MetadataItems(const avifImage& image) {
  std::vector<PropertyItem> items;
  if (image.exif.size > 0) {
    const uint8_t* p = image.exif.data;
    size_t n = image.exif.size;
    SkipExifItemHeader(p, n);
    items = ReadExifItems(p, n);
  }
  // Rotation and mirroring properties (which libavif does not apply) as the
  // EXIF Orientation they amount to, unless the EXIF says it already.
  const bool hasOrientation =
      std::any_of(items.begin(), items.end(), [](const PropertyItem& i) { return i.Id == kOrientationTag; });
  const uint16_t orientation = OrientationOf(image);
  // Orientation 1 means upright and adds nothing, so it is left out. An Orientation found in the
  // EXIF wins even if the transform properties disagree, which keeps the tag from appearing twice.
  if (!hasOrientation && orientation != 1) items.push_back(ShortItem(kOrientationTag, {orientation}));
  if (image.xmp.size > 0) items.push_back(ByteItem(PropertyTagXmp, {image.xmp.data, image.xmp.data + image.xmp.size}));
  if (image.icc.size > 0)
    items.push_back(ByteItem(PropertyTagICCProfile, {image.icc.data, image.icc.data + image.icc.size}));
  return items;
}

// The decoder's current image into `into`: 24/32 bits for 8-bit images,
// 48/64 bits for deeper ones.
Status StoreImage(const avifImage& image, Bitmap& into) {
  const bool alpha = image.alphaPlane != nullptr;
  const bool deep = image.depth > 8;
  const PixelFormat f = deep ? (alpha ? PixelFormat64bppARGB : PixelFormat48bppRGB)
                             : (alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
  // AllocateFrame applies the decode limit and gives the bitmap its new size and format, so Row(0)
  // and Stride() may be used only after it has succeeded.
  const Status s = AllocateFrame(into, image.width, image.height, f);
  if (s != Ok) return s;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  // The bitmap's pixels lie in memory with blue first. Samples of 10 or 12 bits are scaled by
  // libavif to the 16 bits of each channel.
  rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.depth = deep ? 16 : 8;
  rgb.pixels = into.Row(0);
  rgb.rowBytes = static_cast<uint32_t>(into.Stride());
  return avifImageYUVToRGB(&image, &rgb) == AVIF_RESULT_OK ? Ok : UnknownImageFormat;
}

// Serves the frames of a sequence on demand. The decoder is kept between calls, so frames asked
// for in order continue from the last one. Members are destroyed in reverse order of declaration:
// decoder_ must stay below file_, whose bytes it reads.
class AvifFrames final : public FrameSource {
 public:
  AvifFrames(std::shared_ptr<const FileBytes> file, uint32_t count, std::vector<PropertyItem> items)
      : file_(std::move(file)), count_(count), items_(std::move(items)) {}
  Guid Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return count_; }
  Status DecodeFrame(uint32_t index, Bitmap& into) override {
    if (index >= count_) return InvalidParameter;
    if (!decoder_) decoder_ = OpenDecoder(*file_);
    // After a failure the decoder is dropped, so the next request starts with a fresh parse and
    // not from a half-advanced state.
    if (!decoder_ || avifDecoderNthImage(decoder_.get(), index) != AVIF_RESULT_OK) {
      decoder_.reset();
      return UnknownImageFormat;
    }
    const Status s = StoreImage(*decoder_->image, into);
    if (s != Ok) return s;
    into.SetAllPropertyItems(items_);
    into.SetRawFormat("image/avif");
    return Ok;
  }

 private:
  std::shared_ptr<const FileBytes> file_;
  uint32_t count_;
  std::vector<PropertyItem> items_;
  Decoder decoder_;
};

std::unique_ptr<Bitmap> DecodeAvif(std::shared_ptr<const FileBytes> file) {
  Decoder d = OpenDecoder(*file);
  if (!d || d->imageCount < 1) return Refuse();
  const avifImage& first = *d->image;
  // The dimensions are known from parsing alone, so an oversized image is refused before its
  // pixels are decoded. 64 bits per pixel is the largest format StoreImage can choose.
  if (!FitsDecodeLimit(first.width, first.height, 64)) return Refuse(OutOfMemory);
  if (avifDecoderNextImage(d.get()) != AVIF_RESULT_OK) return Refuse();
  std::vector<PropertyItem> items = MetadataItems(*d->image);
  const auto count = static_cast<uint32_t>(std::min<int>(d->imageCount, kMaxFrames));
  if (count > 1) {
    std::vector<uint32_t> delays;
    for (uint32_t i = 0; i < count; ++i) {
      avifImageTiming timing;
      // Durations come in seconds and are stored in hundredths: 0.04 s becomes 4. A frame whose
      // timing cannot be read gets 0, so the list keeps one entry per frame.
      delays.push_back(avifDecoderNthImageTiming(d.get(), i, &timing) == AVIF_RESULT_OK
                           ? static_cast<uint32_t>(std::lround(timing.duration * 100))
                           : 0);
    }
    items.push_back(LongItem(PropertyTagFrameDelay, delays));
  }
  // The 1 x 1 bitmap is a placeholder; StoreImage resets it to the real size and format.
  auto out = Bitmap::Create(1, 1, PixelFormat24bppRGB);
  const Status s = StoreImage(*d->image, *out);
  if (s != Ok) return Refuse(s);
  out->SetAllPropertyItems(items);
  if (count > 1) out->SetFrameSource(std::make_shared<AvifFrames>(file, count, items));
  out->SetRawFormat("image/avif");
  return out;
}

bool MatchesAvif(const uint8_t* h, size_t n) {
  // Twelve bytes cover the box size, the box type and the major brand, the least that can be
  // compared.
  if (n < 12 || std::memcmp(h + 4, "ftyp", 4) != 0) return false;
  // The major brand, or a compatible brand within the first bytes we see.
  const uint32_t boxSize = std::min<uint32_t>(Be32(h), static_cast<uint32_t>(n));
  // The four bytes at offset 12 are the minor version, not a brand, so the loop visits 8, 16, 20
  // and so on. The bound keeps each comparison inside both the box and the bytes given.
  for (uint32_t at = 8; at + 4 <= boxSize; at += at == 8 ? 8 : 4)
    if (std::memcmp(h + at, "avif", 4) == 0 || std::memcmp(h + at, "avis", 4) == 0) return true;
  return false;
}

// Runs during static initialisation. That works in whatever order the files are initialised,
// because Decoders() builds its list on the first call.
const bool kRegistered = RegisterDecoder({"image/avif", MatchesAvif, DecodeAvif});

}  // namespace

Status EncodeAvif(const Bitmap& image, EncoderParameters params, FileBytes& out) {
  const EncoderParameter* param = FindEncoderParameter(params, EncoderQuality);
  int quality = 75;
  if (param && param->Category == EncoderQuality) {
    if (param->Value < 0 || param->Value > 100) return InvalidParameter;
    quality = param->Value;
  }
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w <= 0 || h <= 0) return InvalidParameter;
  const bool alpha = IsAlphaPixelFormat(image.GetPixelFormat());
  int32_t stride = 0;
  // Bringing every source format to 32 bits leaves one pixel path into libavif. An empty result
  // covers formats that have no conversion.
  std::vector<uint8_t> pixels = ReadPixelsAs(image, PixelFormat32bppARGB, stride);
  if (pixels.empty()) return InvalidParameter;

  std::unique_ptr<avifImage, ImageDeleter> yuv(
      avifImageCreate(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, AVIF_PIXEL_FORMAT_YUV444));
  if (!yuv) return OutOfMemory;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, yuv.get());
  rgb.format = AVIF_RGB_FORMAT_BGRA;
  rgb.depth = 8;
  rgb.pixels = pixels.data();
  rgb.rowBytes = static_cast<uint32_t>(stride);
  // Sources without alpha also arrive as BGRA here, so the fourth byte must be ignored for them.
  rgb.ignoreAlpha = !alpha;
  if (avifImageRGBToYUV(yuv.get(), &rgb) != AVIF_RESULT_OK) return GenericError;

  const std::vector<PropertyItem> items = image.GetAllPropertyItems();
  for (const PropertyItem& item : items)
    if (item.Id == PropertyTagICCProfile && !item.Value.empty())
      avifImageSetProfileICC(yuv.get(), item.Value.data(), item.Value.size());
  const FileBytes exif = BuildExifBlock(items);
  if (!exif.empty()) avifImageSetMetadataExif(yuv.get(), exif.data(), exif.size());

  std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!encoder) return OutOfMemory;
  // Quality 100 is the finest quantiser, 0 the coarsest.
  const int quantizer = AVIF_QUANTIZER_WORST_QUALITY - (quality * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
  // Equal minimum and maximum pin the quantiser, so the encoder cannot move away from the
  // requested quality.
  encoder->minQuantizer = encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quality >= 100 ? AVIF_QUANTIZER_LOSSLESS : quantizer;
  encoder->speed = 8;
  RWData encoded;
  if (avifEncoderWrite(encoder.get(), yuv.get(), &encoded.data) != AVIF_RESULT_OK) return GenericError;
  // The bytes are copied out because the RWData destructor frees libavif's buffer on return.
  out.assign(encoded.data.data, encoded.data.data + encoded.data.size);
  return Ok;
}

}  // namespace vellumark::codecs
