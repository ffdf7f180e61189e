// HEIF/HEIC decoder: the container read by heif_container.cpp, the HEVC
// images decoded by libde265. Single images and grids of tiles (as phones
// write them), 8 to 16 bits (deeper than 8 as 16 bits per channel), alpha
// from an auxiliary image, YCbCr to RGB by the item's 'nclx' (or the
// bitstream's) matrix and range, EXIF/XMP/ICC as property items, and
// 'irot'/'imir' reported as the EXIF Orientation (AutoOrient turns them).
//
// libheif would do all of this, but Debian's links the GPL x265 encoder
// into the same library; libde265 (LGPL) alone is linked here.
#include <libde265/de265.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/heif_container.h"
#include "platform/codecs/sample_scaling.h"

namespace vellumark::codecs {
namespace {

constexpr uint32_t kOrientationTag = 0x0112;
// Coded pictures are padded to whole coding blocks and cropped to the
// item's size; libheif pads tiles to 64. Anything larger is refused before
// libde265 allocates for it.
constexpr uint32_t kMaxPadding = 64;

struct DecoderDeleter {
  void operator()(de265_decoder_context* c) const { de265_free_decoder(c); }
};
using Decoder = std::unique_ptr<de265_decoder_context, DecoderDeleter>;

// libde265 builds its scan and context tables when the first decoder is
// made and frees them with the last one, so one image after another would
// build them anew each time: the process keeps one reference (the library
// counts them under a lock).
Decoder NewDecoder() {
  static const bool kept = de265_isOK(de265_init());
  (void)kept;
  return Decoder(de265_new_decoder());
}

// How YCbCr samples become R'G'B' (ITU-T H.273 matrix coefficients).
struct ColourMatrix {
  double kr = 0.299, kb = 0.114;  // BT.601
  bool identity = false;          // 0: G, B, R stored as Y, Cb, Cr
  bool fullRange = true;

  static ColourMatrix From(int matrix, bool fullRange) {
    ColourMatrix m;
    m.fullRange = fullRange;
    switch (matrix) {
      case 0:
        m.identity = true;
        break;
      case 1:
        m.kr = 0.2126, m.kb = 0.0722;  // BT.709
        break;
      case 9:
      case 10:
        m.kr = 0.2627, m.kb = 0.0593;  // BT.2020
        break;
      default:  // 5, 6 (BT.601) and whatever we do not know
        break;
    }
    return m;
  }
};

// One coded image decoded by libde265, valid until the decoder is used again.
struct Picture {
  const de265_image* image = nullptr;
  int bits = 8;
  de265_chroma chroma = de265_chroma_420;
  ColourMatrix matrix;
};

// Where one coded image goes: the whole bitmap or a tile of it, colour or
// alpha.
struct Target {
  uint32_t x = 0, y = 0;  // top left of the tile
  bool alpha = false;     // the picture's luma is the alpha channel
};

// Decodes items of one file into one bitmap, allocated by the caller as
// 24/32 bits (8-bit pictures) or 48/64 bits (deeper ones); an alpha image
// is painted after the colour.
class HeifPainter {
 public:
  HeifPainter(const FileBytes& file, const HeifFile& heif, Bitmap& into)
      : file_(file),
        heif_(heif),
        into_(into),
        wide_(GetPixelFormatSize(into.GetPixelFormat()) >= 48),
        channels_(IsAlphaPixelFormat(into.GetPixelFormat()) ? 4 : 3) {}

