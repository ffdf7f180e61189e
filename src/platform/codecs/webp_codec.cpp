// WebP decoder and encoder on libwebp: lossy and lossless images with or
// without alpha, animations as composited frames in the time dimension
// (frame delays and loop count as for GIF), EXIF, XMP and ICC chunks as
// property items. Saving writes lossy WebP at the quality parameter
// (lossless at 100) with the image's EXIF and ICC profile.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/exif_writer.h"

namespace vellumark::codecs {
namespace {

// Turns WebP bytes into bitmaps and bitmaps back into WebP bytes. A decoder entry registered
// during static initialization leads to DecodeWebp, which parses the container, checks canvas and
// frame count and collects metadata before it decodes pixels. Stills are then decoded in one call,
// while animations get a frame source that keeps the file bytes and a running decoder, so later
// frames are decoded on request. Encoding compresses the pixels first, then adds ICC and EXIF by
// reassembling the finished file once per chunk.
constexpr uint32_t kMaxFrames = kDecodeLimits.Frames;

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct MuxDeleter {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};
// Starts out empty, so the destructor can clear it even when assembling failed. Copying is deleted
// because two owners would free the same bytes.
struct WebPDataOwner {
  WebPData data;
  WebPDataOwner() { WebPDataInit(&data); }
  ~WebPDataOwner() { WebPDataClear(&data); }
  WebPDataOwner(const WebPDataOwner&) = delete;
  WebPDataOwner& operator=(const WebPDataOwner&) = delete;
};

using Demux = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// EXIF, XMP and ICC chunks as items.
std::vector<PropertyItem> MetadataItems(WebPDemuxer* demux) {
  std::vector<PropertyItem> items;
  WebPChunkIterator chunk;
  auto take = [&](const char* fourcc, auto use) {
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) use(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  };
  // EXIF has to come first: it assigns the whole list, while XMP and ICC append to it.
  take("EXIF", [&](const uint8_t* p, size_t n) {
    // Some writers keep JPEG's "Exif\0\0" prefix.
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
    items = ReadExifItems(p, n);
  });
  take("XMP ", [&](const uint8_t* p, size_t n) { items.push_back(ByteItem(PropertyTagXmp, {p, p + n})); });
  take("ICCP", [&](const uint8_t* p, size_t n) { items.push_back(ByteItem(PropertyTagICCProfile, {p, p + n})); });
  return items;
}

// The composited frames of an animation, decoded in order; a request for an
// earlier frame starts again from the first.
class WebPFrames final : public FrameSource {
 public:
  WebPFrames(std::shared_ptr<const FileBytes> file, uint32_t count, std::vector<PropertyItem> items)
      : file_(std::move(file)), count_(count), items_(std::move(items)) {}
  Guid Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return count_; }
  // Each frame is composited over the ones before it, so none can be skipped. After frame 5, next_
  // is 6: asking for 7 decodes 6 and 7, but asking for 5 again builds a new decoder and decodes 0
  // to 5.
  Status DecodeFrame(uint32_t index, Bitmap& into) override {
    if (index >= count_) return InvalidParameter;
    if (!decoder_ || index < next_) {
      WebPAnimDecoderOptions options;
      if (!WebPAnimDecoderOptionsInit(&options)) return GenericError;
      options.color_mode = MODE_BGRA;  // our 32bppARGB byte order, not premultiplied
      const WebPData data{file_->data(), file_->size()};
      decoder_.reset(WebPAnimDecoderNew(&data, &options));
      next_ = 0;
      if (!decoder_) return UnknownImageFormat;
    }
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder_.get(), &info)) return UnknownImageFormat;
    // Points into the decoder's own canvas, which the next step overwrites, hence the copy below.
    // Here next_ <= index holds, so the loop runs at least once and sets it.
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    while (next_ <= index) {
      if (!WebPAnimDecoderGetNext(decoder_.get(), &pixels, &timestamp)) {
        // Dropping the decoder makes the next request start from frame 0 instead of continuing
        // after an error.
        decoder_.reset();
        return UnknownImageFormat;
      }
      ++next_;
    }
    const Status s = AllocateFrame(into, info.canvas_width, info.canvas_height, PixelFormat32bppARGB);
    if (s != Ok) return s;
    for (uint32_t y = 0; y < info.canvas_height; ++y)
      std::memcpy(into.Row(static_cast<int>(y)), pixels + static_cast<size_t>(y) * info.canvas_width * 4,
                  static_cast<size_t>(info.canvas_width) * 4);
    into.SetAllPropertyItems(items_);
    into.SetRawFormat("image/webp");
    return Ok;
  }

 private:
  // The decoder reads these bytes in place, so they must outlive it; being declared before
  // decoder_, they are released after it.
  std::shared_ptr<const FileBytes> file_;
  uint32_t count_;
  std::vector<PropertyItem> items_;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder_;
  uint32_t next_ = 0;  // index of the frame the decoder gives next
};

