// GIF decoder and encoder on giflib: indexed frames with the transparent
// entry's alpha 0, frames in the time dimension, frame delays and loop
// count as property items; true-colour images are quantised on saving.
#include <gif_lib.h>

#include <algorithm>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/color_quantizer.h"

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

// Frame `index` as an 8bppIndexed bitmap of the logical screen; pixels the
// frame does not cover are transparent (or the background colour).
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
    // Interlaced images arrive in four passes.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    std::vector<int> order;
    if (d.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < d.Height; ++y) order.push_back(y);
    }
    for (int y : order)
      if (DGifGetLine(g, lines.data() + static_cast<size_t>(y) * d.Width, d.Width) == GIF_ERROR) return false;
    if (AllocateFrame(into, static_cast<uint64_t>(w), static_cast<uint64_t>(h), PixelFormat8bppIndexed) != Ok) return false;
    ColorPalette palette;
    const int colors = map ? std::clamp(map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < colors; ++i)
      palette.Entries.push_back(MakeARGB(255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    if (palette.Entries.empty()) palette.Entries = {MakeARGB(255, 0, 0, 0), MakeARGB(255, 255, 255, 255)};
    if (control.transparent >= 0 && control.transparent < static_cast<int>(palette.Entries.size())) {
      palette.Entries[control.transparent] &= 0x00FFFFFF;
      palette.Flags |= PaletteFlagsHasAlpha;
    }
    into.SetPalette(palette);
    const int fill = control.transparent >= 0 ? control.transparent : g->SBackGroundColor;
    for (int y = 0; y < h; ++y) std::memset(into.Row(y), fill, static_cast<size_t>(w));
    for (int y = 0; y < d.Height; ++y)
      std::memcpy(into.Row(d.Top + y) + d.Left, lines.data() + static_cast<size_t>(y) * d.Width, d.Width);
    status = Ok;
    return true;
  };
  if (!WalkRecords(gif, index, nullptr, onImage) && status == Ok) status = UnknownImageFormat;
  return status;
}

class GifFrames final : public FrameSource {
 public:
  GifFrames(std::shared_ptr<const FileBytes> file, uint32_t count, std::vector<PropertyItem> items)
      : file_(std::move(file)), count_(count), items_(std::move(items)) {}
  Guid Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return count_; }
  Status DecodeFrame(uint32_t index, Bitmap& into) override {
    if (index >= count_) return InvalidParameter;
    const Status s = DecodeFrameInto(file_, index, into);
    if (s == Ok) into.SetAllPropertyItems(items_);
    return s;
  }

 private:
  std::shared_ptr<const FileBytes> file_;
  uint32_t count_;
  std::vector<PropertyItem> items_;
};

std::unique_ptr<Bitmap> DecodeGif(std::shared_ptr<const FileBytes> file) {
  Summary summary;
  {
    GifReader reader(file);
    if (!reader.get()) return Refuse();
    if (!WalkRecords(reader.get(), 0, &summary, [](GifFileType*, const FrameControl&) { return true; })) return Refuse();
  }
  if (summary.delays.empty()) return Refuse();
  auto out = Bitmap::Create(1, 1, PixelFormat8bppIndexed);
  const Status s = DecodeFrameInto(file, 0, *out);
  if (s != Ok) return Refuse(s);
  std::vector<PropertyItem> items;
  std::vector<uint32_t> delays(summary.delays.begin(), summary.delays.end());
  items.push_back(LongItem(PropertyTagFrameDelay, delays));
  if (summary.loopCount >= 0) items.push_back(ShortItem(PropertyTagLoopCount, {static_cast<uint16_t>(summary.loopCount)}));
  out->SetAllPropertyItems(items);
  if (summary.delays.size() > 1)
    out->SetFrameSource(std::make_shared<GifFrames>(file, static_cast<uint32_t>(summary.delays.size()), items));
  out->SetRawFormat("image/gif");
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