  // Item `item` (hvc1, or a grid of hvc1) as colour or as alpha. The
  // failure's reason is in Why().
  Status Paint(const HeifItem& item, bool alpha) {
    if (item.type == "hvc1") return PaintCoded(item, {0, 0, alpha}, item);
    if (item.type != "grid") return Fail(NotImplemented, "unsupported heif image type " + item.type);
    std::vector<uint8_t> payload;
    HeifGrid grid;
    if (!HeifItemData(file_.data(), file_.size(), heif_, item, 64, payload) || !ParseHeifGrid(payload, grid))
      return Fail(UnknownImageFormat, "damaged heif grid");
    if (grid.width != item.width || grid.height != item.height ||
        item.tiles.size() != uint64_t(grid.rows) * grid.columns)
      return Fail(UnknownImageFormat, "heif grid does not match its tiles");
    uint32_t tileW = 0, tileH = 0;
    for (size_t i = 0; i < item.tiles.size(); ++i) {
      const HeifItem* tile = heif_.Find(item.tiles[i]);
      if (!tile || tile->type != "hvc1") return Fail(UnknownImageFormat, "heif grid tile missing");
      if (i == 0) tileW = tile->width, tileH = tile->height;
      if (tile->width != tileW || tile->height != tileH || tileW == 0 || tileH == 0)
        return Fail(UnknownImageFormat, "heif grid tiles of different sizes");
    }
    // The tiles cover the image, only the last column and row reaching past
    // it (so a small image cannot make many huge tiles be decoded).
    if (uint64_t(tileW) * grid.columns < grid.width || uint64_t(tileH) * grid.rows < grid.height ||
        uint64_t(tileW) * (grid.columns - 1) >= grid.width || uint64_t(tileH) * (grid.rows - 1) >= grid.height)
      return Fail(UnknownImageFormat, "heif grid tiles do not match the image");
    for (size_t i = 0; i < item.tiles.size(); ++i) {
      const Target target{static_cast<uint32_t>(i % grid.columns) * tileW,
                          static_cast<uint32_t>(i / grid.columns) * tileH, alpha};
      // Tiles take the grid's colour information where they carry none.
      const Status s = PaintCoded(*heif_.Find(item.tiles[i]), target, item);
      if (s != Ok) return s;
    }
    return Ok;
  }

  const std::string& Why() const { return why_; }

 private:
  Status Fail(Status s, std::string why) {
    why_ = std::move(why);
    return s;
  }

  // A sequence parameter set must not declare a picture larger than its
  // item: checked before libde265 allocates for it.
  static bool SpsFits(const uint8_t* nal, size_t size, const HeifItem& item) {
    if (size < 2 || ((nal[0] >> 1) & 0x3F) != 33) return true;
    uint32_t w = 0, h = 0;
    return HevcSpsSize(nal, size, w, h) && w > 0 && h > 0 && w <= item.width + kMaxPadding &&
           h <= item.height + kMaxPadding;
  }

