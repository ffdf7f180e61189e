// PNG decoder and encoder on libpng's low-level API: palette, grey, RGB,
// alpha and 16-bit images, interlacing, and the eXIf, text, time, gamma,
// chromaticity, physical size, sRGB and ICC chunks as property items.
// libpng reports errors by longjmp. The jumps land in the two Run*
// functions, whose frames (and those of the helpers they call while a jump
// may happen) hold nothing with a destructor; the library structs belong to
// the non-copyable PngReader and PngWriter, which free them on every path.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/exif_writer.h"

namespace vellumark::codecs {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Chunk limits handed to libpng (see decode_limits.h).
constexpr png_alloc_size_t kMaxChunkBytes = kDecodeLimits.ChunkBytes;
constexpr png_uint_32 kChunkCacheMax = kDecodeLimits.ChunkCache;

// tEXt/zTXt/iTXt keywords and the items they become.
struct TextKey {
  const char* keyword;
  uint32_t id;
};
// Read in both directions: AddTextItems looks up an id by keyword with an exact, case-sensitive
// match, and PrepareMetadata looks up the keyword by id. Keep both columns free of duplicates,
// since each search stops at its first hit.
constexpr TextKey kTextKeys[] = {
    {"Title", PropertyTagImageTitle},
    {"Author", PropertyTagArtist},
    {"Description", PropertyTagImageDescription},
    {"Copyright", PropertyTagCopyright},
    {"Software", PropertyTagSoftwareUsed},
    {"Source", PropertyTagEquipModel},
};

// A struct around the buffer, because jmp_buf is an array type and the error handler needs one
// plain pointer to pass through libpng's void*.
struct JumpTarget {
  std::jmp_buf jump;
};

// libpng requires that an error handler never return, so control leaves through the jump, and
// setjmp in RunDecode or RunEncode then yields 1. The message is dropped; callers see just a
// status.
extern "C" void PngError(png_structp png, png_const_charp) {
  auto* target = static_cast<JumpTarget*>(png_get_error_ptr(png));
  std::longjmp(target->jump, 1);
}
// An empty handler rather than null: with null libpng installs its own, which prints to stderr.
extern "C" void PngWarning(png_structp, png_const_charp) {}

// libpng's read state for one decode. The error handler jumps to `target`.
class PngReader {
 public:
  // libpng keeps the address of `target`, so the object has to stay where it was built. If either
  // create call fails, a pointer stays null and ok() reports it.
  PngReader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &target, PngError, PngWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngReader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  // A copy would free the same structs twice, and its errors would still jump through the first
  // object's target.
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  JumpTarget target;

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// ---- Decoder ----

// The bytes libpng may read: the file up to the first chunk other than IDAT
// whose declared length runs past the end of the file. libpng allocates a
// chunk's declared length before it reads the chunk (its own chunk limit
// only warns), so such a chunk would cost memory the file never backs.
// IDAT data is streamed, so a truncated IDAT still gives its rows.
size_t ReadableLength(const uint8_t* data, size_t size) {
  size_t pos = 8;
  // The first test guards the unsigned subtraction: an IDAT that overruns the file leaves pos
  // beyond size, which ends the loop with the whole file readable.
  while (pos <= size && size - pos >= 8) {
    const uint32_t length = Be32(data + pos);
    const bool idat = std::memcmp(data + pos + 4, "IDAT", 4) == 0;
    // The 12 bytes are length, type and CRC at 4 each. With 67 bytes left, a declared length of 55
    // just fits (55 + 12 = 67), while 56 cuts the readable part at this chunk's start. The sum is
    // made in 64 bits so that it can't wrap where size_t has 32.
    if (!idat && (length > PNG_UINT_31_MAX || uint64_t(length) + 12 > size - pos)) return pos;
    // The walk ends at IEND, so bytes trailing after the image are not parsed as chunks.
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
    pos += size_t(length) + 12;
  }
  return size;
}

// All state of one decode. It lives in DecodePng's frame, below the one that calls setjmp, so the
// vectors and the reader are destroyed normally even after a jump. `data` and `out` are borrowed
// and must outlive the job.
struct DecodeJob {
  PngReader reader;
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  Bitmap* out = nullptr;
  PixelFormat format = PixelFormat24bppRGB;
  ColorPalette palette;  // for indexed output
  std::vector<png_bytep> rows;
  // Kept in the job and not in a local of RunDecode: a plain local changed after setjmp has an
  // indeterminate value once longjmp returns there.
  bool imageDone = false;
  // Lets DecodePng report OutOfMemory for an oversized frame, where other failures give
  // UnknownImageFormat.
  bool tooLarge = false;
};

// Keeps pos <= size, so the subtraction can't wrap. png_error doesn't return, hence the copy runs
// just when n bytes are left. `size` is the ReadableLength cut, so a chunk dropped there shows up
// here as truncation.
extern "C" void ReadFromMemory(png_structp png, png_bytep dst, size_t n) {
  auto* job = static_cast<DecodeJob*>(png_get_io_ptr(png));
  if (n > job->size - job->pos) png_error(png, "truncated");
  std::memcpy(dst, job->data + job->pos, n);
  job->pos += n;
}

// Sets up the transformations for the file's colour type and chooses the
// output format (and palette, kept in the job). Runs while libpng may jump:
// holds nothing with a destructor. False when the frame is beyond the
// decode limit.
bool ChooseOutput(DecodeJob& job) {
  png_structp png = job.reader.png();
  png_infop info = job.reader.info();
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  // Without transparency the indices are kept as they are. A palette with tRNS goes to the last
  // branch and becomes 32-bit ARGB.
  if (type == PNG_COLOR_TYPE_PALETTE && !trns) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    job.palette.Entries.resize(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
      job.palette.Entries[i] = MakeARGB(255, entries[i].red, entries[i].green, entries[i].blue);
    // 2-bit samples have no indexed format of their own here. Packing makes libpng deliver one
    // index per byte, still 0..3, which fits the 8bpp format chosen below.
    if (depth == 2) png_set_packing(png);
    job.format = depth == 1 ? PixelFormat1bppIndexed : depth == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
  } else if (type == PNG_COLOR_TYPE_GRAY && !trns && depth <= 8) {
    // Unpacks 2-bit grey to one byte per pixel, as for palettes. The values remain 0..3 and the
    // four-entry palette below gives them their brightness.
    if (depth == 2) png_set_packing(png);
    const int levels = 1 << depth;
    job.palette.Entries.resize(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i) {
      // Spreads the levels evenly over 0..255: depth 2 gives 0, 85, 170, 255, depth 4 steps by 17,
      // and depth 8 maps each value to itself.
      const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
      job.palette.Entries[i] = MakeARGB(255, v, v, v);
    }
    job.palette.Flags = PaletteFlagsGrayScale;
    job.format = depth == 1 ? PixelFormat1bppIndexed : depth == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
  } else {
    // Left for this branch are true colour, grey with alpha, 16-bit grey and whatever has a tRNS
    // chunk. They all end as 3 or 4 channels of 8 or 16 bits.
    const bool alpha = trns || (type & PNG_COLOR_MASK_ALPHA) != 0;
    // Turns palette indices into RGB and widens grey below 8 bits to full bytes, so the channel
    // steps that follow deal with whole samples.
    if (type == PNG_COLOR_TYPE_PALETTE || depth < 8) png_set_expand(png);
    if (trns) png_set_tRNS_to_alpha(png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    // PNG stores 16-bit samples big-endian; the bitmap rows take them little-endian.
    if (depth == 16) png_set_swap(png);
    png_set_bgr(png);
    job.format = depth == 16 ? (alpha ? PixelFormat64bppARGB : PixelFormat48bppRGB)
                             : (alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
  }
  // Has to be requested before png_read_update_info fixes the transformations. png_read_image then
  // runs the passes of an interlaced file over the same rows until each is complete.
  png_set_interlace_handling(png);
  // Before png_read_update_info, which allocates libpng's row buffers for
  // the declared width.
  if (!FitsDecodeLimit(w, h, static_cast<unsigned>(GetPixelFormatSize(job.format)))) {
    job.tooLarge = true;
    return false;
  }
  return true;
}

// Allocates the bitmap and the row pointers once libpng knows the row size.
bool AllocateOutput(DecodeJob& job) {
  png_structp png = job.reader.png();
  png_infop info = job.reader.info();
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // libpng writes rowbytes bytes through each row pointer and knows nothing of the bitmap's
  // stride, so a transformed row wider than the stride would run into the next row or past the
  // buffer.
  if (png_get_rowbytes(png, info) > static_cast<size_t>(DefaultStride(static_cast<int>(w), job.format))) return false;
  if (job.out->Reset(static_cast<int>(w), static_cast<int>(h), job.format) != Ok) return false;
  if (!job.palette.Entries.empty()) job.out->SetPalette(job.palette);
  // If this allocation throws, the exception crosses C++ frames alone, as no libpng call is active
  // here, and DecodePng catches it. The pointers lead into the bitmap's own pixels, so `out` must
  // not be reset again before the image is read.
  job.rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) job.rows[y] = job.out->Row(static_cast<int>(y));
  return true;
}

// The order of calls is fixed: limits before the first chunk is read, transformations after the
// header is known, allocation after they are applied, then the pixels and the trailing chunks.
// Nothing that can raise a libpng error may come before setjmp, because the jump buffer is not yet
// filled.
bool RunDecode(DecodeJob& job) {
  if (!job.reader.ok()) return false;
  png_structp png = job.reader.png();
  png_infop info = job.reader.info();
  if (setjmp(job.reader.target.jump)) return job.imageDone;  // damage after the pixels only loses late chunks
  png_set_read_fn(png, &job, ReadFromMemory);
  // Lifts libpng's default limit on each side and leaves the decision to FitsDecodeLimit. The
  // bound also keeps width and height within int for the casts in AllocateOutput.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_read_info(png, info);
  if (!ChooseOutput(job)) return false;
  // From here on png_get_rowbytes reports the size after the transformations, the one
  // AllocateOutput has to compare.
  png_read_update_info(png, info);
  if (!AllocateOutput(job)) return false;
  png_read_image(png, job.rows.data());
  job.imageDone = true;
  // Gathers the chunks that follow the pixels into `info`, where CollectItems finds them. An error
  // here jumps back with imageDone set, and the picture is kept.
  png_read_end(png, info);
  return true;
}

// The first item with an id wins: a text chunk is skipped when EXIF, or an earlier text chunk, has
// already supplied that id. Unknown keywords are ignored.
void AddTextItems(png_structp png, png_infop info, std::vector<PropertyItem>& items) {
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; ++i) {
    const auto* key = std::find_if(std::begin(kTextKeys), std::end(kTextKeys),
                                   [&](const TextKey& k) { return std::strcmp(k.keyword, text[i].key) == 0; });
    if (key == std::end(kTextKeys) || text[i].text == nullptr) continue;
    // libpng puts the length of an iTXt text in itxt_length and leaves text_length at 0; tEXt and
    // zTXt use text_length. When both are 0 the item is an empty string.
    if (std::none_of(items.begin(), items.end(), [&](const PropertyItem& p) { return p.Id == key->id; }))
      items.push_back(AsciiItem(
          key->id, std::string(text[i].text, text[i].text_length ? text[i].text_length : text[i].itxt_length)));
  }
}

// Items from the chunks libpng kept, after the pixels were read.
std::vector<PropertyItem> CollectItems(png_structp png, png_infop info, Bitmap& out) {
  // The order of the sources sets their precedence. EXIF comes first because its result replaces
  // the whole list; text and tIME then fill in just the ids still absent.
  std::vector<PropertyItem> items;
  auto has = [&](uint32_t id) {
    return std::any_of(items.begin(), items.end(), [&](const PropertyItem& p) { return p.Id == id; });
  };
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif) {
    // The chunk should start directly with the TIFF header, but some data carries the 6-byte
    // prefix used in JPEG files, which is stepped over.
    size_t skip = exifSize > 6 && std::memcmp(exif, "Exif\0\0", 6) == 0 ? 6 : 0;
    items = ReadExifItems(exif + skip, exifSize - skip);
  }
  AddTextItems(png, info, items);
  png_timep time = nullptr;
  if (png_get_tIME(png, info, &time) && time && !has(PropertyTagDateTime)) {
    char buf[32];
    // The remainders bound each field's digits, so odd values in the chunk still give exactly 19
    // characters. A 16-bit year of 65535, for one, prints as 5535.
    std::snprintf(buf, sizeof buf, "%04u:%02u:%02u %02u:%02u:%02u", time->year % 10000u, time->month % 100u,
                  time->day % 100u, time->hour % 100u, time->minute % 100u, time->second % 100u);
    items.push_back(AsciiItem(PropertyTagDateTime, buf));
  }
  png_fixed_point gamma = 0;
  // gAMA holds the file gamma times 100000. A stored 45455 becomes the rational 100000/45455,
  // about 2.2, the display exponent. Zero is refused because it would be the denominator.
  if (png_get_gAMA_fixed(png, info, &gamma) && gamma > 0)
    items.push_back(RationalItem(PropertyTagGamma, {{100000u, static_cast<uint32_t>(gamma)}}));
  png_fixed_point wx, wy, rx, ry, gx, gy, bx, by;
  if (png_get_cHRM_fixed(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by)) {
    // cHRM values are also scaled by 100000, so 31270 becomes 31270/100000 = 0.3127. Negative
    // values turn into 0 because the rationals are unsigned.
    auto r = [](png_fixed_point v) {
      return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(std::max(v, 0)), 100000u};
    };
    items.push_back(RationalItem(PropertyTagWhitePoint, {r(wx), r(wy)}));
    items.push_back(RationalItem(PropertyTagPrimaryChromaticities, {r(rx), r(ry), r(gx), r(gy), r(bx), r(by)}));
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent))
    items.push_back(ByteItem(PropertyTagSRGBRenderingIntent, {static_cast<uint8_t>(intent)}));
  png_charp iccName = nullptr;
  int iccCompression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileSize = 0;
  if (png_get_iCCP(png, info, &iccName, &iccCompression, &profile, &profileSize) && profile) {
    if (iccName) items.push_back(AsciiItem(PropertyTagICCProfileDescriptor, iccName));
    // Copied, since the buffer belongs to the info struct and is freed with the job.
    items.push_back(ByteItem(PropertyTagICCProfile, std::vector<uint8_t>(profile, profile + profileSize)));
  }
  png_uint_32 px = 0, py = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &px, &py, &unit)) {
    items.push_back(ByteItem(PropertyTagPixelUnit, {static_cast<uint8_t>(unit)}));
    items.push_back(LongItem(PropertyTagPixelPerUnitX, {px}));
    items.push_back(LongItem(PropertyTagPixelPerUnitY, {py}));
    // The items record the chunk whatever its unit, but the resolution changes just for metres:
    // with an unknown unit the two numbers give no more than the pixel's aspect ratio. 2835 per
    // metre is about 72 dpi.
    if (unit == PNG_RESOLUTION_METER && px > 0 && py > 0)
      out.SetResolution(DpiFromPixelsPerMetre(px), DpiFromPixelsPerMetre(py));
  }
  return items;
}

