// GIF decoder and encoder on giflib: indexed frames with the transparent
// entry's alpha 0, frames in the time dimension, frame delays and loop
// count as property items; true-colour images are quantised on saving.
// Files giflib refuses are read once more without it (gif_stream.h).
#include <gif_lib.h>

#include <algorithm>
#include <functional>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/color_quantizer.h"
#include "platform/codecs/gif_stream.h"

namespace vellumark::codecs {
namespace {

constexpr uint32_t kMaxFrames = kDecodeLimits.Frames;  // see decode_limits.h

// Reading from memory.
struct MemoryReader {
  std::shared_ptr<const FileBytes> file;
  size_t pos = 0;
};

extern "C" int ReadGif(GifFileType* gif, GifByteType* dst, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t take = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), r->file->size() - r->pos);
  std::memcpy(dst, r->file->data() + r->pos, take);
  r->pos += take;
  return static_cast<int>(take);
}

// One open giflib decoder over the file, closed on destruction.
class GifReader {
 public:
  explicit GifReader(std::shared_ptr<const FileBytes> file) : reader_{std::move(file)} {
    int error = 0;
    gif_ = DGifOpen(&reader_, ReadGif, &error);
  }
  ~GifReader() {
    int error = 0;
    if (gif_) DGifCloseFile(gif_, &error);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
  GifFileType* get() const { return gif_; }

 private:
  MemoryReader reader_;
  GifFileType* gif_ = nullptr;
};

// What the graphic control extension before an image says.
struct FrameControl {
  int delay = 0;  // 1/100 s
  int transparent = -1;
};

FrameControl ParseControl(const GifByteType* ext) {
  FrameControl c;
  if (ext && ext[0] >= 4) {
    c.delay = ext[2] | ext[3] << 8;
    if (ext[1] & 1) c.transparent = ext[4];
  }
  return c;
}

struct Summary {
  std::vector<int> delays;  // one per complete image
  int loopCount = -1;       // -1: no NETSCAPE extension
};

bool SkipImageData(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code, &block) == GIF_ERROR) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

// Walks the records. With `summary` it visits every image (skipping its
// data) and answers whether at least one was complete: damage after that
// only cuts the animation short. Without, it stops at image `wanted` and
// answers what `onImage` (which reads the lines) answers.
template <typename OnImage>
bool WalkRecords(GifFileType* gif, uint32_t wanted, Summary* summary, OnImage onImage) {
  FrameControl control;
  uint32_t index = 0;
  const auto ended = [&] { return summary != nullptr && index > 0; };
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return ended();
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return ended();
      if (!summary && index == wanted) return onImage(gif, control);
      if (!SkipImageData(gif)) return ended();
      if (summary) summary->delays.push_back(control.delay);
      control = FrameControl{};
      if (++index >= kMaxFrames) return ended();
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return ended();
      if (code == GRAPHICS_EXT_FUNC_CODE) control = ParseControl(ext);
      bool netscape = code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 && std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return ended();
        if (netscape && ext && ext[0] >= 3 && ext[1] == 1) {
          if (summary) summary->loopCount = ext[2] | ext[3] << 8;
          netscape = false;
        }
      }
    }
  }
}

// Where a frame's image lies on the logical screen.
struct ImageRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The rows of an image in stored order, for `interlaced` images the four
// passes: row i of the data is displayed at RowOrder()[i].
std::vector<int> RowOrder(int height, bool interlaced) {
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  std::vector<int> order;
  if (interlaced) {
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  } else {
    for (int y = 0; y < height; ++y) order.push_back(y);
  }
  return order;
}

// The frame as an 8bppIndexed bitmap of the logical screen (grown to hold
// the image); pixels the image does not cover are transparent (or the
// background colour). `lines` are the image's rows in display order.
Status AssembleFrame(int screenWidth, int screenHeight, int background, const ImageRect& r, std::vector<ARGB> colors,
                     const FrameControl& control, const std::vector<uint8_t>& lines, Bitmap& into) {
  const int64_t w = std::max<int64_t>(screenWidth, int64_t(r.left) + r.width);
  const int64_t h = std::max<int64_t>(screenHeight, int64_t(r.top) + r.height);
  if (AllocateFrame(into, static_cast<uint64_t>(w), static_cast<uint64_t>(h), PixelFormat8bppIndexed) != Ok)
    return OutOfMemory;
  ColorPalette palette;
  if (colors.size() > 256) colors.resize(256);
  palette.Entries = std::move(colors);
  if (palette.Entries.empty()) palette.Entries = {MakeARGB(255, 0, 0, 0), MakeARGB(255, 255, 255, 255)};
  if (control.transparent >= 0 && control.transparent < static_cast<int>(palette.Entries.size())) {
    palette.Entries[control.transparent] &= 0x00FFFFFF;
    palette.Flags |= PaletteFlagsHasAlpha;
  }
  into.SetPalette(palette);
  const int fill = control.transparent >= 0 ? control.transparent : background;
  for (int y = 0; y < h; ++y) std::memset(into.Row(y), fill, static_cast<size_t>(w));
  for (int y = 0; y < r.height; ++y)
    std::memcpy(into.Row(r.top + y) + r.left, lines.data() + static_cast<size_t>(y) * r.width, r.width);
  return Ok;
}

