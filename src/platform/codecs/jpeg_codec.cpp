// JPEG decoder and encoder on libjpeg-turbo's libjpeg API: grey, colour,
// progressive, CMYK/YCCK (Adobe inverted values), JFIF density and EXIF
// APP1 metadata. libjpeg reports errors by longjmp; the jumps stay inside
// the two Run* functions, whose frames (and those of the helpers and
// callbacks that run while a jump may happen) hold nothing with a
// destructor. The library structs and the jump buffer belong to the
// non-copyable JpegDecompressor and JpegCompressor, which free them on every
// path.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs <cstdio> before it,
#include <jpeglib.h>
// and jerror.h needs jpeglib.h.
#include <jerror.h>

#include "platform/codecs/codec_support.h"
#include "platform/codecs/color_management.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/exif_writer.h"
#include "platform/codecs/sample_scaling.h"

namespace vellumark::codecs {
namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
extern "C" void JpegSilentMessage(j_common_ptr, int) {}  // corrupt-data warnings are not fatal

void InstallErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.emit_message = JpegSilentMessage;
}

// libjpeg's state of one decode or encode: the library struct (jpeg_
// decompress_struct or jpeg_compress_struct) with the error manager whose
// jump buffer the error exit returns to. `Destroy` is jpeg_destroy_*.
template <typename Struct, void (*Destroy)(Struct*)>
class JpegState {
 public:
  JpegState() {
    cinfo.err = &err.pub;
    InstallErrorManager(err);
  }
  ~JpegState() {
    if (created) Destroy(&cinfo);
  }
  JpegState(const JpegState&) = delete;
  JpegState& operator=(const JpegState&) = delete;
  Struct cinfo{};
  ErrorManager err{};
  bool created = false;  // set before jpeg_create_*: destroying a zeroed struct is harmless
};
using JpegDecompressor = JpegState<jpeg_decompress_struct, jpeg_destroy_decompress>;
using JpegCompressor = JpegState<jpeg_compress_struct, jpeg_destroy_compress>;

// ---- Decoder ----

// Stops files with more progressive scans than kDecodeLimits.JpegScans:
// each scan passes over the whole coefficient buffer.
extern "C" void LimitScans(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->is_decompressor && d->input_scan_number > static_cast<int>(kDecodeLimits.JpegScans)) {
    d->err->error_exit(c);
  }
}

// Everything the protected decode writes to, owned by the caller.
struct DecodeJob {
  const uint8_t* data = nullptr;
  size_t size = 0;
  JpegDecompressor state;
  jpeg_decompress_struct& cinfo = state.cinfo;
  Bitmap* out = nullptr;
  std::vector<uint8_t> row;  // one decoded CMYK line
  std::vector<uint8_t> exif, icc;
  jpeg_progress_mgr progress{LimitScans, 0, 0, 0, 0};
  bool adobe = false;
  bool cmyk = false;
  bool colorManaged = false;               // DecodeOptions::ColorManaged
  std::unique_ptr<CmykToSrgb> cmykToSrgb;  // CMYK through the embedded profile
  bool tooLarge = false;
  int endedAtRow = -1;  // the output row at which the data ran out
};

// libjpeg's messages while decoding: warnings stay silent, but the first
// end of data is remembered, since libjpeg then fills the rest of the image
// with grey and carries on.
extern "C" void JpegDecodeMessage(j_common_ptr cinfo, int level) {
  auto* job = static_cast<DecodeJob*>(cinfo->client_data);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && job->endedAtRow < 0)
    job->endedAtRow = static_cast<int>(job->cinfo.output_scanline);
}

