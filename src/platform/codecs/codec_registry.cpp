// The decoder registry, file loading, the encoder list and saving.
#include "platform/codecs/codec_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/codecs/codec_support.h"
#include "platform/files/file_output.h"
#include "platform/imaging/pixel_convert.h"

namespace vellumark {

// Connects callers who hold bytes, paths or encoder ids with the individual codecs. Loading reads
// the file into shared memory, takes a snapshot of the decoders and lets the first whose signature
// test matches decide the result; refusals come back as invalid bitmaps with a status and usually
// a note. Saving looks up the encoder by class id, encodes fully in memory and only then writes
// the file. The codecs namespace at the end holds the allocation, property and row helpers that
// decoders and encoders share. The list of late decoders is changeable shared state and is guarded
// by a mutex.
const Guid EncoderQuality{0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
const Guid EncoderCompression{0xe09d739d, 0xccd4, 0x44ee, {0x8e, 0xba, 0x3f, 0xbf, 0x8b, 0xe4, 0xfc, 0x58}};
const Guid EncoderChromaSubsampling{0x6b2d3a1e, 0x5c0f, 0x4e8b, {0x9a, 0x47, 0x3f, 0x1d, 0x2c, 0x8e, 0x5b, 0x01}};
const Guid EncoderCompressionLevel{0x6b2d3a1e, 0x5c0f, 0x4e8b, {0x9a, 0x47, 0x3f, 0x1d, 0x2c, 0x8e, 0x5b, 0x02}};

namespace {

struct DecoderList {
  std::mutex lock;
  std::vector<ImageDecoder> late;  // registered by other subsystems
};

// A function-local static is built on first use, so codecs that register from their own static
// initialisers always find a constructed list and mutex.
DecoderList& Decoders() {
  static DecoderList list;
  return list;
}

// The decoders in the order they are tried: the built-in ones with a
// signature (those that convert CMYK made for `options`), the registered
// ones, and the header-less DIB (whose signature is weakest) last.
std::vector<ImageDecoder> DecoderSnapshot(const DecodeOptions& options) {
  std::vector<ImageDecoder> all = {codecs::BmpDecoder(), codecs::GifDecoder(), codecs::JpegDecoder(options),
                                   codecs::PngDecoder(), codecs::TiffDecoder(options)};
  DecoderList& list = Decoders();
  // The lock covers only the copying. Decoding then works on the snapshot, so a slow image does
  // not hold up registration or other loads.
  std::lock_guard<std::mutex> hold(list.lock);
  all.insert(all.end(), list.late.begin(), list.late.end());
  all.push_back(codecs::DibDecoder());
  return all;
}

// Encoder ids differ only in their lowest byte: 5 gives 0x557cf405. The numbers need not be
// consecutive, but each must be unique, because EncodeImage takes the first match.
Guid EncoderClsid(uint8_t last) {
  return Guid{0x557cf400u | last, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
}

using EncodeFunction = Status (*)(const Bitmap&, EncoderParameters, FileBytes&);
struct EncoderEntry {
  ImageCodecInfo info;
  EncodeFunction encode;
};

// The single table behind both GetImageEncoders and EncodeImage, so an encoder added here is
// listed and usable together. WebP and AVIF appear only in builds that define their macros.
const std::vector<EncoderEntry>& Encoders() {
  static const std::vector<EncoderEntry> encoders = {
      {{EncoderClsid(0), "image/bmp", "BMP", "*.BMP;*.DIB;*.RLE"}, codecs::EncodeBmp},
      {{EncoderClsid(1), "image/jpeg", "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF"}, codecs::EncodeJpeg},
      {{EncoderClsid(2), "image/gif", "GIF", "*.GIF"}, codecs::EncodeGif},
      {{EncoderClsid(5), "image/tiff", "TIFF", "*.TIF;*.TIFF"}, codecs::EncodeTiff},
      {{EncoderClsid(6), "image/png", "PNG", "*.PNG"}, codecs::EncodePng},
#ifdef VELLUMARK_HAVE_WEBP
      {{EncoderClsid(7), "image/webp", "WEBP", "*.WEBP"}, codecs::EncodeWebp},
#endif
#ifdef VELLUMARK_HAVE_AVIF
      {{EncoderClsid(8), "image/avif", "AVIF", "*.AVIF"}, codecs::EncodeAvif},
#endif
  };
  return encoders;
}

// Reads a whole regular file; FileNotFound, AccessDenied or OutOfMemory.
// Opened without blocking, so that a named pipe or device given as an image
// is refused at once instead of waiting for a writer.
Status ReadWholeFile(const std::string& path, FileBytes& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == EACCES ? AccessDenied : FileNotFound;
  // Closes the descriptor on each of the returns below.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The check uses the open descriptor, not the path, so it applies to the very file that is read
  // even if the path is replaced meanwhile. A directory can be opened for reading and is turned
  // away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return FileNotFound;
  // Checked before resizing, so an enormous file costs no memory.
  if (static_cast<uint64_t>(st.st_size) > kMaxImageFileBytes) return OutOfMemory;
  try {
    out.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    // A read may return fewer bytes than asked or be interrupted by a signal; the loop goes on
    // from `done` in both cases.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);  // a file that shrank meanwhile is decoded as it is
  return Ok;
}

// Used only after a failed load, to pick the more helpful of two notes.
bool PathIsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The pixel limit as people say it ("1 GiB").
std::string LimitText() {
  // Whole GiB values are shown as such; others fall back to MiB, so 1.5 GiB would read "1536 MiB".
  if (kMaxDecodedPixelBytes % (uint64_t{1} << 30) == 0) return std::to_string(kMaxDecodedPixelBytes >> 30) + " GiB";
  return std::to_string(kMaxDecodedPixelBytes >> 20) + " MiB";
}

// The decode note of a refusal whose decoder gave none.
std::string RefusalNote(Status status, const std::string& mime) {
  // "image/png" becomes "png". Without a slash, find returns npos, and npos + 1 wraps to 0, which
  // keeps the whole text.
  const std::string format = mime.substr(mime.find('/') + 1);
  switch (status) {
    case OutOfMemory:
      return "image exceeds the " + LimitText() + " decode limit or the memory at hand";
    case NotImplemented:
      return "unsupported " + format + " variant";
    default:
      return "damaged or unsupported " + format + " data";
  }
}

std::unique_ptr<Bitmap> Refused(Status status, std::string note) {
  auto b = Bitmap::Invalid(status);
  b->SetDecodeNote(std::move(note));
  return b;
}
}  // namespace

bool FitsDecodeLimit(uint64_t width, uint64_t height, unsigned bitsPerPixel) {
  // The upper bound keeps the later casts to int lossless and the row computation within 64 bits.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  // Rows are rounded up to four bytes: 5 pixels of 24 bits are 120 bits, which gives 4 words or 16
  // bytes.
  const uint64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
  // Dividing the limit by the height avoids the product rowBytes * height, which could overflow.
  return rowBytes <= kMaxDecodedPixelBytes / height;
}

std::string DecodeLimitNote(uint64_t width, uint64_t height) {
  return "image of " + std::to_string(width) + " x " + std::to_string(height) + " exceeds the " + LimitText() +
         " decode limit";
}

// Late decoders are tried in order of registration, after the built-in signatures and before the
// DIB test. The constant true lets a static initialiser make the call.
bool RegisterDecoder(ImageDecoder decoder) {
  DecoderList& list = Decoders();
  std::lock_guard<std::mutex> hold(list.lock);
  list.late.push_back(std::move(decoder));
  return true;
}

// Never returns null: failures become invalid bitmaps. The bytes are shared because a multi-frame
// image may keep them for decoding later frames.
std::unique_ptr<Bitmap> LoadBitmapFromMemory(std::shared_ptr<const FileBytes> file, const DecodeOptions& options) {
  if (!file || file->empty()) return Refused(UnknownImageFormat, "empty file");
  const size_t headSize = std::min<size_t>(file->size(), 64);
  for (const ImageDecoder& d : DecoderSnapshot(options)) {
    // The first match is final. If that decoder fails, no other is tried, which is why weak
    // signatures have to come late in the snapshot.
    if (!d.Matches(file->data(), headSize)) continue;
    std::unique_ptr<Bitmap> b;
    try {
      b = d.Decode(file);
    } catch (const std::bad_alloc&) {
      return Refused(OutOfMemory, "out of memory decoding the image");
    }
    if (!b) return Refused(UnknownImageFormat, RefusalNote(UnknownImageFormat, d.MimeType));
    if (b->IsValid()) {
      // A decoder that set its own format keeps it, as with a JPEG inside a BMP, which reports
      // "image/bmp".
      if (b->GetRawFormat().empty()) b->SetRawFormat(d.MimeType);
      b->Record(Ok);  // lookups during decoding leave no status behind
    } else if (b->GetDecodeNote().empty()) {
      b->SetDecodeNote(RefusalNote(b->GetLastStatus(), d.MimeType));
    }
    return b;
  }
  return Refused(UnknownImageFormat, "not a known image format");
}

std::unique_ptr<Bitmap> LoadBitmapFromMemory(const uint8_t* data, size_t size, const DecodeOptions& options) {
  if (data == nullptr || size == 0) return Bitmap::Invalid(UnknownImageFormat);
  // The data is copied, so the caller may release its buffer as soon as this returns.
  return LoadBitmapFromMemory(std::make_shared<const FileBytes>(data, data + size), options);
}

std::unique_ptr<Bitmap> LoadBitmapFromFile(const std::string& path, const DecodeOptions& options) {
  if (path.empty()) return Bitmap::Invalid(InvalidParameter);
  auto file = std::make_shared<FileBytes>();
  const Status s = ReadWholeFile(path, *file);
  if (s == AccessDenied) return Refused(s, "permission denied");
  if (s == OutOfMemory) return Refused(s, "file larger than the decoder reads");
  // ReadWholeFile reports a directory and a missing file with the same status; the path is
  // examined again just to word the note.
  if (s != Ok) return Refused(s, PathIsDirectory(path) ? "is a directory" : "file not found or not a regular file");
  return LoadBitmapFromMemory(std::move(file), options);
}

const std::vector<ImageCodecInfo>& GetImageEncoders() {
  // Built once and kept for the life of the program, so callers may hold on to the reference.
  static const std::vector<ImageCodecInfo> list = [] {
    std::vector<ImageCodecInfo> infos;
    for (const auto& e : Encoders()) infos.push_back(e.info);
    return infos;
  }();
  return list;
}

// The comparison is exact and case-sensitive. An unknown type yields a default Guid that no table
// entry has, so passing it on to EncodeImage gives InvalidParameter.
Guid FindEncoderClsid(const std::string& mime) {
  for (const auto& info : GetImageEncoders())
    if (info.MimeType == mime) return info.Clsid;
  return Guid{};
}

// The first parameter of a category wins. The pointer refers to the caller's list and must not
// outlive it; null means the encoder should use its default.
const EncoderParameter* FindEncoderParameter(EncoderParameters params, const Guid& category) {
  for (const EncoderParameter& p : params)
    if (p.Category == category) return &p;
  return nullptr;
}

Status EncodeImage(const Bitmap& image, const Guid& clsid, EncoderParameters params, FileBytes& out) {
  out.clear();
  if (!image.IsValid()) return InvalidParameter;
  for (const auto& e : Encoders()) {
    if (!(e.info.Clsid == clsid)) continue;
    try {
      return e.encode(image, params, out);
    } catch (const std::bad_alloc&) {
      out.clear();
      return OutOfMemory;
    }
  }
  return InvalidParameter;
}

Status EncodeImage(const Bitmap& image, const Guid& clsid, const EncoderParameter* param, FileBytes& out) {
  // A null parameter becomes an empty list, not a list with one null entry.
  return EncodeImage(image, clsid, EncoderParameters(param, param ? 1 : 0), out);
}

Status SaveImageToFile(const Bitmap& image, const std::string& path, const Guid& clsid, EncoderParameters params) {
  if (path.empty()) return InvalidParameter;
  FileBytes bytes;
  // Encoding finishes in memory before the path is touched, so a failed encode leaves an existing
  // file unchanged.
  const Status s = EncodeImage(image, clsid, params, bytes);
  if (s != Ok) return s;
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

Status SaveImageToFile(const Bitmap& image, const std::string& path, const Guid& clsid, const EncoderParameter* param) {
  return SaveImageToFile(image, path, clsid, EncoderParameters(param, param ? 1 : 0));
}

namespace codecs {

// Resets an existing bitmap, while NewFrame makes a new one. Both check the limit on the 64-bit
// sizes first, because the casts to int are only valid afterwards.
Status AllocateFrame(Bitmap& into, uint64_t width, uint64_t height, PixelFormat format) {
  if (!FitsDecodeLimit(width, height, static_cast<unsigned>(GetPixelFormatSize(format)))) return OutOfMemory;
  return into.Reset(static_cast<int>(width), static_cast<int>(height), format);
}

std::unique_ptr<Bitmap> NewFrame(uint64_t width, uint64_t height, PixelFormat format) {
  if (!FitsDecodeLimit(width, height, static_cast<unsigned>(GetPixelFormatSize(format))))
    return Bitmap::Invalid(OutOfMemory);
  return Bitmap::Create(static_cast<int>(width), static_cast<int>(height), format);
}

PropertyItem ShortItem(uint32_t id, std::vector<uint16_t> values) {
  PropertyItem p{id, PropertyTagTypeShort, {}};
  // Values are stored in little-endian order whatever the byte order of the source file.
  for (uint16_t v : values) PutLe16(p.Value, v);
  return p;
}

PropertyItem LongItem(uint32_t id, std::vector<uint32_t> values) {
  PropertyItem p{id, PropertyTagTypeLong, {}};
  for (uint32_t v : values) PutLe32(p.Value, v);
  return p;
}

PropertyItem ByteItem(uint32_t id, std::vector<uint8_t> bytes, uint16_t type) {
  return PropertyItem{id, type, std::move(bytes)};
}

PropertyItem AsciiItem(uint32_t id, const std::string& text) {
  PropertyItem p{id, PropertyTagTypeASCII, std::vector<uint8_t>(text.begin(), text.end())};
  // The terminating zero is part of the value, so even empty text gives an item of one byte.
  p.Value.push_back(0);
  return p;
}

PropertyItem RationalItem(uint32_t id, std::vector<std::pair<uint32_t, uint32_t>> values) {
  PropertyItem p{id, PropertyTagTypeRational, {}};
  for (auto [n, d] : values) {
    PutLe32(p.Value, n);
    PutLe32(p.Value, d);
  }
  return p;
}

// Returns the whole image in `format` with rows `stride` bytes apart, or an empty vector if no
// conversion exists. Callers that need one row at a time can use RowSource and avoid the full
// copy.
std::vector<uint8_t> ReadPixelsAs(const Bitmap& image, PixelFormat format, int32_t& stride) {
  stride = DefaultStride(image.GetWidth(), format);
  const PixelFormat own = image.GetPixelFormat();
  if (own != format && !CanConvert(own, format)) return {};
  std::vector<uint8_t> out(static_cast<size_t>(stride) * image.GetHeight());
  ColorPalette palette;
  image.GetPalette(palette);
  // Just the pixel bytes are copied, since the image's own row spacing need not equal `stride`;
  // the padding stays zero.
  const size_t rowBytes = (static_cast<size_t>(image.GetWidth()) * GetPixelFormatSize(own) + 7) / 8;
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* dst = out.data() + static_cast<size_t>(y) * stride;
    if (own == format)
      std::memcpy(dst, image.Row(y), rowBytes);
    else
      ConvertRow(own, image.Row(y), format, dst, image.GetWidth(), palette);
  }
  return out;
}

// If the format already matches, rows are passed through and no buffer is allocated. Otherwise one
// row buffer is set up. Check ok() before calling Row, because without a conversion the buffer
// stays empty.
RowSource::RowSource(const Bitmap& image, PixelFormat format) : image_(image), format_(format) {
  const PixelFormat own = image.GetPixelFormat();
  direct_ = own == format;
  ok_ = direct_ || CanConvert(own, format);
  if (ok_ && !direct_) {
    image.GetPalette(palette_);
    row_.resize(static_cast<size_t>(DefaultStride(image.GetWidth(), format)));
  }
}

// When converting, each call overwrites the same buffer, so a returned pointer is good only until
// the next call.
const uint8_t* RowSource::Row(int y) {
  if (direct_) return image_.Row(y);
  ConvertRow(image_.GetPixelFormat(), image_.Row(y), format_, row_.data(), image_.GetWidth(), palette_);
  return row_.data();
}

}  // namespace codecs
}  // namespace vellumark