// Frame `index` through giflib.
Status DecodeFrameInto(std::shared_ptr<const FileBytes> file, uint32_t index, Bitmap& into) {
  GifReader reader(std::move(file));
  GifFileType* gif = reader.get();
  if (!gif) return UnknownImageFormat;
  Status status = UnknownImageFormat;
  auto onImage = [&](GifFileType* g, const FrameControl& control) {
    const GifImageDesc& d = g->Image;
    if (d.Width <= 0 || d.Height <= 0) return false;
    const int64_t w = std::max<int64_t>(g->SWidth, int64_t(d.Left) + d.Width);
    const int64_t h = std::max<int64_t>(g->SHeight, int64_t(d.Top) + d.Height);
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!FitsDecodeLimit(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 8)) {
      status = OutOfMemory;
      return false;
    }
    std::vector<GifPixelType> lines(static_cast<size_t>(d.Width) * d.Height);
    for (int y : RowOrder(d.Height, d.Interlace))
      if (DGifGetLine(g, lines.data() + static_cast<size_t>(y) * d.Width, d.Width) == GIF_ERROR) return false;
    std::vector<ARGB> colors;
    const int count = map ? std::clamp(map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < count; ++i)
      colors.push_back(MakeARGB(255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    status = AssembleFrame(g->SWidth, g->SHeight, g->SBackGroundColor, {d.Left, d.Top, d.Width, d.Height},
                           std::move(colors), control, lines, into);
    return status == Ok;
  };
  if (!WalkRecords(gif, index, nullptr, onImage) && status == Ok) status = UnknownImageFormat;
  return status;
}

// Frame `index` of a stream read without giflib.
Status DecodeStreamFrame(const FileBytes& file, const GifStream& stream, uint32_t index, Bitmap& into) {
  const GifImageRecord& image = stream.images[index];
  const int64_t w = std::max<int64_t>(stream.width, int64_t(image.left) + image.width);
  const int64_t h = std::max<int64_t>(stream.height, int64_t(image.top) + image.height);
  if (!FitsDecodeLimit(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 8)) return OutOfMemory;
  std::vector<uint8_t> stored;
  if (!DecodeGifImageData(file, image, stored)) return UnknownImageFormat;
  std::vector<uint8_t> lines(stored.size());
  const std::vector<int> order = RowOrder(image.height, image.interlaced);
  for (size_t i = 0; i < order.size(); ++i)
    std::memcpy(lines.data() + static_cast<size_t>(order[i]) * image.width, stored.data() + i * image.width, image.width);
  return AssembleFrame(stream.width, stream.height, stream.background, {image.left, image.top, image.width, image.height},
                       image.localColors.empty() ? stream.globalColors : image.localColors,
                       FrameControl{image.delay, image.transparent}, lines, into);
}

// Frame delays and loop count as the items every frame carries.
std::vector<PropertyItem> FrameItems(const std::vector<int>& delays, int loopCount) {
  std::vector<PropertyItem> items;
  items.push_back(LongItem(PropertyTagFrameDelay, std::vector<uint32_t>(delays.begin(), delays.end())));
  if (loopCount >= 0) items.push_back(ShortItem(PropertyTagLoopCount, {static_cast<uint16_t>(loopCount)}));
  return items;
}

using FrameDecoder = std::function<Status(uint32_t index, Bitmap& into)>;

class GifFrames final : public FrameSource {
 public:
  GifFrames(FrameDecoder decode, uint32_t count, std::vector<PropertyItem> items)
      : decode_(std::move(decode)), count_(count), items_(std::move(items)) {}
  Guid Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return count_; }
  Status DecodeFrame(uint32_t index, Bitmap& into) override {
    if (index >= count_) return InvalidParameter;
    const Status s = decode_(index, into);
    if (s == Ok) into.SetAllPropertyItems(items_);
    return s;
  }

 private:
  FrameDecoder decode_;
  uint32_t count_;
  std::vector<PropertyItem> items_;
};

// The first frame with the items and, for several frames, the frame source.
std::unique_ptr<Bitmap> FirstFrame(FrameDecoder decode, const std::vector<int>& delays, int loopCount) {
  auto out = Bitmap::Create(1, 1, PixelFormat8bppIndexed);
  const Status s = decode(0, *out);
  if (s != Ok) return Refuse(s);
  std::vector<PropertyItem> items = FrameItems(delays, loopCount);
  out->SetAllPropertyItems(items);
  if (delays.size() > 1)
    out->SetFrameSource(std::make_shared<GifFrames>(std::move(decode), static_cast<uint32_t>(delays.size()), items));
  out->SetRawFormat("image/gif");
  return out;
}

