// WebP, AVIF and JPEG XL: files made here from the checked-in PNGs by the
// formats' own encoders (cwebp, img2webp, avifenc, cjxl) decode like the
// formats' own decoders (dwebp, avifdec, djxl) decode them; metadata
// becomes property items; our encoders round-trip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"
#include "platform/codecs/exif_writer.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

const std::string kPhotos = std::string(VELLUMARK_SOURCE_DIR) + "/tests/data/photos/";

// Has to return void, because a failing ASSERT_EQ leaves by a plain return. That ends only this
// helper: the calling test goes on to its next statement.
void RunTool(const std::vector<std::string>& args) {
  const Output r = RunProgram(args);
  ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
}

// Largest difference of any channel (colour premultiplied by alpha) between
// two images of the same size, or with `mean` the mean difference over all
// channels; 256 when the sizes differ.
double Difference(const Bitmap& a, const Bitmap& b, bool mean = false) {
  // Two 8-bit channels differ by 255 at most, so 256 cannot come from a real comparison and
  // exceeds each upper limit the tests set.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 256;
  // Row strides in bytes, filled in by ReadPixelsAs. Rows are addressed through them below rather
  // than by width times 4, and the two images may have different ones.
  int32_t sa = 0, sb = 0;
  const auto pa = codecs::ReadPixelsAs(a, PixelFormat32bppARGB, sa);
  const auto pb = codecs::ReadPixelsAs(b, PixelFormat32bppARGB, sb);
  if (pa.empty() || pb.empty()) return 256;
  int worst = 0;
  double sum = 0;
  auto add = [&](int d) {
    worst = std::max(worst, d);
    sum += d;
  };
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const uint8_t* p = pa.data() + static_cast<size_t>(y) * sa + 4 * x;
      const uint8_t* q = pb.data() + static_cast<size_t>(y) * sb + 4 * x;
      add(std::abs(p[3] - q[3]));
      // Byte 3 is alpha. Weighting by it makes colours count only as far as they are visible: 200
      // at alpha 128 becomes (25600 + 127) / 255 = 100, and at alpha 0 any colour becomes 0. Fully
      // transparent pixels therefore match whatever colour they carry.
      for (int c = 0; c < 3; ++c) add(std::abs((p[c] * p[3] + 127) / 255 - (q[c] * q[3] + 127) / 255));
    }
  // Four values per pixel went into the sum. The 4.0 comes first so that the whole product is
  // computed in double, not int.
  return mean ? sum / (4.0 * a.GetWidth() * a.GetHeight()) : worst;
}

// Gives back a copy of the first item with this id, so the result does not depend on the list
// being searched. An absent id gives an empty optional, which callers must test before using ->.
std::optional<PropertyItem> FindItem(const Bitmap& b, uint32_t id) {
  for (const PropertyItem& item : b.GetAllPropertyItems())
    if (item.Id == id) return item;
  return std::nullopt;
}

// A JPEG carrying EXIF Orientation 6 and Make "Vellumark", for encoders
// that copy metadata from their input.
std::string JpegWithExif(const ScratchDir& dir) {
  const auto src = LoadBitmapFromFile(kPhotos + "checks.png");
  // Both items are set before the save, as the encoder can only write metadata the bitmap already
  // holds.
  src->SetPropertyItem(codecs::ShortItem(0x0112, {6}));
  src->SetPropertyItem(codecs::AsciiItem(0x010F, "Vellumark"));
  const std::string path = dir / "exif.jpg";
  // EXPECT rather than ASSERT: the function returns a string, and ASSERT's bare return would not
  // compile here.
  EXPECT_EQ(SaveImageToFile(*src, path, FindEncoderClsid("image/jpeg"), nullptr), Ok);
  return path;
}

// Pairs a format's command builders with its names. The name also serves as the file extension in
// the tests, and the builders only assemble arguments; running them is left to RunTool.
struct Format {
  const char* name;
  const char* mime;
  // Encoder command for (input, output), oracle decoder command for (input, output PNG).
  std::vector<std::string> (*encode)(const std::string& in, const std::string& out, const std::string& options);
  std::vector<std::string> (*decode)(const std::string& in, const std::string& out);
};