// The APP1 and APP2 marker reader: keeps the first EXIF block and the ICC
// profile chunks (up to the property budget) and skips every other such
// marker without storing it, so a file of many large markers costs no
// memory. Runs inside libjpeg: nothing here may throw or hold an object
// with a destructor across a libjpeg call.
extern "C" boolean ReadAppMarker(j_decompress_ptr c) {
  auto* job = static_cast<DecodeJob*>(c->client_data);
  jpeg_source_mgr* src = c->src;
  unsigned length = 0;
  for (int i = 0; i < 2; ++i) {
    if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(c)) return FALSE;
    length = length << 8 | *src->next_input_byte++;
    --src->bytes_in_buffer;
  }
  const size_t remaining = length > 2 ? length - 2 : 0;
  const size_t here = std::min(remaining, src->bytes_in_buffer);
  const uint8_t* p = src->next_input_byte;
  const bool app1 = c->unread_marker == kApp1;
  try {
    if (app1 && job->exif.empty() && here > 6 && std::memcmp(p, kExifSignature, 6) == 0)
      job->exif.assign(p + 6, p + here);
    if (!app1 && here > 14 && std::memcmp(p, kIccSignature, 12) == 0 &&
        job->icc.size() + (here - 14) <= kDecodeLimits.PropertyItemBytes)
      job->icc.insert(job->icc.end(), p + 14, p + here);
  } catch (...) {
    // Out of memory: the metadata is dropped, the pixels may still decode.
  }
  if (remaining > 0) src->skip_input_data(c, static_cast<long>(remaining));
  return TRUE;
}

// Chooses the output after the header: allocates the bitmap, and for CMYK
// the one-line buffer it is converted from. Grey and colour lines are
// decoded straight into the bitmap's rows (libjpeg-turbo writes BGR, the
// bitmap's order). Called between libjpeg calls, so it may use C++ freely.
bool PrepareOutput(DecodeJob& job) {
  jpeg_decompress_struct& c = job.cinfo;
  job.adobe = c.saw_Adobe_marker;
  PixelFormat format = PixelFormat24bppRGB;
  switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE:
      c.out_color_space = JCS_GRAYSCALE;
      format = PixelFormat8bppIndexed;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      c.out_color_space = JCS_CMYK;
      job.cmyk = true;
      // The APP2 markers come before the frame header, so the profile is here.
      if (job.colorManaged && !job.icc.empty()) {
        job.cmykToSrgb = std::make_unique<CmykToSrgb>(job.icc, job.adobe, false);
        if (!job.cmykToSrgb->Valid()) job.cmykToSrgb.reset();
      }
      break;
    default:
      c.out_color_space = JCS_EXT_BGR;
      break;
  }
  if (!FitsDecodeLimit(c.image_width, c.image_height, 32)) return false;
  if (job.out->Reset(static_cast<int>(c.image_width), static_cast<int>(c.image_height), format) != Ok) return false;
  if (job.cmyk) job.row.resize(static_cast<size_t>(c.image_width) * 4);
  return true;
}

// Converts one decoded CMYK line into bitmap row `y`.
void StoreCmykRow(DecodeJob& job, int y) {
  uint8_t* dst = job.out->Row(y);
  const uint8_t* src = job.row.data();
  const int w = job.out->GetWidth();
  if (job.cmykToSrgb) {
    job.cmykToSrgb->Convert(src, dst, static_cast<size_t>(w));
    return;
  }
  // Adobe files store inverted CMYK (255 = no ink).
  for (int x = 0; x < w; ++x, src += 4, dst += 3) {
    const int k = job.adobe ? src[3] : 255 - src[3];
    auto channel = [&](uint8_t v) {
      return static_cast<uint8_t>(ScaleToRange((job.adobe ? v : 255 - v) * k, 255 * 255, 255));
    };
    dst[0] = channel(src[2]);
    dst[1] = channel(src[1]);
    dst[2] = channel(src[0]);
  }
}

