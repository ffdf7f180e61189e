// JPEG XL decoder on libjxl: images of any depth (8 bits per channel, or
// 16 for deeper and floating ones), with or without alpha, animations as
// composited frames in the time dimension, EXIF and XMP boxes and an
// embedded ICC profile as property items. Pixels come as stored: the
// codestream's orientation is not applied but reported as the Orientation
// item when the file has no EXIF of its own.
#include <jxl/decode.h>

#include <algorithm>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"

namespace vellumark::codecs {
namespace {

constexpr uint32_t kMaxFrames = kDecodeLimits.Frames;
// Bounds two things: an embedded ICC profile must be smaller than this, and a metadata box buffer
// that has reached it may not grow again.
constexpr size_t kMaxBoxBytes = kDecodeLimits.PropertyItemBytes;
constexpr uint32_t kOrientationTag = 0x0112;

struct DecoderDeleter {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};

// What one pass over the file found.
struct JxlResult {
  std::vector<PropertyItem> items;
  // Gets one entry at each JXL_DEC_FRAME event, so after a full pass its size is also the frame
  // count.
  std::vector<uint32_t> delays;  // per frame, 1/100 s
  bool animated = false;
};

// One metadata box being collected.
class BoxCollector {
 public:
  // Hands libjxl a pointer into `data_`, which must not be resized until the buffer is released. A
  // non-empty `kind_` marks a box as being collected.
  void Start(JxlDecoder* d, const char* type) {
    kind_ = type;
    data_.assign(65536, 0);
    JxlDecoderSetBoxBuffer(d, data_.data(), data_.size());
  }
  bool Grow(JxlDecoder* d) {
    // Releasing returns the number of bytes libjxl has not written, so the difference is what the
    // box has filled so far. It must come before the resize, which may move the storage. Writing
    // then resumes behind those bytes.
    const size_t used = data_.size() - JxlDecoderReleaseBoxBuffer(d);
    if (data_.size() >= kMaxBoxBytes) return false;
    data_.resize(data_.size() * 2);
    JxlDecoderSetBoxBuffer(d, data_.data() + used, data_.size() - used);
    return true;
  }
  // Ends the box being collected, if any, and adds its item.
  void Finish(JxlDecoder* d, std::vector<PropertyItem>& items) {
    if (kind_.empty()) return;
    // Trims the buffer to what was written: with 65000 of 65536 bytes unused, 536 remain.
    data_.resize(data_.size() - JxlDecoderReleaseBoxBuffer(d));
    if (kind_ == "Exif" && data_.size() >= 4) {
      // The box starts with a four-byte big-endian offset counted from behind itself. Offset 0
      // gives a skip of 4, offset 6 a skip of 10. An offset that leaves no bytes yields no items.
      const size_t skip = size_t(Be32(data_.data())) + 4;  // offset of the TIFF header
      if (skip < data_.size()) {
        std::vector<PropertyItem> exif = ReadExifItems(data_.data() + skip, data_.size() - skip);
        items.insert(items.begin(), exif.begin(), exif.end());
      }
    } else if (kind_ == "xml ") {
      items.push_back(ByteItem(PropertyTagXmp, data_));
    }
    kind_.clear();
  }