  Status PaintCoded(const HeifItem& item, const Target& target, const HeifItem& colourSource) {
    if (item.width == 0 || item.height == 0) return Fail(UnknownImageFormat, "heif image without a size");
    if (!FitsDecodeLimit(item.width, item.height, 64))
      return Fail(OutOfMemory, DecodeLimitNote(item.width, item.height));
    HevcConfig config;
    std::vector<uint8_t> data;
    if (!ParseHevcConfig(item.hvcC, config)) return Fail(UnknownImageFormat, "damaged heif hvcC");
    if (!HeifItemData(file_.data(), file_.size(), heif_, item, kDecodeLimits.FileBytes, data))
      return Fail(UnknownImageFormat, "heif image data outside the file");

    Decoder decoder = NewDecoder();
    if (!decoder) return Fail(OutOfMemory, "out of memory");
    const auto push = [&](const uint8_t* nal, size_t size) {
      if (!SpsFits(nal, size, item)) return Fail(OutOfMemory, "heif picture larger than its item");
      if (!de265_isOK(de265_push_NAL(decoder.get(), nal, static_cast<int>(size), 0, nullptr)))
        return Fail(UnknownImageFormat, "damaged heif image data");
      return Ok;
    };
    for (const std::vector<uint8_t>& nal : config.parameterSets)
      if (const Status s = push(nal.data(), nal.size()); s != Ok) return s;
    for (size_t at = 0; at < data.size();) {
      if (data.size() - at < static_cast<size_t>(config.lengthSize))
        return Fail(UnknownImageFormat, "damaged heif image data");
      size_t length = 0;
      for (int i = 0; i < config.lengthSize; ++i) length = length << 8 | data[at++];
      if (length > data.size() - at) return Fail(UnknownImageFormat, "truncated heif image data");
      if (const Status s = push(data.data() + at, length); s != Ok) return s;
      at += length;
    }
    de265_flush_data(decoder.get());
    // Decoding stops at the first picture (an item holds one); libde265
    // says "more" while it holds a picture nobody has taken.
    Picture picture;
    for (int more = 1; more && !picture.image;) {
      const de265_error e = de265_decode(decoder.get(), &more);
      picture.image = de265_peek_next_picture(decoder.get());
      if (picture.image || e == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
      if (!de265_isOK(e)) return Fail(UnknownImageFormat, std::string("heif image: ") + de265_get_error_text(e));
    }
    if (!picture.image) return Fail(UnknownImageFormat, "heif image decodes to nothing");
    picture.bits = de265_get_bits_per_pixel(picture.image, 0);
    picture.chroma = de265_get_chroma_format(picture.image);
    const HeifNclx& nclx = item.nclx.present ? item.nclx : colourSource.nclx;
    const int bitstreamMatrix = de265_get_image_matrix_coefficients(picture.image);
    if (nclx.present)
      picture.matrix = ColourMatrix::From(nclx.matrix, nclx.fullRange);
    else if (bitstreamMatrix != 2)  // the sequence's own signal description
      picture.matrix = ColourMatrix::From(bitstreamMatrix, de265_get_image_full_range_flag(picture.image) != 0);
    const Status s = Store(picture, item, target);
    de265_release_next_picture(decoder.get());
    return s;
  }

  Status Store(const Picture& p, const HeifItem& item, const Target& t) {
    if (p.bits < 8 || p.bits > 16) return Fail(NotImplemented, "unsupported heif bit depth");
    if (de265_get_image_width(p.image, 0) < static_cast<int>(item.width) ||
        de265_get_image_height(p.image, 0) < static_cast<int>(item.height))
      return Fail(UnknownImageFormat, "heif picture smaller than its item");
    int strides[3] = {0, 0, 0};
    const uint8_t* planes[3] = {de265_get_image_plane(p.image, 0, &strides[0]), nullptr, nullptr};
    const bool mono = p.chroma == de265_chroma_mono || t.alpha;
    if (!mono) {
      for (int c = 1; c < 3; ++c) {
        planes[c] = de265_get_image_plane(p.image, c, &strides[c]);
        if (!planes[c] || de265_get_bits_per_pixel(p.image, c) != p.bits)
          return Fail(NotImplemented, "unsupported heif chroma layout");
      }
    }
    if (!planes[0]) return Fail(UnknownImageFormat, "heif picture without samples");
    const uint32_t maxIn = (1u << p.bits) - 1, maxOut = wide_ ? 0xFFFF : 0xFF;
    const auto sample = [&](int plane, uint32_t x, uint32_t y) -> uint32_t {
      const uint8_t* row = planes[plane] + static_cast<ptrdiff_t>(y) * strides[plane];
      if (p.bits == 8) return row[x];
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return v & maxIn;
    };
    // Chroma planes are subsampled; each sample covers its 2 (or 2 x 2) pixels.
    const int shiftX = p.chroma == de265_chroma_420 || p.chroma == de265_chroma_422 ? 1 : 0;
    const int shiftY = p.chroma == de265_chroma_420 ? 1 : 0;
    const ColourMatrix& m = p.matrix;
    const double step = double(1u << (p.bits - 8)), half = double(1u << (p.bits - 1));
    const double yOffset = m.fullRange ? 0 : 16 * step;
    const double yRange = m.fullRange ? maxIn : 219 * step, cRange = m.fullRange ? maxIn : 224 * step;
    const double kg = 1 - m.kr - m.kb;
    const auto level = [&](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * maxOut)); };

    const auto width = static_cast<uint32_t>(into_.GetWidth()), height = static_cast<uint32_t>(into_.GetHeight());
    const uint32_t rows = t.y < height ? std::min(item.height, height - t.y) : 0;
    const uint32_t cols = t.x < width ? std::min(item.width, width - t.x) : 0;
    const int sampleBytes = wide_ ? 2 : 1;
    const auto put = [&](uint8_t* at, uint32_t v) {
      if (wide_) {
        const auto word = static_cast<uint16_t>(v);
        std::memcpy(at, &word, 2);  // little-endian host
      } else {
        *at = static_cast<uint8_t>(v);
      }
    };
    for (uint32_t y = 0; y < rows; ++y) {
      uint8_t* out = into_.Row(static_cast<int>(t.y + y)) + size_t(t.x) * channels_ * sampleBytes;
      for (uint32_t x = 0; x < cols; ++x, out += channels_ * sampleBytes) {
        if (t.alpha) {
          put(out + 3 * sampleBytes, ScaleToRange(sample(0, x, y), maxIn, maxOut));
          continue;
        }
        const double luma = (sample(0, x, y) - yOffset) / yRange;
        double r = luma, g = luma, b = luma;
        if (!mono) {
          const double cb = (sample(1, x >> shiftX, y >> shiftY) - half) / cRange;
          const double cr = (sample(2, x >> shiftX, y >> shiftY) - half) / cRange;
          if (m.identity) {
            g = luma, b = cb + 0.5, r = cr + 0.5;
          } else {
            r = luma + 2 * (1 - m.kr) * cr;
            b = luma + 2 * (1 - m.kb) * cb;
            g = (luma - m.kr * r - m.kb * b) / kg;
          }
        }
        put(out, level(b));
        put(out + sampleBytes, level(g));
        put(out + 2 * sampleBytes, level(r));
        if (channels_ == 4) put(out + 3 * sampleBytes, maxOut);  // opaque until the alpha image comes
      }
    }
    return Ok;
  }

