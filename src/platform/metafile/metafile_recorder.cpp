// Recording an EMF+ dual metafile of images: EMF header, EMF+ header (dual),
// image objects with draw-image records, the GDI fallback as
// EMR_STRETCHDIBITS with the same pixels, and the closing records.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/files/file_output.h"
#include "platform/metafile/metafile.h"

namespace vellumark {

namespace {

// The reference device: a 96 dpi screen.
constexpr int32_t kDevicePixelsX = 1920, kDevicePixelsY = 1440;
constexpr int32_t kDeviceMillimetresX = 508, kDeviceMillimetresY = 381;
constexpr uint32_t kEmfPlusVersion = 0xDBC01002;
// Largest EMF+ object piece in one record; bigger objects are continued.
constexpr size_t kObjectPiece = 65000;
// Largest file we write (the format counts sizes in 32 bits).
constexpr uint64_t kMaxFileBytes = 0xFFFF0000u;

class Writer {
 public:
  void U16(uint32_t v) { bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Put(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  size_t Size() const { return bytes.size(); }
  std::vector<uint8_t> bytes;
};

struct Drawn {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> bgra;  // non-premultiplied 32bppARGB rows, top-down
};

}  // namespace

struct MetafileRecorder::Impl {
  std::string path;
  std::vector<Drawn> images;
  bool closed = false;

  uint32_t records = 0;
  Writer out;

  void BeginRecord(uint32_t type) {
    out.U32(type);
    out.U32(0);  // size, patched by EndRecord
    ++records;
  }
  void EndRecord(size_t start) { out.PatchU32(start + 4, uint32_t(out.Size() - start)); }

  // One EMR_COMMENT carrying one EMF+ record.
  void PlusRecord(uint16_t type, uint16_t flags, const Writer& data) {
    const size_t start = out.Size();
    BeginRecord(70);
    out.U32(uint32_t(4 + 12 + data.Size()));  // comment data size
    out.U32(0x2B464D45);                      // "EMF+"
    out.U16(type), out.U16(flags);
    out.U32(uint32_t(12 + data.Size()));
    out.U32(uint32_t(data.Size()));
    out.Put(data.bytes.data(), data.Size());
    EndRecord(start);
  }

  void ImageObject(const Drawn& d, uint8_t id) {
    Writer object;
    object.U32(kEmfPlusVersion);
    object.U32(1);  // bitmap
    object.I32(d.width), object.I32(d.height), object.I32(d.width * 4);
    object.U32(PixelFormat32bppARGB);
    object.U32(0);  // uncompressed pixels
    object.Put(d.bgra.data(), d.bgra.size());
    const uint16_t flags = uint16_t(5 << 8 | id);  // image object
    if (object.Size() <= kObjectPiece) {
      PlusRecord(0x4008, flags, object);
      return;
    }
    // Continued pieces carry the total size first; the last piece has no
    // continuation flag.
    for (size_t at = 0; at < object.Size(); at += kObjectPiece) {
      const size_t n = std::min(kObjectPiece, object.Size() - at);
      const bool last = at + n == object.Size();
      Writer piece;
      if (!last) piece.U32(uint32_t(object.Size()));
      piece.Put(object.bytes.data() + at, n);
      PlusRecord(0x4008, uint16_t(flags | (last ? 0 : 0x8000)), piece);
    }
  }

  void DrawImage(const Drawn& d, uint8_t id) {
    Writer draw;
    draw.U32(0);  // no image attributes
    draw.I32(2);  // source unit: pixel
    draw.F32(0), draw.F32(0), draw.F32(float(d.width)), draw.F32(float(d.height));
    draw.F32(float(d.x)), draw.F32(float(d.y)), draw.F32(float(d.width)), draw.F32(float(d.height));
    PlusRecord(0x401A, id, draw);
  }

  void StretchDibits(const Drawn& d) {
    const size_t start = out.Size();
    BeginRecord(81);
    out.I32(d.x), out.I32(d.y), out.I32(d.x + d.width - 1), out.I32(d.y + d.height - 1);  // bounds
    out.I32(d.x), out.I32(d.y);                                                           // destination
    out.I32(0), out.I32(0), out.I32(d.width), out.I32(d.height);                          // source
    const uint32_t bits = uint32_t(d.bgra.size());
    out.U32(80), out.U32(40), out.U32(120), out.U32(bits);  // header and bits offsets and sizes
    out.U32(0);                                             // DIB_RGB_COLORS
    out.U32(0x00CC0020);                                    // SRCCOPY
    out.I32(d.width), out.I32(d.height);
    // BITMAPINFOHEADER of a bottom-up 32-bit DIB.
    out.U32(40), out.I32(d.width), out.I32(d.height), out.U16(1), out.U16(32), out.U32(0), out.U32(bits);
    out.I32(3780), out.I32(3780), out.U32(0), out.U32(0);  // 96 dpi in pixels per metre
    for (int y = d.height - 1; y >= 0; --y)
      out.Put(d.bgra.data() + size_t(y) * size_t(d.width) * 4, size_t(d.width) * 4);
    EndRecord(start);
  }