// Splits at white space with no quoting, so no single argument may contain a blank, including a
// path passed among the options. An empty string yields no words, which is how a caller passes no
// options.
std::vector<std::string> Split(const std::string& options) {
  std::vector<std::string> words;
  std::stringstream in(options);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> CWebp(const std::string& in, const std::string& out, const std::string& options) {
  std::vector<std::string> a = {"cwebp", "-quiet"};
  for (auto& w : Split(options)) a.push_back(w);
  a.insert(a.end(), {in, "-o", out});
  return a;
}
std::vector<std::string> DWebp(const std::string& in, const std::string& out) {
  return {"dwebp", "-quiet", in, "-o", out};
}

std::vector<std::string> AvifEnc(const std::string& in, const std::string& out, const std::string& options) {
  std::vector<std::string> a = {"avifenc", "-s", "8"};
  for (auto& w : Split(options)) a.push_back(w);
  a.insert(a.end(), {in, out});
  return a;
}
std::vector<std::string> AvifDec(const std::string& in, const std::string& out) { return {"avifdec", in, out}; }

// Unlike the two builders above, the options follow the file names here.
std::vector<std::string> CJxl(const std::string& in, const std::string& out, const std::string& options) {
  std::vector<std::string> a = {"cjxl", "--quiet", in, out};
  for (auto& w : Split(options)) a.push_back(w);
  return a;
}
std::vector<std::string> DJxl(const std::string& in, const std::string& out) { return {"djxl", "--quiet", in, out}; }

const Format kWebp{"webp", "image/webp", CWebp, DWebp};
const Format kJxl{"jxl", "image/jxl", CJxl, DJxl};
const Format kAvif{"avif", "image/avif", AvifEnc, AvifDec};

// ---- Decoding what the formats' own encoders wrote ----

struct Sample {
  const Format* format;
  const char* png;
  const char* options;
  PixelFormat expected;
};

TEST(ModernFormats, DecodeLikeTheirOwnDecoders) {
  // The expected format covers alpha and depth as well as success: the 10-bit AVIF (-d 10) has to
  // arrive as 48bpp. Difference then reads both sides as 32bpp ARGB, so its comparison is made at
  // 8 bits per channel.
  const Sample samples[] = {
      {&kWebp, "colours.png", "-lossless", PixelFormat32bppARGB},
      {&kWebp, "colours.png", "-q 70", PixelFormat32bppARGB},
      {&kWebp, "checks.png", "-q 90", PixelFormat24bppRGB},  // opaque: no alpha chunk
      {&kAvif, "colours.png", "--min 0 --max 0 -y 444", PixelFormat32bppARGB},
      {&kAvif, "checks.png", "--min 20 --max 30 -y 420", PixelFormat24bppRGB},
      {&kAvif, "checks.png", "-d 10 --min 10 --max 10", PixelFormat48bppRGB},
      {&kJxl, "colours.png", "-d 0", PixelFormat32bppARGB},
      {&kJxl, "checks.png", "-d 1.5", PixelFormat32bppARGB},  // cjxl keeps the PNG's opaque alpha
  };
  ScratchDir dir;
  for (const Sample& s : samples) {
    SCOPED_TRACE(std::string(s.format->name) + " " + s.png + " " + s.options);
    // Each row overwrites reference.png, and rows of one format overwrite the same sample file, so
    // the loads must follow both tool runs of their own row.
    const std::string file = dir / (std::string("sample.") + s.format->name), ref = dir / "reference.png";
    RunTool(s.format->encode(kPhotos + s.png, file, s.options));
    RunTool(s.format->decode(file, ref));
    const auto ours = LoadBitmapFromFile(file);
    ASSERT_TRUE(ours->IsValid()) << "status " << ours->GetLastStatus();
    EXPECT_EQ(ours->GetPixelFormat(), s.expected);
    // One level of slack leaves room for the two decoders rounding differently.
    EXPECT_LE(Difference(*ours, *LoadBitmapFromFile(ref)), 1);
    // Copied into a std::string so that == compares the text and not the pointers. Rows with these
    // options are lossless and must also give back the source PNG exactly; the others are held
    // only to the reference decoder.
    const std::string options = s.options;
    if (options == "-lossless" || options == "-d 0") {
      EXPECT_EQ(Difference(*ours, *LoadBitmapFromFile(kPhotos + s.png)), 0);
    }
  }
}

TEST(ModernFormats, ExifBecomesItems) {
  ScratchDir dir;
  const std::string jpeg = JpegWithExif(dir), webp = dir / "exif.webp", avif = dir / "exif.avif",
                    jxl = dir / "exif.jxl";
  // cwebp copies metadata only when asked, hence the option.
  RunTool(CWebp(jpeg, webp, "-metadata exif"));
  RunTool(CJxl(jpeg, jxl, ""));  // recompressed JPEG: the EXIF goes into a box
  const FileBytes exif =
      codecs::BuildExifBlock({codecs::ShortItem(0x0112, {6}), codecs::AsciiItem(0x010F, "Vellumark")});
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before avifenc reads it.
  std::ofstream(dir / "exif.bin", std::ios::binary).write(reinterpret_cast<const char*>(exif.data()), exif.size());
  RunTool(AvifEnc(kPhotos + "checks.png", avif, "--exif " + (dir / "exif.bin")));
  for (const std::string& path : {webp, avif, jxl}) {
    SCOPED_TRACE(path);
    const auto b = LoadBitmapFromFile(path);
    ASSERT_TRUE(b->IsValid());
    const std::optional<PropertyItem> orientation = FindItem(*b, 0x0112);
    ASSERT_TRUE(orientation);
    // The value is stored low byte first, so the first byte alone holds an orientation of 6.
    EXPECT_EQ(orientation->Value[0], 6);
    ASSERT_TRUE(FindItem(*b, 0x010F));
  }
}

TEST(ModernFormats, WebpAnimationFramesAreComposited) {
  ScratchDir dir;
  const std::string anim = dir / "anim.webp";
  // Each -d applies to the image after it: 120 ms for the first frame, 250 ms for the second.
  RunTool({"img2webp", "-loop", "3", "-lossless", "-d", "120", kPhotos + "colours.png", "-d", "250",
           kPhotos + "checks.png", "-o", anim});
  const auto b = LoadBitmapFromFile(anim);
  ASSERT_TRUE(b->IsValid());
  ASSERT_EQ(b->GetFrameCount(FrameDimensionTime), 2u);
  const auto first = LoadBitmapFromFile(kPhotos + "colours.png"), second = LoadBitmapFromFile(kPhotos + "checks.png");
  // Frame 0 is active straight after loading, without a SelectActiveFrame call.
  EXPECT_EQ(Difference(*b, *first), 0);
  ASSERT_EQ(b->SelectActiveFrame(FrameDimensionTime, 1), Ok);
  EXPECT_EQ(Difference(*b, *second), 0);
  // Going backwards must show frame 0 afresh, with nothing left over from frame 1.
  ASSERT_EQ(b->SelectActiveFrame(FrameDimensionTime, 0), Ok);  // back again
  EXPECT_EQ(Difference(*b, *first), 0);
  const std::optional<PropertyItem> delays = FindItem(*b, codecs::PropertyTagFrameDelay);
  ASSERT_TRUE(delays);
  // Two frames with four bytes each.
  ASSERT_EQ(delays->Value.size(), 8u);
  // Delays are kept in hundredths of a second, low byte first: 120 ms becomes 12, and 250 ms in
  // the second entry, at byte 4, becomes 25.
  EXPECT_EQ(delays->Value[0] | delays->Value[1] << 8, 12);
  EXPECT_EQ(delays->Value[4] | delays->Value[5] << 8, 25);
  const std::optional<PropertyItem> loop = FindItem(*b, codecs::PropertyTagLoopCount);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->Value[0], 3);
}