// The protected part of decoding. Answers false on a libjpeg error.
bool RunDecompress(DecodeJob& job) {
  if (setjmp(job.state.err.jump)) return false;
  job.state.created = true;
  jpeg_create_decompress(&job.cinfo);
  job.cinfo.client_data = &job;
  job.state.err.pub.emit_message = JpegDecodeMessage;
  job.cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecodedPixelBytes);
  job.cinfo.progress = &job.progress;
  jpeg_mem_src(&job.cinfo, job.data, static_cast<unsigned long>(job.size));
  jpeg_set_marker_processor(&job.cinfo, kApp1, ReadAppMarker);
  jpeg_set_marker_processor(&job.cinfo, kApp2, ReadAppMarker);
  if (jpeg_read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!FitsDecodeLimit(job.cinfo.image_width, job.cinfo.image_height, 32)) {
    job.tooLarge = true;
    return false;
  }
  if (!PrepareOutput(job)) return false;
  jpeg_start_decompress(&job.cinfo);
  if (job.cinfo.output_width != job.cinfo.image_width || job.cinfo.output_height != job.cinfo.image_height)
    return false;
  while (job.cinfo.output_scanline < job.cinfo.output_height) {
    const int y = static_cast<int>(job.cinfo.output_scanline);
    JSAMPROW rows[1] = {job.cmyk ? job.row.data() : job.out->Row(y)};
    if (jpeg_read_scanlines(&job.cinfo, rows, 1) != 1) return false;
    if (job.cmyk) StoreCmykRow(job, y);
  }
  jpeg_finish_decompress(&job.cinfo);
  return true;
}

// Resolution from JFIF density, or from EXIF when JFIF gives none.
void SetResolution(const DecodeJob& job, Bitmap& b) {
  const jpeg_decompress_struct& c = job.cinfo;
  if (c.saw_JFIF_marker && c.X_density > 0 && c.Y_density > 0 && c.density_unit != 0) {
    const float scale = c.density_unit == 2 ? 2.54f : 1.0f;
    b.SetResolution(c.X_density * scale, c.Y_density * scale);
    return;
  }
  const PropertyItem* x = b.GetPropertyItem(PropertyTagXResolution);
  const PropertyItem* y = b.GetPropertyItem(PropertyTagYResolution);
  const PropertyItem* unit = b.GetPropertyItem(PropertyTagResolutionUnit);
  if (!x || !y) return;
  const float scale = unit && FirstNumber(*unit) == 3 ? 2.54f : 1.0f;
  const double dx = FirstNumber(*x), dy = FirstNumber(*y);
  if (dx > 0 && dy > 0 && dx < 1e6 && dy < 1e6)
    b.SetResolution(static_cast<float>(dx * scale), static_cast<float>(dy * scale));
}

std::unique_ptr<Bitmap> DecodeJpeg(const FileBytes& file, const DecodeOptions& options) {
  auto out = Bitmap::Create(1, 1, PixelFormat24bppRGB);
  DecodeJob job;
  job.colorManaged = options.ColorManaged;
  job.data = file.data();
  job.size = file.size();
  job.out = out.get();
  if (!RunDecompress(job)) {
    auto refused = Refuse(job.tooLarge ? OutOfMemory : UnknownImageFormat);
    if (job.tooLarge) refused->SetDecodeNote(DecodeLimitNote(job.cinfo.image_width, job.cinfo.image_height));
    return refused;
  }
  if (job.endedAtRow >= 0)
    out->SetDecodeNote("truncated JPEG data: " + std::to_string(job.endedAtRow) + " of " +
                       std::to_string(job.cinfo.output_height) + " rows decoded");

  std::vector<PropertyItem> items;
  if (!job.exif.empty()) items = ReadExifItems(job.exif.data(), job.exif.size());
  if (!job.icc.empty()) items.push_back(ByteItem(PropertyTagICCProfile, std::move(job.icc)));
  out->SetAllPropertyItems(std::move(items));
  if (job.cmykToSrgb) MarkAsSrgb(*out);
  SetResolution(job, *out);
  out->SetRawFormat("image/jpeg");
  return out;
}

// ---- Encoder ----

