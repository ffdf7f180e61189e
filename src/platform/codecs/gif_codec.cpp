// GIF decoder and encoder on giflib: indexed frames with the transparent
// entry's alpha 0, frames in the time dimension, frame delays and loop
// count as property items; true-colour images are quantised on saving.
// Files giflib refuses are read once more without it (gif_stream.h).
#include <gif_lib.h>

#include <algorithm>
#include <functional>
#include <optional>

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
  // Where giflib reads next: after an image descriptor, the first data
  // sub-block (giflib has read the LZW code size before it).
  size_t Position() const { return reader_.pos; }
  const FileBytes& File() const { return *reader_.file; }

 private:
  MemoryReader reader_;
  GifFileType* gif_ = nullptr;
};

// What the graphic control extension before an image says.
struct FrameControl {
  int delay = 0;  // 1/100 s
  int transparent = -1;
  int disposal = 0;  // 0, 1 keep; 2 restore to background; 3 restore to previous
};

FrameControl ParseControl(const GifByteType* ext) {
  FrameControl c;
  if (ext && ext[0] >= 4) {
    c.delay = ext[2] | ext[3] << 8;
    if (ext[1] & 1) c.transparent = ext[4];
    c.disposal = (ext[1] >> 2) & 7;
  }
  return c;
}