  const FileBytes& file_;
  const HeifFile& heif_;
  Bitmap& into_;
  const bool wide_;
  const int channels_;
  std::string why_;
};

bool IsAlphaType(const std::string& aux) {
  return aux == "urn:mpeg:hevc:2015:auxid:1" || aux == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

// The bit depth of the first coded picture of `item` (hvcC), 8 if unknown.
int BitDepthOf(const HeifFile& heif, const HeifItem& item) {
  const HeifItem* coded = &item;
  if (item.type == "grid" && !item.tiles.empty()) coded = heif.Find(item.tiles[0]);
  if (!coded || coded->hvcC.size() < 23) return 8;
  return (coded->hvcC[17] & 7) + 8;
}

std::vector<PropertyItem> MetadataItems(const FileBytes& file, const HeifFile& heif, const HeifItem& primary) {
  std::vector<PropertyItem> items;
  std::vector<uint8_t> bytes;
  for (const HeifItem& item : heif.items) {
    if (item.describes != 0 && item.describes != primary.id) continue;
    if (item.type == "Exif" && items.empty() &&
        HeifItemData(file.data(), file.size(), heif, item, kDecodeLimits.PropertyItemBytes, bytes)) {
      const uint8_t* p = bytes.data();
      size_t n = bytes.size();
      SkipExifItemHeader(p, n);
      items = ReadExifItems(p, n);
    }
  }
  const bool hasOrientation =
      std::any_of(items.begin(), items.end(), [](const PropertyItem& i) { return i.Id == kOrientationTag; });
  const uint16_t orientation = OrientationOfTransform(primary.rotation, primary.mirror);
  if (!hasOrientation && orientation != 1) items.push_back(ShortItem(kOrientationTag, {orientation}));
  for (const HeifItem& item : heif.items)
    if (item.type == "mime" && item.contentType == "application/rdf+xml" &&
        (item.describes == 0 || item.describes == primary.id) &&
        HeifItemData(file.data(), file.size(), heif, item, kDecodeLimits.PropertyItemBytes, bytes)) {
      items.push_back(ByteItem(PropertyTagXmp, bytes));
      break;
    }
  if (!primary.icc.empty() && primary.icc.size() <= kDecodeLimits.PropertyItemBytes)
    items.push_back(ByteItem(PropertyTagICCProfile, primary.icc));
  return items;
}

std::unique_ptr<Bitmap> Refused(Status s, const std::string& why) {
  auto b = Refuse(s);
  b->SetDecodeNote(why);
  return b;
}

std::unique_ptr<Bitmap> DecodeHeif(std::shared_ptr<const FileBytes> file) {
  HeifFile heif;
  std::string why;
  if (!ParseHeif(file->data(), file->size(), heif, why)) return Refused(UnknownImageFormat, why);
  const HeifItem& primary = *heif.Find(heif.primary);
  if (primary.width == 0 || primary.height == 0) return Refused(UnknownImageFormat, "heif image without a size");
  if (!FitsDecodeLimit(primary.width, primary.height, 64))
    return Refused(OutOfMemory, DecodeLimitNote(primary.width, primary.height));
  const HeifItem* alpha = nullptr;
  for (const HeifItem& item : heif.items)
    if (item.auxiliaryOf == primary.id && IsAlphaType(item.auxType) && item.width == primary.width &&
        item.height == primary.height)
      alpha = &item;
  const bool deep = BitDepthOf(heif, primary) > 8;
  const PixelFormat f = deep ? (alpha ? PixelFormat64bppARGB : PixelFormat48bppRGB)
                             : (alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
  auto out = Bitmap::Create(1, 1, PixelFormat24bppRGB);
  if (const Status s = AllocateFrame(*out, primary.width, primary.height, f); s != Ok) return Refuse(s);
  HeifPainter painter(*file, heif, *out);
  if (const Status s = painter.Paint(primary, false); s != Ok) return Refused(s, painter.Why());
  if (alpha) {
    if (const Status s = painter.Paint(*alpha, true); s != Ok) return Refused(s, painter.Why());
  }
  out->SetAllPropertyItems(MetadataItems(*file, heif, primary));
  out->SetRawFormat("image/heif");
  return out;
}

const bool kRegistered = RegisterDecoder({"image/heif", LooksLikeHeif, DecodeHeif});

}  // namespace
}  // namespace vellumark::codecs