// libjpeg's destination: one buffer that grows by doubling, sized at the
// start for the whole file so that growing is rare. Its pages are touched
// only as libjpeg writes them (no zeroing). A growth that fails sets
// `outOfMemory` and ends the encode through the error exit.
struct GrowingDestination {
  jpeg_destination_mgr pub{};
  uint8_t* data = nullptr;
  size_t size = 0, used = 0;
  bool outOfMemory = false;
  GrowingDestination() = default;
  GrowingDestination(const GrowingDestination&) = delete;
  GrowingDestination& operator=(const GrowingDestination&) = delete;
  ~GrowingDestination() { std::free(data); }
};

bool GrowDestination(GrowingDestination& d, size_t size) {
  void* grown = std::realloc(d.data, size);
  if (!grown) {
    d.outOfMemory = true;
    return false;
  }
  d.data = static_cast<uint8_t*>(grown);
  d.size = size;
  return true;
}

extern "C" void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<GrowingDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->data;
  d->pub.free_in_buffer = d->size;
}

extern "C" boolean EmptyDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<GrowingDestination*>(cinfo->dest);
  const size_t used = d->size;  // libjpeg empties only a full buffer
  if (!GrowDestination(*d, used * 2)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  d->pub.next_output_byte = d->data + used;
  d->pub.free_in_buffer = d->size - used;
  return TRUE;
}

extern "C" void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<GrowingDestination*>(cinfo->dest);
  d->used = d->size - d->pub.free_in_buffer;
}

struct EncodeJob {
  JpegCompressor state;
  jpeg_compress_struct& cinfo = state.cinfo;
  RowSource* rows = nullptr;  // B, G, R or grey samples
  int width = 0, height = 0;
  bool grey = false;
  int quality = 75;
  int lumaH = 2, lumaV = 2;  // luma sampling factors: 4:2:0
  float dpiX = 96, dpiY = 96;
  const std::vector<uint8_t>* exif = nullptr;  // APP1 payload, may be empty
  const std::vector<uint8_t>* icc = nullptr;   // ICC profile for APP2, may be null
  GrowingDestination destination;
};

bool RunCompress(EncodeJob& job) {
  if (setjmp(job.state.err.jump)) return false;
  job.state.created = true;
  jpeg_create_compress(&job.cinfo);
  job.destination.pub.init_destination = InitDestination;
  job.destination.pub.empty_output_buffer = EmptyDestination;
  job.destination.pub.term_destination = TermDestination;
  job.cinfo.dest = &job.destination.pub;
  job.cinfo.image_width = static_cast<JDIMENSION>(job.width);
  job.cinfo.image_height = static_cast<JDIMENSION>(job.height);
  job.cinfo.input_components = job.grey ? 1 : 3;
  job.cinfo.in_color_space = job.grey ? JCS_GRAYSCALE : JCS_EXT_BGR;  // the bitmap's byte order
  jpeg_set_defaults(&job.cinfo);
  jpeg_set_quality(&job.cinfo, job.quality, TRUE);
  if (!job.grey) {
    job.cinfo.comp_info[0].h_samp_factor = job.lumaH;
    job.cinfo.comp_info[0].v_samp_factor = job.lumaV;
  }
  job.cinfo.density_unit = 1;  // dots per inch
  job.cinfo.X_density = static_cast<UINT16>(std::clamp(job.dpiX + 0.5f, 1.0f, 65535.0f));
  job.cinfo.Y_density = static_cast<UINT16>(std::clamp(job.dpiY + 0.5f, 1.0f, 65535.0f));
  jpeg_start_compress(&job.cinfo, TRUE);
  if (!job.exif->empty())
    jpeg_write_marker(&job.cinfo, kApp1, job.exif->data(), static_cast<unsigned>(job.exif->size()));
  if (job.icc && !job.icc->empty())
    jpeg_write_icc_profile(&job.cinfo, job.icc->data(), static_cast<unsigned>(job.icc->size()));
  while (job.cinfo.next_scanline < job.cinfo.image_height) {
    JSAMPROW row[1] = {const_cast<JSAMPLE*>(job.rows->Row(static_cast<int>(job.cinfo.next_scanline)))};
    jpeg_write_scanlines(&job.cinfo, row, 1);
  }
  jpeg_finish_compress(&job.cinfo);
  return true;
}