struct Summary {
  std::vector<FrameControl> controls;  // one per complete image
  int loopCount = -1;                  // -1: no NETSCAPE extension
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
      if (summary) summary->controls.push_back(control);
      control = FrameControl{};
      if (++index >= kMaxFrames) return ended();
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return ended();
      if (code == GRAPHICS_EXT_FUNC_CODE) control = ParseControl(ext);
      bool netscape =
          code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 && std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0;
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

// One image of the file as stored: its place, colours, control extension
// and palette indices in display order.
struct RawFrame {
  int screenWidth = 0, screenHeight = 0, background = 0;
  ImageRect rect;
  std::vector<ARGB> colors;
  FrameControl control;
  std::vector<uint8_t> lines;
};

// Reads image `index` of the file (by giflib or without it).
using RawFrameReader = std::function<Status(uint32_t index, RawFrame& raw)>;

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

// The logical screen, grown to hold the image.
std::pair<int64_t, int64_t> CanvasSize(const RawFrame& raw) {
  return {std::max<int64_t>(raw.screenWidth, int64_t(raw.rect.left) + raw.rect.width),
          std::max<int64_t>(raw.screenHeight, int64_t(raw.rect.top) + raw.rect.height)};
}

// A single image as an 8bppIndexed bitmap of the canvas; pixels the image
// does not cover are transparent (or the background colour).
Status AssembleFrame(const RawFrame& raw, Bitmap& into) {
  const auto [w, h] = CanvasSize(raw);
  if (AllocateFrame(into, static_cast<uint64_t>(w), static_cast<uint64_t>(h), PixelFormat8bppIndexed) != Ok)
    return OutOfMemory;
  ColorPalette palette;
  palette.Entries = raw.colors;
  if (palette.Entries.size() > 256) palette.Entries.resize(256);
  if (palette.Entries.empty()) palette.Entries = {MakeARGB(255, 0, 0, 0), MakeARGB(255, 255, 255, 255)};
  const FrameControl& control = raw.control;
  if (control.transparent >= 0 && control.transparent < static_cast<int>(palette.Entries.size())) {
    palette.Entries[control.transparent] &= 0x00FFFFFF;
    palette.Flags |= PaletteFlagsHasAlpha;
  }
  into.SetPalette(palette);
  const int fill = control.transparent >= 0 ? control.transparent : raw.background;
  const bool covered = raw.rect.left == 0 && raw.rect.top == 0 && raw.rect.width == w && raw.rect.height == h;
  if (!covered)  // the image leaves part of the canvas to the fill
    for (int y = 0; y < h; ++y) std::memset(into.Row(y), fill, static_cast<size_t>(w));
  for (int y = 0; y < raw.rect.height; ++y)
    std::memcpy(into.Row(raw.rect.top + y) + raw.rect.left, raw.lines.data() + static_cast<size_t>(y) * raw.rect.width,
                raw.rect.width);
  return Ok;
}

// The lines of the image whose descriptor giflib just read, in display
// order, by our LZW reader from where giflib stands (giflib's position is
// left alone). False when that reader leaves the data to giflib.
bool ReadLinesInPlace(const GifReader& reader, const GifImageDesc& d, std::vector<uint8_t>& lines) {
  const FileBytes& file = reader.File();
  const size_t pos = reader.Position();
  if (pos == 0 || pos > file.size()) return false;
  GifImageRecord image;
  image.width = d.Width, image.height = d.Height, image.interlaced = d.Interlace;
  image.codeSize = file[pos - 1];
  image.data = pos;
  if (image.codeSize < 2 || image.codeSize > 8) return false;  // as giflib reads them
  if (!image.interlaced) return DecodeGifImageData(file, image, lines, true) == GifDataResult::Ok;
  std::vector<uint8_t> stored;
  if (DecodeGifImageData(file, image, stored, true) != GifDataResult::Ok) return false;
  lines.resize(stored.size());
  const std::vector<int> order = RowOrder(image.height, true);
  for (size_t i = 0; i < order.size(); ++i)
    std::memcpy(lines.data() + static_cast<size_t>(order[i]) * image.width, stored.data() + i * image.width,
                image.width);
  return true;
}

// Image `index` through giflib.
Status ReadGiflibFrame(std::shared_ptr<const FileBytes> file, uint32_t index, RawFrame& raw) {
  GifReader reader(std::move(file));
  GifFileType* gif = reader.get();
  if (!gif) return UnknownImageFormat;
  Status status = UnknownImageFormat;
  auto onImage = [&](GifFileType* g, const FrameControl& control) {
    const GifImageDesc& d = g->Image;
    if (d.Width <= 0 || d.Height <= 0) return false;
    raw = RawFrame{g->SWidth, g->SHeight, g->SBackGroundColor, {d.Left, d.Top, d.Width, d.Height}, {}, control, {}};
    const auto [w, h] = CanvasSize(raw);
    if (!FitsDecodeLimit(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 32)) {
      status = OutOfMemory;
      return false;
    }
    if (!ReadLinesInPlace(reader, d, raw.lines)) {
      // Data our reader leaves to giflib: its own line reader decides.
      raw.lines.resize(static_cast<size_t>(d.Width) * d.Height);
      for (int y : RowOrder(d.Height, d.Interlace))
        if (DGifGetLine(g, raw.lines.data() + static_cast<size_t>(y) * d.Width, d.Width) == GIF_ERROR) return false;
    }
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    const int count = map ? std::clamp(map->ColorCount, 0, 256) : 0;
    for (int i = 0; i < count; ++i)
      raw.colors.push_back(MakeARGB(255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    status = Ok;
    return true;
  };
  if (!WalkRecords(gif, index, nullptr, onImage) && status == Ok) status = UnknownImageFormat;
  return status;
}

// Image `index` of a stream read without giflib.
Status ReadStreamFrame(const FileBytes& file, const GifStream& stream, uint32_t index, RawFrame& raw) {
  const GifImageRecord& image = stream.images[index];
  raw = RawFrame{stream.width,
                 stream.height,
                 stream.background,
                 {image.left, image.top, image.width, image.height},
                 image.localColors.empty() ? stream.globalColors : image.localColors,
                 FrameControl{image.delay, image.transparent, image.disposal},
                 {}};
  const auto [w, h] = CanvasSize(raw);
  if (!FitsDecodeLimit(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 32)) return OutOfMemory;
  std::vector<uint8_t> stored;
  if (DecodeGifImageData(file, image, stored) != GifDataResult::Ok) return UnknownImageFormat;
  raw.lines.resize(stored.size());
  const std::vector<int> order = RowOrder(image.height, image.interlaced);
  for (size_t i = 0; i < order.size(); ++i)
    std::memcpy(raw.lines.data() + static_cast<size_t>(order[i]) * image.width, stored.data() + i * image.width,
                image.width);
  return Ok;
}

// Frame delays and loop count as the items every frame carries.
std::vector<PropertyItem> FrameItems(const std::vector<int>& delays, int loopCount) {
  std::vector<PropertyItem> items;
  items.push_back(LongItem(PropertyTagFrameDelay, std::vector<uint32_t>(delays.begin(), delays.end())));
  if (loopCount >= 0) items.push_back(ShortItem(PropertyTagLoopCount, {static_cast<uint16_t>(loopCount)}));
  return items;
}

// The frames of a file (one per image) as a player shows them: frame 0 as
// its own indexed image, every later one as the 32bppARGB screen after
// drawing the images up to it over frame 0's background, each earlier
// image disposed of as its control extension says (2: its rectangle
// restored to the background, 3: the screen put back as it was before it). The canvas after the last
// composited frame is kept, so that playing in order decodes each image
// once.
class GifFrames final : public FrameSource {
 public:
  GifFrames(RawFrameReader read, uint32_t count, std::vector<PropertyItem> items, int64_t width, int64_t height)
      : read_(std::move(read)), count_(count), items_(std::move(items)), width_(width), height_(height) {}
  Guid Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return count_; }
  Status DecodeFrame(uint32_t index, Bitmap& into) override {
    if (index >= count_) return InvalidParameter;
    const Status s = index == 0 ? First(into) : Composite(index, into);
    if (s == Ok) into.SetAllPropertyItems(items_);
    return s;
  }

 private:
  Status First(Bitmap& into) {
    RawFrame raw;
    const Status s = read_(0, raw);
    return s == Ok ? AssembleFrame(raw, into) : s;
  }

  Status Composite(uint32_t index, Bitmap& into) {
    if (!next_ || *next_ > index) {
      canvas_.assign(static_cast<size_t>(width_ * height_), 0);
      next_ = 0;
    }
    for (; *next_ <= index; ++*next_) {
      RawFrame raw;
      const Status s = read_(*next_, raw);
      if (s != Ok) {
        next_.reset();
        return s;
      }
      if (raw.colors.empty())
        raw.colors = {MakeARGB(255, 0, 0, 0), MakeARGB(255, 255, 255, 255)};  // as frame 0 shows it
      // The screen starts as the first frame shows it: in the background
      // colour unless that frame is transparent.
      if (*next_ == 0) std::fill(canvas_.begin(), canvas_.end(), Background(raw));
      std::vector<ARGB> before;
      if (raw.control.disposal == 3) before = canvas_;
      Draw(raw);
      if (*next_ == index) {
        const Status a =
            AllocateFrame(into, static_cast<uint64_t>(width_), static_cast<uint64_t>(height_), PixelFormat32bppARGB);
        if (a != Ok) return a;
        for (int64_t y = 0; y < height_; ++y)
          std::memcpy(into.Row(static_cast<int>(y)), canvas_.data() + y * width_, static_cast<size_t>(width_) * 4);
      }
      if (raw.control.disposal == 2) Fill(raw.rect, Background(raw));
      if (raw.control.disposal == 3) canvas_ = std::move(before);
    }
    return Ok;
  }

  // The rectangle's part inside the canvas, row by row.
  template <typename Visit>
  void ForEachPixel(const ImageRect& r, Visit visit) {
    for (int y = 0; y < r.height && r.top + y < height_; ++y)
      for (int x = 0; x < r.width && r.left + x < width_; ++x) visit(x, y, canvas_[(r.top + y) * width_ + r.left + x]);
  }
  void Draw(const RawFrame& raw) {
    ForEachPixel(raw.rect, [&](int x, int y, ARGB& pixel) {
      const int index = raw.lines[static_cast<size_t>(y) * raw.rect.width + x];
      if (index == raw.control.transparent || index >= static_cast<int>(raw.colors.size())) return;
      pixel = raw.colors[index] | 0xFF000000u;
    });
  }
  void Fill(const ImageRect& r, ARGB colour) {
    ForEachPixel(r, [colour](int, int, ARGB& pixel) { pixel = colour; });
  }
  // What "restore to background" leaves: transparency for an image with a
  // transparent entry, else the background colour (as Pillow restores).
  static ARGB Background(const RawFrame& raw) {
    if (raw.control.transparent >= 0 || raw.background >= static_cast<int>(raw.colors.size())) return 0;
    return raw.colors[raw.background] | 0xFF000000u;
  }

  RawFrameReader read_;
  uint32_t count_;
  std::vector<PropertyItem> items_;
  int64_t width_, height_;
  std::vector<ARGB> canvas_;  // B, G, R, A on a little-endian host, as 32bppARGB rows
  std::optional<uint32_t> next_;
};

// The first frame with the items and, for several frames, the frame source.
std::unique_ptr<Bitmap> FirstFrame(RawFrameReader read, const std::vector<FrameControl>& controls, int loopCount) {
  std::vector<int> delays;
  for (const FrameControl& c : controls) delays.push_back(c.delay);
  RawFrame raw;
  Status s = read(0, raw);
  if (s != Ok) return Refuse(s);
  const auto [w, h] = CanvasSize(raw);
  std::vector<PropertyItem> items = FrameItems(delays, loopCount);
  const auto count = static_cast<uint32_t>(controls.size());
  auto frames = std::make_shared<GifFrames>(std::move(read), count, items, w, h);
  auto out = Bitmap::Create(1, 1, PixelFormat8bppIndexed);
  s = frames->DecodeFrame(0, *out);
  if (s != Ok) return Refuse(s);
  out->SetAllPropertyItems(items);
  if (count > 1) out->SetFrameSource(frames);
  out->SetRawFormat("image/gif");
  return out;
}

// Files giflib refuses that other readers take (see gif_stream.h).
std::unique_ptr<Bitmap> DecodeWithoutGiflib(std::shared_ptr<const FileBytes> file, Status giflibStatus) {
  auto stream = std::make_shared<GifStream>();
  if (!ReadGifStream(*file, *stream)) return Refuse(giflibStatus);
  std::vector<FrameControl> controls;
  for (const GifImageRecord& image : stream->images)
    controls.push_back(FrameControl{image.delay, image.transparent, image.disposal});
  auto read = [file, stream](uint32_t index, RawFrame& raw) { return ReadStreamFrame(*file, *stream, index, raw); };
  auto out = FirstFrame(read, controls, stream->loopCount);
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
  if (summary.controls.empty()) return DecodeWithoutGiflib(file, UnknownImageFormat);
  auto read = [file](uint32_t index, RawFrame& raw) { return ReadGiflibFrame(file, index, raw); };
  auto out = FirstFrame(read, summary.controls, summary.loopCount);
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
    if (bits == 8) {  // one index a byte, as stored
      std::memcpy(q.Indices.data() + static_cast<size_t>(y) * w, row, static_cast<size_t>(w));
      continue;
    }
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
  return {"image/gif",
          [](const uint8_t* h, size_t n) {
            return n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0);
          },
          DecodeGif};
}

Status EncodeGif(const Bitmap& image, EncoderParameters, FileBytes& out) {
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