std::unique_ptr<Bitmap> DecodeStill(const FileBytes& file, bool alpha) {
  int w = 0, h = 0;
  if (!WebPGetInfo(file.data(), file.size(), &w, &h)) return Refuse();
  auto out =
      NewFrame(static_cast<uint64_t>(w), static_cast<uint64_t>(h), alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
  if (!out->IsValid()) return out;
  // libwebp writes rows at the bitmap's own stride and returns null if the given size is too small
  // for the image.
  const int stride = out->Stride();
  const size_t size = static_cast<size_t>(stride) * h;
  const uint8_t* done = alpha ? WebPDecodeBGRAInto(file.data(), file.size(), out->Row(0), size, stride)
                              : WebPDecodeBGRInto(file.data(), file.size(), out->Row(0), size, stride);
  return done ? std::move(out) : Refuse();
}

std::unique_ptr<Bitmap> DecodeWebp(std::shared_ptr<const FileBytes> file) {
  const WebPData data{file->data(), file->size()};
  Demux demux(WebPDemux(&data));
  if (!demux) return Refuse();
  const uint32_t w = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const uint32_t h = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  const uint32_t frames = std::min(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT), kMaxFrames);
  if (w == 0 || h == 0 || frames == 0) return Refuse();
  // Checked before pixel memory is allocated, at 32 bits per pixel even for a still that ends up
  // as 24-bit.
  if (!FitsDecodeLimit(w, h, 32)) return Refuse(OutOfMemory);
  std::vector<PropertyItem> items = MetadataItems(demux.get());

  std::unique_ptr<Bitmap> out;
  if (flags & ANIMATION_FLAG) {
    std::vector<uint32_t> delays;
    WebPIterator frame;
    // Frame numbers start at 1 here. If no frame can be read, delays stays empty, the source gets
    // a count of 0 and its DecodeFrame(0) fails, so the file is refused.
    if (WebPDemuxGetFrame(demux.get(), 1, &frame)) {
      // Milliseconds become hundredths of a second, rounded down: 45 ms gives 4. A negative
      // duration counts as 0.
      do delays.push_back(static_cast<uint32_t>(std::max(frame.duration, 0) / 10));
      while (delays.size() < frames && WebPDemuxNextFrame(&frame));
    }
    WebPDemuxReleaseIterator(&frame);
    items.push_back(LongItem(PropertyTagFrameDelay, delays));
    items.push_back(
        ShortItem(PropertyTagLoopCount, {static_cast<uint16_t>(WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT))}));
    // The source takes its own copy of the items and sets them on each frame it decodes, so delays
    // and loop count must be in the list by now.
    auto source = std::make_shared<WebPFrames>(file, static_cast<uint32_t>(delays.size()), items);
    // Only a starting object: DecodeFrame gives it the canvas size through AllocateFrame.
    out = Bitmap::Create(1, 1, PixelFormat32bppARGB);
    const Status s = source->DecodeFrame(0, *out);
    if (s != Ok) return Refuse(s);
    if (delays.size() > 1) out->SetFrameSource(source);
  } else {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file->data(), file->size(), &features) != VP8_STATUS_OK) return Refuse();
    out = DecodeStill(*file, features.has_alpha);
    if (!out->IsValid()) return out;
    out->SetAllPropertyItems(std::move(items));
  }
  out->SetRawFormat("image/webp");
  return out;
}

// Bytes 4 to 7 hold the RIFF size, which varies from file to file and is not compared.
bool MatchesWebp(const uint8_t* h, size_t n) {
  return n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0;
}

// The initializer does the work; the value itself is not read here.
const bool kRegistered = RegisterDecoder({"image/webp", MatchesWebp, DecodeWebp});

// Adds `chunk` under `fourcc` to a finished file.
bool AddChunk(FileBytes& out, const char* fourcc, const std::vector<uint8_t>& chunk) {
  const WebPData in{out.data(), out.size()};
  // The 1 makes the mux copy its input, so it does not depend on out, which is replaced below.
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&in, 1));
  if (!mux) return false;
  const WebPData value{chunk.data(), chunk.size()};
  if (WebPMuxSetChunk(mux.get(), fourcc, &value, 1) != WEBP_MUX_OK) return false;
  WebPDataOwner assembled;
  if (WebPMuxAssemble(mux.get(), &assembled.data) != WEBP_MUX_OK) return false;
  // Reached only after assembling succeeded; on an earlier failure out keeps its previous bytes.
  out.assign(assembled.data.bytes, assembled.data.bytes + assembled.data.size);
  return true;
}

}  // namespace

Status EncodeWebp(const Bitmap& image, EncoderParameters params, FileBytes& out) {
  const EncoderParameter* param = FindEncoderParameter(params, EncoderQuality);
  int quality = 75;
  if (param && param->Category == EncoderQuality) {
    if (param->Value < 0 || param->Value > 100) return InvalidParameter;
    quality = param->Value;
  }
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w <= 0 || h <= 0 || w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) return InvalidParameter;
  int32_t stride = 0;
  const std::vector<uint8_t> pixels = ReadPixelsAs(image, PixelFormat32bppARGB, stride);
  if (pixels.empty()) return InvalidParameter;
  uint8_t* encoded = nullptr;
  // Only 100 selects lossless; 99 is still lossy, and 75 applies when no quality is given.
  const size_t size = quality >= 100
                          ? WebPEncodeLosslessBGRA(pixels.data(), w, h, stride, &encoded)
                          : WebPEncodeBGRA(pixels.data(), w, h, stride, static_cast<float>(quality), &encoded);
  if (size == 0 || !encoded) {
    WebPFree(encoded);
    return GenericError;
  }
  out.assign(encoded, encoded + size);
  WebPFree(encoded);

  std::vector<PropertyItem> items = image.GetAllPropertyItems();
  // Setting a chunk replaces one with the same fourcc, so of several non-empty profiles the last
  // one stays. When a chunk fails, out already holds the encoded image, so callers must go by the
  // returned status.
  for (const PropertyItem& item : items)
    if (item.Id == PropertyTagICCProfile && !item.Value.empty() && !AddChunk(out, "ICCP", item.Value))
      return GenericError;
  const FileBytes exif = BuildExifBlock(items);
  if (!exif.empty() && !AddChunk(out, "EXIF", exif)) return GenericError;
  return Ok;
}

}  // namespace vellumark::codecs