std::unique_ptr<Bitmap> DecodePng(std::shared_ptr<const FileBytes> file) {
  try {
    // A placeholder size; AllocateOutput resets the bitmap to the real dimensions and format once
    // the header is read.
    auto out = Bitmap::Create(1, 1, PixelFormat24bppRGB);
    DecodeJob job;
    job.data = file->data();
    job.size = ReadableLength(file->data(), file->size());
    job.out = out.get();
    if (!RunDecode(job)) return Refuse(job.tooLarge ? OutOfMemory : UnknownImageFormat);
    // The png_get_* calls of CollectItems never raise errors.
    out->SetAllPropertyItems(CollectItems(job.reader.png(), job.reader.info(), *out));
    out->SetRawFormat("image/png");
    return out;
  } catch (const std::bad_alloc&) {
    return Refuse(OutOfMemory);
  }
}

// ---- Encoder ----

// libpng's write state for one encode. The error handler jumps to `target`.
class PngWriter {
 public:
  PngWriter() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, PngError, PngWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  JumpTarget target;

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// All state of one encode, owned by EncodePng's frame so that a jump out of libpng skips no
// destructor. Several members only point elsewhere: `text` into the caller's strings, the
// PropertyItem pointers into the caller's item list. Both must stay alive and unmoved until
// RunEncode returns.
struct EncodeJob {
  PngWriter writer;
  png_structp png = nullptr;  // the writer's, for brevity
  png_infop info = nullptr;
  FileBytes* out = nullptr;
  bool outOfMemory = false;
  // What to write, prepared by the caller.
  int width = 0, height = 0, depth = 8, colorType = PNG_COLOR_TYPE_RGB;
  bool swap16 = false, bgr = false;
  int level = -1;  // deflate level; -1 leaves zlib's default (6)
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  RowSource* rows = nullptr;
  png_uint_32 ppmX = 0, ppmY = 0;
  std::vector<uint8_t> exif;
  std::vector<png_text> text;
  png_time time{};
  bool hasTime = false;
  const PropertyItem* gamma = nullptr;
  const PropertyItem* white = nullptr;
  const PropertyItem* primaries = nullptr;
  const PropertyItem* icc = nullptr;
  const PropertyItem* srgb = nullptr;
};

// A C++ exception must not travel through libpng's C frames, so a failed insert is caught and
// noted in the job.
extern "C" void WriteToMemory(png_structp png, png_bytep data, size_t n) {
  auto* job = static_cast<EncodeJob*>(png_get_io_ptr(png));
  try {
    job->out->insert(job->out->end(), data, data + n);
  } catch (...) {
    job->outOfMemory = true;
  }
  // Raised after the catch block has closed: a longjmp out of the handler would skip the end of
  // the caught exception.
  if (job->outOfMemory) png_error(png, "out of memory");
}
// Given explicitly because a null flush function makes libpng use its own, which treats the io
// pointer as a FILE*.
extern "C" void FlushMemory(png_structp) {}

// Rational number `index` of the item, scaled by 100000: 3127/10000 gives 31270. Index 1 needs 16
// bytes of value; a shorter value or a zero denominator gives 0. The cap at 2147483647 keeps the
// cast within the signed 32-bit type.
png_fixed_point RationalFixed(const PropertyItem& item, size_t index) {
  if (item.Value.size() < 8 * (index + 1)) return 0;
  const uint32_t n = Le32(item.Value.data() + 8 * index), d = Le32(item.Value.data() + 8 * index + 4);
  return d == 0 ? 0 : static_cast<png_fixed_point>(std::min<double>(double(n) / d * 100000.0, 2147483647.0));
}

// The item holds the display exponent as 100000 / file gamma.
png_fixed_point GammaFixed(const PropertyItem& item) {
  // Reads 8 bytes unchecked, which relies on PrepareMetadata accepting a gamma item of at least
  // that size. It reverses the decoder: 100000/45455 gives 45455 * 100000 / 100000 = 45455 again.
  const uint32_t n = Le32(item.Value.data()), d = Le32(item.Value.data() + 4);
  return n == 0 ? 0 : static_cast<png_fixed_point>(std::min<double>(double(d) * 100000.0 / n, 2147483647.0));
}

bool RunEncode(EncodeJob& job) {
  if (!job.writer.ok()) return false;
  job.png = job.writer.png();
  job.info = job.writer.info();
  if (setjmp(job.writer.target.jump)) return false;
  png_set_benign_errors(job.png, 1);  // a bad ancillary value is dropped, not fatal
  png_set_write_fn(job.png, &job, WriteToMemory, FlushMemory);
  png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(job.width), static_cast<png_uint_32>(job.height), job.depth,
               job.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!job.palette.empty()) png_set_PLTE(job.png, job.info, job.palette.data(), static_cast<int>(job.palette.size()));
  if (!job.paletteAlpha.empty())
    png_set_tRNS(job.png, job.info, job.paletteAlpha.data(), static_cast<int>(job.paletteAlpha.size()), nullptr);
  if (job.ppmX > 0 && job.ppmY > 0) png_set_pHYs(job.png, job.info, job.ppmX, job.ppmY, PNG_RESOLUTION_METER);
  if (job.gamma) png_set_gAMA_fixed(job.png, job.info, GammaFixed(*job.gamma));
  // cHRM stores white point and primaries together, so one item without the other writes nothing.
  if (job.white && job.primaries)
    png_set_cHRM_fixed(job.png, job.info, RationalFixed(*job.white, 0), RationalFixed(*job.white, 1),
                       RationalFixed(*job.primaries, 0), RationalFixed(*job.primaries, 1),
                       RationalFixed(*job.primaries, 2), RationalFixed(*job.primaries, 3),
                       RationalFixed(*job.primaries, 4), RationalFixed(*job.primaries, 5));
  if (job.srgb && !job.srgb->Value.empty()) png_set_sRGB(job.png, job.info, job.srgb->Value[0] % 4);
  if (job.icc && job.icc->Value.size() >= 132)
    png_set_iCCP(job.png, job.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, job.icc->Value.data(),
                 static_cast<png_uint_32>(job.icc->Value.size()));
  if (!job.exif.empty()) png_set_eXIf_1(job.png, job.info, static_cast<png_uint_32>(job.exif.size()), job.exif.data());
  if (!job.text.empty()) png_set_text(job.png, job.info, job.text.data(), static_cast<int>(job.text.size()));
  if (job.hasTime) png_set_tIME(job.png, job.info, &job.time);
  if (job.level >= 0) png_set_compression_level(job.png, job.level);
  if (job.level == 0) png_set_filter(job.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // stored: filters only cost
  png_write_info(job.png, job.info);
  // Row transformations are set after the header chunks are written and before the first row. They
  // turn the bitmap's little-endian BGR samples into PNG's big-endian RGB.
  if (job.swap16) png_set_swap(job.png);
  if (job.bgr) png_set_bgr(job.png);
  // libpng transforms its own copy of each row, never the row given.
  for (int y = 0; y < job.height; ++y) png_write_row(job.png, job.rows->Row(y));
  png_write_end(job.png, job.info);
  return true;
}

// Text chunks and tIME from the items; the items used for chunks of their
// own are left out of the eXIf block.
void PrepareMetadata(EncodeJob& job, const std::vector<PropertyItem>& items, std::vector<std::string>& texts) {
  std::vector<PropertyItem> exifItems;
  // Needed for correctness, not just speed: each png_text points at the characters of a string in
  // this vector, and a reallocation would move short strings and leave those pointers dangling.
  // One item adds at most one string, so the capacity suffices.
  texts.reserve(items.size());
  for (const PropertyItem& p : items) {
    const auto* key =
        std::find_if(std::begin(kTextKeys), std::end(kTextKeys), [&](const TextKey& k) { return k.id == p.Id; });
    // An item with a matching id but another type is not text and falls through to the EXIF block.
    if (key != std::end(kTextKeys) && p.Type == PropertyTagTypeASCII) {
      texts.emplace_back(p.Value.begin(), std::find(p.Value.begin(), p.Value.end(), 0));
      png_text t{};
      t.compression = PNG_TEXT_COMPRESSION_NONE;
      t.key = const_cast<char*>(key->keyword);
      t.text = texts.back().data();
      t.text_length = texts.back().size();
      job.text.push_back(t);
      continue;
    }
    // There is no `continue` here, so the date goes into the EXIF block as well as tIME. A date
    // that fails the parse is kept in EXIF alone.
    if (p.Id == PropertyTagDateTime && p.Type == PropertyTagTypeASCII) {
      unsigned y, mo, d, h, mi, s;
      const std::string v(p.Value.begin(), std::find(p.Value.begin(), p.Value.end(), 0));
      // All six fields must parse. Seconds may be 60, which PNG allows for leap seconds. The day
      // is checked against 31 and not against the month's length.
      if (std::sscanf(v.c_str(), "%4u:%2u:%2u %2u:%2u:%2u", &y, &mo, &d, &h, &mi, &s) == 6 && mo >= 1 && mo <= 12 &&
          d >= 1 && d <= 31 && h < 24 && mi < 60 && s < 61) {
        job.time = png_time{static_cast<png_uint_16>(y), static_cast<png_byte>(mo), static_cast<png_byte>(d),
                            static_cast<png_byte>(h),    static_cast<png_byte>(mi), static_cast<png_byte>(s)};
        job.hasTime = true;
      }
    }
    // The size test is what GammaFixed depends on. The white point and primaries need none, as
    // RationalFixed checks the length itself. If an id occurs twice, the later item replaces the
    // earlier.
    if (p.Id == PropertyTagGamma && p.Type == PropertyTagTypeRational && p.Value.size() >= 8) job.gamma = &p;
    if (p.Id == PropertyTagWhitePoint && p.Type == PropertyTagTypeRational) job.white = &p;
    if (p.Id == PropertyTagPrimaryChromaticities && p.Type == PropertyTagTypeRational) job.primaries = &p;
    if (p.Id == PropertyTagSRGBRenderingIntent) job.srgb = &p;
    if (p.Id == PropertyTagICCProfile) job.icc = &p;
    // These ids stay out of EXIF even when a type or size test above turned the item down.
    if (p.Id == PropertyTagGamma || p.Id == PropertyTagWhitePoint || p.Id == PropertyTagPrimaryChromaticities ||
        p.Id == PropertyTagICCProfile || p.Id == PropertyTagICCProfileDescriptor ||
        p.Id == PropertyTagSRGBRenderingIntent)
      continue;
    exifItems.push_back(p);
  }
  job.exif = BuildExifBlock(exifItems);
}

}  // namespace