// ---- Our encoders ----

TEST(ModernFormats, EncodersRoundTripWithQualityAndExif) {
  const auto src = LoadBitmapFromFile(kPhotos + "colours.png");
  src->SetPropertyItem(codecs::ShortItem(0x0112, {3}));
  ScratchDir dir;
  for (const Format* f : {&kWebp, &kAvif}) {
    SCOPED_TRACE(f->name);
    const Guid clsid = FindEncoderClsid(f->mime);
    ASSERT_FALSE(clsid == Guid{});
    size_t sizes[2] = {0, 0};
    double differences[2] = {0, 0};
    // Low quality first: the comparisons after the loop rely on index 0 being the coarse file and
    // index 1 the fine one.
    const int qualities[2] = {10, 95};
    for (int i = 0; i < 2; ++i) {
      const std::string path = dir / (std::to_string(i) + "." + f->name);
      const EncoderParameter quality{EncoderQuality, qualities[i]};
      ASSERT_EQ(SaveImageToFile(*src, path, clsid, &quality), Ok);
      sizes[i] = std::filesystem::file_size(path);
      const auto back = LoadBitmapFromFile(path);
      ASSERT_TRUE(back->IsValid());
      // The mean, not the worst channel: a single bad pixel in a lossy file would hide the effect
      // of quality.
      differences[i] = Difference(*back, *src, true);
      const std::optional<PropertyItem> orientation = FindItem(*back, 0x0112);
      ASSERT_TRUE(orientation);
      EXPECT_EQ(orientation->Value[0], 3);
      // The format's own decoder reads what we wrote.
      RunTool(f->decode(path, dir / "check.png"));
      EXPECT_LE(Difference(*back, *LoadBitmapFromFile(dir / "check.png")), 1);
    }
    // Together these show that the quality setting reaches the encoder: 10 must give a smaller
    // file and a larger error than 95.
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_GT(differences[0], differences[1]);
    EXPECT_LE(differences[1], 10.0);  // chroma subsampling of a synthetic, noisy image
  }
}