 private:
  std::string kind_;
  std::vector<uint8_t> data_;
};

// Decodes the file, keeping frame `want` in `into` (every frame is decoded
// up to it; later frames only counted).
Status DecodeJxlFrame(const FileBytes& file, uint32_t want, Bitmap& into, JxlResult& result) {
  std::unique_ptr<JxlDecoder, DecoderDeleter> d(JxlDecoderCreate(nullptr));
  if (!d) return OutOfMemory;
  const int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX;
  // libjxl reads the input in place, so `file` has to outlive the decoder. With box decompression
  // on, Brotli-compressed metadata arrives as plain Exif or XML.
  if (JxlDecoderSubscribeEvents(d.get(), events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetKeepOrientation(d.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(d.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d.get(), file.data(), file.size()) != JXL_DEC_SUCCESS)
    return UnknownImageFormat;
  // The whole file is already supplied. Closing the input tells libjxl so, which it needs to
  // recognise the end of a last box that declares no size.
  JxlDecoderCloseInput(d.get());

  JxlBasicInfo info{};
  JxlPixelFormat format{};
  PixelFormat pixelFormat = PixelFormat24bppRGB;
  BoxCollector box;
  std::vector<uint8_t> scratch;  // frames before and after the wanted one
  uint32_t frame = 0;            // index of the frame being decoded
  bool kept = false;
  // libjxl drives the loop: each call runs until it has something to report or needs a buffer, and
  // the state above carries over between events. Only JXL_DEC_SUCCESS leads to Ok, so damage
  // behind the wanted frame still fails the call.
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(d.get());
    switch (status) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(d.get(), &info) != JXL_DEC_SUCCESS || info.xsize == 0 || info.ysize == 0)
          return UnknownImageFormat;
        // A 10-bit or floating-point image counts as deep and is requested as 16-bit integers.
        // Grey images are requested with three colour channels too.
        const bool alpha = info.alpha_bits > 0, deep = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0;
        if (!FitsDecodeLimit(info.xsize, info.ysize, deep ? 64 : 32)) return OutOfMemory;
        format = {alpha ? 4u : 3u, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN, 0};
        pixelFormat = deep ? (alpha ? PixelFormat64bppARGB : PixelFormat48bppRGB)
                           : (alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
        result.animated = info.have_animation;
        break;
      }
      case JXL_DEC_COLOR_ENCODING: {
        // An ICC profile of the file's own (not one of the enumerated spaces).
        JxlColorEncoding encoding;
        size_t size = 0;
        // The first call succeeds for an enumerated colour space, so its failure is what leads to
        // the ICC branch. A profile that cannot be fetched is left out and decoding goes on.
        if (JxlDecoderGetColorAsEncodedProfile(d.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoding) !=
                JXL_DEC_SUCCESS &&
            JxlDecoderGetICCProfileSize(d.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) ==
                JXL_DEC_SUCCESS &&
            size > 0 && size < kMaxBoxBytes) {
          std::vector<uint8_t> icc(size);
          if (JxlDecoderGetColorAsICCProfile(d.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, icc.data(), size) ==
              JXL_DEC_SUCCESS)
            result.items.push_back(ByteItem(PropertyTagICCProfile, std::move(icc)));
        }
        break;
      }
      case JXL_DEC_FRAME: {
        JxlFrameHeader header;
        if (JxlDecoderGetFrameHeader(d.get(), &header) != JXL_DEC_SUCCESS) return UnknownImageFormat;
        // Seconds per tick; a zero numerator gives 0 instead of a division by zero. At 1000 ticks
        // per second, a duration of 40 becomes 0.04 s and is stored as 4.
        const double tick =
            info.animation.tps_numerator ? double(info.animation.tps_denominator) / info.animation.tps_numerator : 0;
        result.delays.push_back(static_cast<uint32_t>(header.duration * tick * 100 + 0.5));
        if (result.delays.size() > kMaxFrames) return UnknownImageFormat;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        if (frame == want) {
          const Status s = AllocateFrame(into, info.xsize, info.ysize, pixelFormat);
          if (s != Ok) return s;
          // With the alignment set to the stride, libjxl's rows fall exactly on the bitmap's: a
          // 15-byte row in a 16-byte stride is padded to 16. The size check below keeps libjxl
          // within the bitmap.
          format.align = static_cast<size_t>(into.Stride());
          size_t size = 0;
          if (JxlDecoderImageOutBufferSize(d.get(), &format, &size) != JXL_DEC_SUCCESS ||
              size > static_cast<size_t>(into.Stride()) * info.ysize ||
              JxlDecoderSetImageOutBuffer(d.get(), &format, into.Row(0), size) != JXL_DEC_SUCCESS)
            return UnknownImageFormat;
        } else {
          JxlPixelFormat packed = format;
          // Once the wanted frame has been set up, `format` carries the bitmap's stride, which
          // scratch rows don't need.
          packed.align = 0;
          size_t size = 0;
          if (JxlDecoderImageOutBufferSize(d.get(), &packed, &size) != JXL_DEC_SUCCESS) return UnknownImageFormat;
          scratch.resize(size);
          if (JxlDecoderSetImageOutBuffer(d.get(), &packed, scratch.data(), size) != JXL_DEC_SUCCESS)
            return UnknownImageFormat;
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The index advances only when a frame's pixels are complete, so `frame` still names the
        // current one when its buffer is requested.
        kept = kept || frame == want;
        ++frame;
        break;
      case JXL_DEC_BOX: {
        // A new box is the sign that the previous one has ended, so that one is stored before
        // Start reuses the buffer.
        box.Finish(d.get(), result.items);
        JxlBoxType type;
        if (JxlDecoderGetBoxType(d.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) return UnknownImageFormat;
        // The type is four characters without a terminator, hence the explicit length.
        const std::string name(type, 4);
        if (name == "Exif" || name == "xml ") box.Start(d.get(), name.c_str());
        break;
      }
      case JXL_DEC_BOX_NEED_MORE_OUTPUT:
        if (!box.Grow(d.get())) return OutOfMemory;
        break;
      case JXL_DEC_SUCCESS: {
        // No further box follows to close the last one, so it is stored here, before the items are
        // searched for an orientation.
        box.Finish(d.get(), result.items);
        // Without even a frame 0 the file is no usable image; for a higher index, the caller asked
        // for a frame the file does not have.
        if (!kept) return want == 0 ? UnknownImageFormat : InvalidParameter;
        // RGB(A) to our B, G, R(, A).
        const bool deep = format.data_type == JXL_TYPE_UINT16;
        // For 16-bit RGBA, `unit` is 2 and `pixel` 8: bytes 0-1 trade places with 4-5, while green
        // and alpha stay put.
        const size_t unit = deep ? 2 : 1, pixel = unit * format.num_channels;
        for (int y = 0; y < into.GetHeight(); ++y) {
          uint8_t* row = into.Row(y);
          for (size_t x = 0; x < info.xsize; ++x)
            std::swap_ranges(row + x * pixel, row + x * pixel + unit, row + x * pixel + 2 * unit);
        }
        // An Orientation from the file's EXIF takes precedence. Otherwise the codestream's value
        // is used as it is, since libjxl numbers orientations as EXIF does.
        const bool hasOrientation = std::any_of(result.items.begin(), result.items.end(),
                                                [](const PropertyItem& i) { return i.Id == kOrientationTag; });
        if (!hasOrientation && info.orientation != JXL_ORIENT_IDENTITY)
          result.items.push_back(ShortItem(kOrientationTag, {static_cast<uint16_t>(info.orientation)}));
        return Ok;
      }
      default:  // errors, and input that ends early
        return UnknownImageFormat;
    }
  }
}

// Serves the frames of an animation by running a whole new pass over the file for each request, so
// no decoder state is kept between calls. The shared pointer keeps the file's bytes alive for as
// long as frames may be requested.
class JxlFrames final : public FrameSource {
 public:
  JxlFrames(std::shared_ptr<const FileBytes> file, uint32_t count, std::vector<PropertyItem> items)
      : file_(std::move(file)), count_(count), items_(std::move(items)) {}
  Guid Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return count_; }
  Status DecodeFrame(uint32_t index, Bitmap& into) override {
    if (index >= count_) return InvalidParameter;
    JxlResult result;
    const Status s = DecodeJxlFrame(*file_, index, into, result);
    if (s != Ok) return s;
    // Each frame gets the items gathered when the file was opened; those this pass collected in
    // `result` are dropped.
    into.SetAllPropertyItems(items_);
    into.SetRawFormat("image/jxl");
    return Ok;
  }

 private:
  std::shared_ptr<const FileBytes> file_;
  uint32_t count_;
  std::vector<PropertyItem> items_;
};

std::unique_ptr<Bitmap> DecodeJxl(std::shared_ptr<const FileBytes> file) {
  auto out = Bitmap::Create(1, 1, PixelFormat24bppRGB);
  JxlResult result;
  const Status s = DecodeJxlFrame(*file, 0, *out, result);
  if (s != Ok) return Refuse(s);
  if (result.animated) {
    // The delays have to be added before JxlFrames is built from the items, or later frames would
    // lack them. An animation of one frame gets its delay but no frame source.
    result.items.push_back(LongItem(PropertyTagFrameDelay, result.delays));
    if (result.delays.size() > 1)
      out->SetFrameSource(std::make_shared<JxlFrames>(file, static_cast<uint32_t>(result.delays.size()), result.items));
  }
  out->SetAllPropertyItems(result.items);
  out->SetRawFormat("image/jxl");
  return out;
}

bool MatchesJxl(const uint8_t* h, size_t n) {
  const JxlSignature kind = JxlSignatureCheck(h, n);
  // A head too short for libjxl to decide does not match either.
  return kind == JXL_SIG_CODESTREAM || kind == JXL_SIG_CONTAINER;
}

// Initialising this constant is what registers the decoder; its value is not read here.
const bool kRegistered = RegisterDecoder({"image/jxl", MatchesJxl, DecodeJxl});

}  // namespace
}  // namespace vellumark::codecs