bool HasGreyPalette(const Bitmap& image) {
  if (image.GetPixelFormat() != PixelFormat8bppIndexed) return false;
  ColorPalette p;
  image.GetPalette(p);
  if (p.Entries.size() != 256) return false;
  for (size_t i = 0; i < 256; ++i)
    if ((p.Entries[i] & 0xFFFFFF) != MakeARGB(0, uint8_t(i), uint8_t(i), uint8_t(i))) return false;
  return true;
}

// Luma sampling factors for a subsampling of 444, 422 or 420; false for
// any other value.
bool LumaSampling(int32_t subsampling, int& h, int& v) {
  switch (subsampling) {
    case 444:
      h = 1, v = 1;
      return true;
    case 422:
      h = 2, v = 1;
      return true;
    case 420:
      h = 2, v = 2;
      return true;
    default:
      return false;
  }
}

}  // namespace

ImageDecoder JpegDecoder(const DecodeOptions& options) {
  return {"image/jpeg",
          [](const uint8_t* h, size_t n) { return n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF; },
          [options](std::shared_ptr<const FileBytes> file) { return DecodeJpeg(*file, options); }};
}

Status EncodeJpeg(const Bitmap& image, EncoderParameters params, FileBytes& out) {
  EncodeJob job;
  job.width = image.GetWidth();
  job.height = image.GetHeight();
  if (job.width > JPEG_MAX_DIMENSION || job.height > JPEG_MAX_DIMENSION) return InvalidParameter;
  if (const EncoderParameter* quality = FindEncoderParameter(params, EncoderQuality)) {
    if (quality->Value < 0 || quality->Value > 100) return InvalidParameter;
    job.quality = quality->Value;
  }
  if (const EncoderParameter* sampling = FindEncoderParameter(params, EncoderChromaSubsampling))
    if (!LumaSampling(sampling->Value, job.lumaH, job.lumaV)) return InvalidParameter;
  job.grey = HasGreyPalette(image);
  // 24-bit rows (B, G, R) and grey rows go to libjpeg as stored.
  RowSource rows(image, job.grey ? PixelFormat8bppIndexed : PixelFormat24bppRGB);
  if (!rows.ok()) return InvalidParameter;
  job.rows = &rows;
  job.dpiX = image.GetHorizontalResolution();
  job.dpiY = image.GetVerticalResolution();

  // EXIF APP1 from the items (the ICC profile and thumbnail are not part of it).
  std::vector<PropertyItem> items = image.GetAllPropertyItems();
  std::vector<uint8_t> icc;
  for (const PropertyItem& p : items)
    if (p.Id == PropertyTagICCProfile) icc = p.Value;
  job.icc = &icc;  // in APP2 markers
  std::erase_if(items, [](const PropertyItem& p) { return p.Id == PropertyTagICCProfile; });
  std::vector<uint8_t> app1;
  const FileBytes block = BuildExifBlock(items);
  if (!block.empty() && block.size() + 6 <= 65533) {
    app1.assign(std::begin(kExifSignature), std::end(kExifSignature));
    app1.insert(app1.end(), block.begin(), block.end());
  }
  job.exif = &app1;

  // Room for one and a half times the pixels' bytes (at most 1 GiB to
  // start with): even JPEGs of noise at quality 100 fit.
  const size_t room = std::min<size_t>(size_t(1) << 30, size_t(job.width) * job.height * 3 / 2 + 65536);
  if (!GrowDestination(job.destination, room)) return OutOfMemory;
  if (!RunCompress(job)) return job.destination.outOfMemory ? OutOfMemory : GenericError;
  out.assign(job.destination.data, job.destination.data + job.destination.used);
  return Ok;
}

}  // namespace vellumark::codecs