  Status Build() {
    int left = 0, top = 0, right = 0, bottom = 0;  // drawn bounds, exclusive
    for (size_t i = 0; i < images.size(); ++i) {
      const Drawn& d = images[i];
      if (i == 0) left = d.x, top = d.y, right = d.x + d.width, bottom = d.y + d.height;
      left = std::min(left, d.x), top = std::min(top, d.y);
      right = std::max(right, d.x + d.width), bottom = std::max(bottom, d.y + d.height);
    }
    if (images.empty()) right = bottom = 1;  // an empty picture still has a frame
    uint64_t total = 108 + 200;
    for (const Drawn& d : images) total += 2 * d.bgra.size() + 512 + d.bgra.size() / kObjectPiece * 32;
    if (total > kMaxFileBytes) return ValueOverflow;
    out.bytes.reserve(size_t(total));

    // EMR_HEADER with the extension fields (108 bytes, no description).
    const size_t header = out.Size();
    BeginRecord(1);
    out.I32(left), out.I32(top), out.I32(right - 1), out.I32(bottom - 1);
    auto hundredthsMm = [](int px) { return int32_t(std::lround(px * 2540.0 / 96.0)); };
    out.I32(hundredthsMm(left)), out.I32(hundredthsMm(top)), out.I32(hundredthsMm(right)),
        out.I32(hundredthsMm(bottom));
    out.U32(0x464D4520), out.U32(0x10000);
    out.U32(0), out.U32(0);              // bytes and records, patched below
    out.U16(1), out.U16(0);              // handles, reserved
    out.U32(0), out.U32(0), out.U32(0);  // description, palette
    out.I32(kDevicePixelsX), out.I32(kDevicePixelsY), out.I32(kDeviceMillimetresX), out.I32(kDeviceMillimetresY);
    out.U32(0), out.U32(0), out.U32(0);  // pixel format, OpenGL
    out.I32(kDeviceMillimetresX * 1000), out.I32(kDeviceMillimetresY * 1000);
    EndRecord(header);

    Writer plusHeader;
    plusHeader.U32(kEmfPlusVersion);
    plusHeader.U32(1);  // reference device is a video display
    plusHeader.U32(96), plusHeader.U32(96);
    PlusRecord(0x4001, 0x0001, plusHeader);  // dual
    for (const Drawn& d : images) {
      ImageObject(d, 0);
      DrawImage(d, 0);
    }
    for (const Drawn& d : images) StretchDibits(d);
    PlusRecord(0x4002, 0, Writer{});

    const size_t eof = out.Size();
    BeginRecord(14);
    out.U32(0), out.U32(16), out.U32(20);
    EndRecord(eof);
    out.PatchU32(header + 48, uint32_t(out.Size()));
    out.PatchU32(header + 52, records);
    return Ok;
  }

  Status Write() const { return WriteWholeFile(path, out.bytes.data(), out.Size()); }
};

MetafileRecorder::MetafileRecorder(std::string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
}

MetafileRecorder::~MetafileRecorder() {
  if (!impl_->closed) Close();
}

Status MetafileRecorder::DrawImage(const Bitmap& image, int x, int y) {
  if (impl_->closed) return WrongState;
  const int w = image.GetWidth(), h = image.GetHeight();
  if (!image.IsValid() || w <= 0 || h <= 0) return InvalidParameter;
  if (uint64_t(w) * uint64_t(h) * 4 > kMaxFileBytes / 2 ||
      std::abs(int64_t(x)) + w > std::numeric_limits<int32_t>::max() / 2 ||
      std::abs(int64_t(y)) + h > std::numeric_limits<int32_t>::max() / 2)
    return ValueOverflow;
  try {
    Drawn d;
    d.x = x, d.y = y, d.width = w, d.height = h;
    d.bgra.resize(size_t(w) * size_t(h) * 4);
    BitmapData data;
    data.Stride = w * 4;
    data.Scan0 = d.bgra.data();
    Bitmap& source = const_cast<Bitmap&>(image);  // a read lock changes no pixels
    const Status s =
        source.LockBits(Rect{0, 0, w, h}, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat32bppARGB, &data);
    if (s != Ok) return s;
    source.UnlockBits(&data);
    impl_->images.push_back(std::move(d));
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  return Ok;
}

Status MetafileRecorder::Close() {
  if (impl_->closed) return WrongState;
  impl_->closed = true;
  try {
    const Status built = impl_->Build();
    if (built != Ok) return built;
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  const Status written = impl_->Write();
  impl_->images.clear();
  impl_->out.bytes = {};
  return written;
}

}  // namespace vellumark