ImageDecoder PngDecoder() {
  // The length test comes first so that memcmp doesn't read past a short header.
  return {"image/png", [](const uint8_t* h, size_t n) { return n >= 8 && std::memcmp(h, kSignature, 8) == 0; },
          DecodePng};
}

// Maps the bitmap's format to a PNG colour type and row format, collects the metadata, and lets
// RunEncode write everything into `out`. Items, strings and row source are locals here because the
// job refers to them during the write.
Status EncodePng(const Bitmap& image, EncoderParameters params, FileBytes& out) {
  EncodeJob job;
  if (const EncoderParameter* level = FindEncoderParameter(params, EncoderCompressionLevel)) {
    // The job's -1 stands for an absent parameter; a caller can't pass it.
    if (level->Value < 0 || level->Value > 9) return InvalidParameter;
    job.level = level->Value;
  }
  job.width = image.GetWidth();
  job.height = image.GetHeight();
  const PixelFormat f = image.GetPixelFormat();
  PixelFormat rowFormat = f;
  if (IsIndexedPixelFormat(f)) {
    job.colorType = PNG_COLOR_TYPE_PALETTE;
    job.depth = GetPixelFormatSize(f);
    ColorPalette p;
    image.GetPalette(p);
    // PNG permits no more entries than the depth can index, so a 4-bit image uses at most 16.
    const size_t n = std::min<size_t>(p.Entries.size(), size_t(1) << job.depth);
    bool anyAlpha = false;
    for (size_t i = 0; i < n; ++i) {
      const ARGB c = p.Entries[i];
      // Splits the ARGB value: 0x80FF0000 becomes red 255, green 0, blue 0, and the next line
      // stores its alpha, 128.
      job.palette.push_back(png_color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      job.paletteAlpha.push_back(uint8_t(c >> 24));
      anyAlpha |= (c >> 24) != 255;
    }
    // A palette image without PLTE is invalid, so an empty palette gets one black entry.
    if (job.palette.empty()) job.palette.push_back(png_color{0, 0, 0});
    // With an opaque palette the empty list makes RunEncode leave out tRNS, and the file decodes
    // back to an indexed format.
    if (!anyAlpha) job.paletteAlpha.clear();
  } else if (f == PixelFormat48bppRGB) {
    job.depth = 16, job.colorType = PNG_COLOR_TYPE_RGB, job.swap16 = true, job.bgr = true;
  } else if (f == PixelFormat64bppARGB) {
    job.depth = 16, job.colorType = PNG_COLOR_TYPE_RGB_ALPHA, job.swap16 = true, job.bgr = true;
  } else if (IsAlphaPixelFormat(f)) {
    // The remaining alpha formats are read as straight 32-bit ARGB, since PNG stores colour that
    // is not premultiplied.
    rowFormat = PixelFormat32bppARGB, job.colorType = PNG_COLOR_TYPE_RGB_ALPHA, job.bgr = true;
  } else {
    rowFormat = PixelFormat24bppRGB, job.colorType = PNG_COLOR_TYPE_RGB, job.bgr = true;
  }
  RowSource rows(image, rowFormat);
  if (!rows.ok()) return InvalidParameter;
  job.rows = &rows;
  job.ppmX = PixelsPerMetreFromDpi(image.GetHorizontalResolution());
  job.ppmY = PixelsPerMetreFromDpi(image.GetVerticalResolution());
  const std::vector<PropertyItem> items = image.GetAllPropertyItems();
  std::vector<std::string> texts;
  PrepareMetadata(job, items, texts);
  out.clear();
  // Room for the pixels' own size: the doublings of the output are saved
  // for all but incompressible images.
  out.reserve(static_cast<size_t>(DefaultStride(job.width, rowFormat)) * job.height + 4096);
  job.out = &out;
  const bool ok = RunEncode(job);
  if (!ok) {
    // Drops the partial file, so a failed write leaves no bytes that could pass for an image.
    out.clear();
    return job.outOfMemory ? OutOfMemory : GenericError;
  }
  return Ok;
}

}  // namespace vellumark::codecs