// Files giflib refuses that other readers take (see gif_stream.h).
std::unique_ptr<Bitmap> DecodeWithoutGiflib(std::shared_ptr<const FileBytes> file, Status giflibStatus) {
  auto stream = std::make_shared<GifStream>();
  if (!ReadGifStream(*file, *stream)) return Refuse(giflibStatus);
  std::vector<int> delays;
  for (const GifImageRecord& image : stream->images) delays.push_back(image.delay);
  auto decode = [file, stream](uint32_t index, Bitmap& into) { return DecodeStreamFrame(*file, *stream, index, into); };
  auto out = FirstFrame(decode, delays, stream->loopCount);
  return out->IsValid() ? std::move(out) : Refuse(giflibStatus == OutOfMemory ? OutOfMemory : out->GetLastStatus());
}

std::unique_ptr<Bitmap> DecodeGif(std::shared_ptr<const FileBytes> file) {
  Summary summary;
  {
    GifReader reader(file);
    if (!reader.get()) return Refuse();
    if (!WalkRecords(reader.get(), 0, &summary, [](GifFileType*, const FrameControl&) { return true; }))
      return DecodeWithoutGiflib(file, UnknownImageFormat);
  }
  if (summary.delays.empty()) return DecodeWithoutGiflib(file, UnknownImageFormat);
  auto decode = [file](uint32_t index, Bitmap& into) { return DecodeFrameInto(file, index, into); };
  auto out = FirstFrame(decode, summary.delays, summary.loopCount);
  if (!out->IsValid() && out->GetLastStatus() != OutOfMemory) return DecodeWithoutGiflib(file, out->GetLastStatus());
  return out;
}

// ---- Encoder ----

extern "C" int WriteGif(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<FileBytes*>(gif->UserData);
  try {
    out->insert(out->end(), data, data + n);
  } catch (...) {
    return 0;
  }
  return n;
}

struct ColorMapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

// The image as palette indices: indexed images keep their palette,
// others are quantised from 32bppARGB.
QuantizedImage IndexedPixels(const Bitmap& image) {
  const PixelFormat f = image.GetPixelFormat();
  const int w = image.GetWidth(), h = image.GetHeight();
  if (!IsIndexedPixelFormat(f)) {
    int32_t stride = 0;
    const std::vector<uint8_t> argb = ReadPixelsAs(image, PixelFormat32bppARGB, stride);
    if (argb.empty()) return {};
    return QuantizeArgb(argb.data(), w, h, stride);
  }
  QuantizedImage q;
  ColorPalette p;
  image.GetPalette(p);
  q.Palette = p.Entries;
  if (q.Palette.empty()) q.Palette = {MakeARGB(255, 0, 0, 0), MakeARGB(255, 255, 255, 255)};
  for (size_t i = 0; i < q.Palette.size(); ++i)
    if ((q.Palette[i] >> 24) < 128) {
      q.TransparentIndex = static_cast<int>(i);
      break;
    }
  const int bits = GetPixelFormatSize(f);
  q.Indices.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = image.Row(y);
    for (int x = 0; x < w; ++x) {
      const int bit = x * bits;
      q.Indices[static_cast<size_t>(y) * w + x] =
          static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
    }
  }
  return q;
}

}  // namespace

ImageDecoder GifDecoder() {
  return {"image/gif", [](const uint8_t* h, size_t n) { return n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0); },
          DecodeGif};
}

Status EncodeGif(const Bitmap& image, const EncoderParameter*, FileBytes& out) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w > 65535 || h > 65535) return InvalidParameter;
  QuantizedImage q = IndexedPixels(image);
  if (q.Indices.empty()) return InvalidParameter;
  int mapSize = 2;
  while (mapSize < static_cast<int>(q.Palette.size())) mapSize *= 2;
  std::vector<GifColorType> colors(static_cast<size_t>(mapSize), GifColorType{0, 0, 0});
  for (size_t i = 0; i < q.Palette.size() && i < colors.size(); ++i)
    colors[i] = GifColorType{uint8_t(q.Palette[i] >> 16), uint8_t(q.Palette[i] >> 8), uint8_t(q.Palette[i])};
  std::unique_ptr<ColorMapObject, ColorMapDeleter> map(GifMakeMapObject(mapSize, colors.data()));
  if (!map) return OutOfMemory;

  out.clear();
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteGif, &error);
  if (!gif) return GenericError;
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, w, h, map->BitsPerPixel, 0, map.get()) != GIF_ERROR;
  if (ok && q.TransparentIndex >= 0) {
    const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(q.TransparentIndex)};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < h; ++y)
    ok = EGifPutLine(gif, q.Indices.data() + static_cast<size_t>(y) * w, w) != GIF_ERROR;
  ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
  if (!ok) out.clear();
  return ok ? Ok : GenericError;
}

}  // namespace vellumark::codecs