TEST(ModernFormats, LosslessWebpAtQuality100) {
  const auto src = LoadBitmapFromFile(kPhotos + "colours.png");
  ScratchDir dir;
  const EncoderParameter quality{EncoderQuality, 100};
  ASSERT_EQ(SaveImageToFile(*src, dir / "a.webp", FindEncoderClsid("image/webp"), &quality), Ok);
  // Quality 100 has to switch WebP to lossless coding, so not even one level of difference is
  // accepted.
  EXPECT_EQ(Difference(*LoadBitmapFromFile(dir / "a.webp"), *src), 0);
  // One past the top of the range: the save must report the error and leave no file behind.
  const EncoderParameter bad{EncoderQuality, 101};
  EXPECT_EQ(SaveImageToFile(*src, dir / "b.webp", FindEncoderClsid("image/webp"), &bad), InvalidParameter);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.webp"));
}

TEST(ModernFormats, DamagedFilesAreRefused) {
  ScratchDir dir;
  const std::pair<const Format*, const char*> made[] = {
      {&kWebp, "-q 50"}, {&kAvif, "--min 30 --max 30"}, {&kJxl, "-d 2"}};
  for (const auto& [format, options] : made) {
    SCOPED_TRACE(format->name);
    const std::string path = dir / (std::string("x.") + format->name);
    RunTool(format->encode(kPhotos + "colours.png", path, options));
    std::ifstream in(path, std::ios::binary);
    const FileBytes bytes{std::istreambuf_iterator<char>(in), {}};
    // Cuts run from the first few bytes to a file lacking just its last one. Each length must stay
    // within the file, since the copy below takes that many bytes from its start.
    for (size_t keep : {size_t(12), size_t(40), bytes.size() / 2, bytes.size() - 1}) {
      auto cut = std::make_shared<FileBytes>(bytes.begin(), bytes.begin() + keep);
      EXPECT_FALSE(LoadBitmapFromMemory(cut)->IsValid()) << keep << " of " << bytes.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace vellumark
