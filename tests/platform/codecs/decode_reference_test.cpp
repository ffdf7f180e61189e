// Every valid raster file of the shared test data decodes to the pixels an
// independent decoder gives, within one level per channel: libtiff's
// tiff2rgba or ImageMagick for TIFF, djpeg for JPEG, Pillow for the rest,
// each run as its own program (reference_decode.py). First frames only.
// HEIF files, which the collection lacks, are made here by heif-enc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/codec_support.h"
#include "support/codec_golden.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vellumark {
namespace {

// Compares decoded pixels with those that outside programs produce for the same files. Each test
// collects a list of paths, passes it to the Python script in one run, and reads the results back
// by position in that list, so the list must not change in between. ReadReference loads one result
// and Compare describes the first mismatch, if there is one. Known differences are listed with a
// reason and must go on failing, so an outdated entry is reported too. The first two tests need
// the shared collection; the last makes its own HEIF files.
const std::string kScript = std::string(VELLUMARK_SOURCE_DIR) + "/tests/platform/codecs/reference_decode.py";

constexpr const char* kShiftedFields =
    "ImageMagick shifts bit fields (and their alpha) instead of scaling them; Pillow refuses the layout";

// Files that do not match, and why; everything else must match or be
// refused by both sides.
const std::map<std::string, std::string>& Exceptions() {
  // Keys are paths relative to the collection root with forward slashes, matching generic_string
  // in the sweep. The map is static and returned by reference because callers compare an iterator
  // from one call with end() from another, which is valid only within the same map.
  static const std::map<std::string, std::string> kExceptions = {
      {"bmp/bmpsuite/q/pal2.bmp", "2-bit BMP: no reference reader takes the depth"},
      {"bmp/bmpsuite/q/pal8oversizepal.bmp", "palette of more than 256 entries: the references refuse it"},
      {"bmp/bmpsuite/q/rgb24jpeg.bmp", "JPEG inside a BMP: the references refuse it"},
      {"bmp/bmpsuite/q/pal4rlecut.bmp", "RLE data ends early: the pixels it never sets are undefined, readers differ"},
      {"bmp/bmpsuite/q/pal8rlecut.bmp", "RLE data ends early: the pixels it never sets are undefined, readers differ"},
      {"bmp/bmpsuite/q/rgb16-231.bmp", kShiftedFields},
      {"bmp/bmpsuite/q/rgba16-1924.bmp", kShiftedFields},
      {"bmp/bmpsuite/q/rgba16-5551.bmp", kShiftedFields},
      {"bmp/bmpsuite/q/rgba32-1010102.bmp", kShiftedFields},
      {"bmp/bmpsuite/q/rgba32-81284.bmp", kShiftedFields},
      {"gif/pygif/images-combine.gif",
       "four 1x1 images without control extensions make one picture; the first frame shows one of them"},
      {"png/pillow/i_trns.png", "Pillow drops the tRNS colour of 16-bit grey when converting to RGBA"},
      {"png/pngsuite/tbbn0g04.png", "Pillow drops the tRNS colour of 4-bit grey when converting to RGBA"},
      {"tiff/image-tiff/hpredict-1c-12b.tiff",
       "ImageMagick ignores the predictor of an uncompressed page: deltas 100,100,100,100 are rows 100,200,300,400"},
      {"tiff/libtiffpic-depth/flower-rgb-planar-24.tif",
       "ImageMagick misreads 24-bit planar samples (raw first pixel 0x585858, 0x585858, 0x474747)"},
      {"tiff/libtiffpic/text.tif",
       "ThunderScan data of the last strip ends early: libtiff's RGBA reader keeps the rows it got, we refuse the "
       "page"},
      {"tiff/pillow/10ct_32bit_128.tiff", "32-bit float grey without a photometric tag: no reference reader takes it"},
      {"tiff/pillow/tiff_strip_planar_16bit_RGBa.tiff",
       "tiff2rgba truncates premultiplied 16-bit samples to 8 bits; ours rounds (2 levels at most)"},
  };
  return kExceptions;
}

// The files the folder's README marks as broken on purpose.
std::set<std::string> MalformedFiles(const std::filesystem::path& root) {
  std::set<std::string> broken;
  std::ifstream in(root / "README.md");
  for (std::string line; std::getline(in, line);) {
    // Only table rows that begin with a bar, a space and a backquoted path count. The path starts
    // at position 3 and runs to the next backquote: for a/b.png that one is at 10, so substr(3, 7)
    // returns the path.
    if (line.rfind("| `", 0) != 0 || line.find("MALFORMED") == std::string::npos) continue;
    const size_t end = line.find('`', 3);
    if (end != std::string::npos) broken.insert(line.substr(3, end - 3));
  }
  return broken;
}

// An empty failure means the other fields are filled in; otherwise it says why there is nothing to
// compare with, and the rest must not be used.
struct Reference {
  std::string oracle, failure;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Reference ReadReference(const std::string& dir, const std::string& name) {
  Reference r;
  // The script leaves either a .fail file with a reason or a .rgba file with pixels. The failure
  // is looked for first, and having neither also counts as a failure.
  std::ifstream fail(dir + "/" + name + ".fail");
  if (fail) {
    std::getline(fail, r.failure);
    return r;
  }
  std::ifstream in(dir + "/" + name + ".rgba", std::ios::binary);
  if (!in) {
    r.failure = "no reference output";
    return r;
  }
  std::string header;
  std::getline(in, header);
  // The file opens with one text line holding decoder name, width and height, and raw bytes follow
  // directly. Reading the line with getline leaves the stream at the first pixel byte.
  std::istringstream(header) >> r.oracle >> r.width >> r.height;
  r.rgba.resize(static_cast<size_t>(r.width) * r.height * 4);
  in.read(reinterpret_cast<char*>(r.rgba.data()), static_cast<std::streamsize>(r.rgba.size()));
  // A file with too few bytes sets the stream's fail state, so a cut-off result is reported
  // instead of being compared against the zeros left in the buffer.
  if (!in) r.failure = "short reference output";
  return r;
}

// Adding 127 rounds to the nearest value. At alpha 1, colour 200 gives 327 / 255 = 1 and colour
// 100 gives 227 / 255 = 0, so two colours 100 levels apart still count as equal within one level.
int Premultiplied(int c, int a) { return (c * a + 127) / 255; }

// "" when `ours` matches the reference within one level, else what
// differs. Colours are compared premultiplied by their alpha: the colour
// of a nearly transparent pixel carries almost no information, and
// readers that hand out premultiplied values (libtiff's RGBA reader) lose
// it.
std::string Compare(const Bitmap& ours, const Reference& ref) {
  if (ours.GetWidth() != ref.width || ours.GetHeight() != ref.height)
    return "size " + std::to_string(ours.GetWidth()) + "x" + std::to_string(ours.GetHeight()) + " vs " +
           std::to_string(ref.width) + "x" + std::to_string(ref.height);
  // The call sets stride, which may include padding, so our rows are stepped by it; the reference
  // rows are packed at four bytes per pixel.
  int32_t stride = 0;
  const auto px = codecs::ReadPixelsAs(ours, PixelFormat32bppARGB, stride);
  if (px.empty()) return "pixels not readable as 32bppARGB";
  size_t off = 0;
  int worst = 0;
  std::string first;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const uint8_t* a = px.data() + static_cast<size_t>(y) * stride + 4 * x;             // B G R A
      const uint8_t* b = ref.rgba.data() + (static_cast<size_t>(y) * ref.width + x) * 4;  // R G B A
      // Alpha is compared as it is. The colours then go through Premultiplied, with a[2 - c]
      // turning our B, G, R order into the reference's R, G, B.
      int d = std::abs(a[3] - b[3]);
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(Premultiplied(a[2 - c], a[3]) - Premultiplied(b[c], b[3])));
      // The counter goes up only for pixels beyond the tolerance, and its old value is zero just
      // once, so the text keeps the first such pixel in row order.
      if (d > 1 && off++ == 0) {
        char at[160];
        std::snprintf(at, sizeof at, "; first at (%d,%d): ours %d,%d,%d,%d, reference %d,%d,%d,%d", x, y, a[2], a[1],
                      a[0], a[3], b[0], b[1], b[2], b[3]);
        first = at;
      }
      worst = std::max(worst, d);
    }
  }
  if (off == 0) return "";
  return std::to_string(off) + " pixels differ by more than one level (up to " + std::to_string(worst) + ")" + first;
}

TEST(DecodeReference, ValidFilesMatchAnIndependentDecoder) {
  const std::filesystem::path root(SharedTestDataPath(""));
  if (root.empty())
    GTEST_SKIP() << "the comparison covers the full sample collection named by VELLUMARK_SHARED_TESTDATA";
  const auto broken = MalformedFiles(root);
  // If the README changed its layout, nothing would be marked as broken, and the malformed files
  // would be compared like valid ones. Stopping here makes the cause plain.
  ASSERT_FALSE(broken.empty()) << "the test data README lists no malformed files";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(e.path(), root).generic_string();
    if (e.is_regular_file() && IsGoldenInput(relative) && !broken.count(relative)) files.push_back(relative);
  }
  // Directory iteration has no fixed order. Sorting gives each file the same number on every run,
  // and that number is the name of its reference output.
  std::sort(files.begin(), files.end());

  ScratchDir out;
  // All files go to one run of the script instead of one process per file. Argument order sets the
  // numbering, so files[3] is answered by 3.rgba or 3.fail.
  std::vector<std::string> args = {"/usr/bin/python3", kScript, out.Path()};
  for (const auto& f : files) args.push_back((root / f).string());
  const Output run = RunProgram(args);
  ASSERT_EQ(run.status, 0) << run.err;

  std::set<std::string> excused;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const Reference ref = ReadReference(out.Path(), std::to_string(i));
    const auto ours = LoadBitmapFromFile((root / file).string());
    std::string problem;
    // A file that both sides refuse passes without being marked as excused. If it is in the
    // exception list, the last loop of this test therefore reports its entry as stale.
    if (!ref.failure.empty() && !ours->IsValid()) continue;  // a questionable file nobody reads
    // From here on a reference failure means that we did decode the file, which counts as a
    // problem unless the file is an exception.
    if (!ref.failure.empty())
      problem = "no reference decoder reads it: " + ref.failure;
    else if (!ours->IsValid())
      problem = "refused (status " + std::to_string(ours->GetLastStatus()) + ") but " + ref.oracle + " decodes it";
    else if (const std::string d = Compare(*ours, ref); !d.empty())
      problem = d + " against " + ref.oracle;
    const auto exception = Exceptions().find(file);
    if (exception != Exceptions().end()) {
      excused.insert(file);
      // An excused file has to keep differing. Once it matches, this fails, so the list cannot
      // hide a later regression in that file.
      EXPECT_FALSE(problem.empty()) << file << " now matches; drop its exception (" << exception->second << ")";
    } else {
      EXPECT_TRUE(problem.empty()) << file << ": " << problem;
    }
  }
  // Catches entries whose file was renamed, removed, marked as malformed or refused by both sides.
  for (const auto& [file, why] : Exceptions()) EXPECT_TRUE(excused.count(file)) << "stale exception " << file;
}

// Every frame of the animated GIFs against Pillow's composited frames
// (reference_decode.py --frames).
TEST(DecodeReference, AnimationFramesMatchPillow) {
  const std::filesystem::path root(SharedTestDataPath(""));
  if (root.empty())
    GTEST_SKIP() << "the comparison covers the full sample collection named by VELLUMARK_SHARED_TESTDATA";
  const auto broken = MalformedFiles(root);
  // Pillow shows these differently, and why.
  const std::map<std::string, std::string> kExceptions = {
      {"gif/pillow/background_outside_palette.gif", "Pillow refuses its second frame"},
      {"gif/pygif/images-combine.gif", "first frame: the pixels its image does not cover (see the other sweep)"},
  };
  std::vector<std::string> files;
  // The walk starts in the gif folder, but paths are still taken relative to the root, so they
  // keep the gif/ prefix that the broken and exception lists use.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root / "gif")) {
    const std::string relative = std::filesystem::relative(e.path(), root).generic_string();
    if (e.path().extension() != ".gif" || broken.count(relative)) continue;
    // Single-frame files are left to the sweep above. A GIF that fails to load is not reported
    // here either, as the sweep checks for that.
    if (LoadBitmapFromFile(e.path().string())->GetFrameCount(FrameDimensionTime) > 1) files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  ScratchDir out;
  std::vector<std::string> args = {"/usr/bin/python3", kScript, "--frames", out.Path()};
  for (const auto& f : files) args.push_back((root / f).string());
  const Output run = RunProgram(args);
  ASSERT_EQ(run.status, 0) << run.err;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto ours = LoadBitmapFromFile((root / files[i]).string());
    std::string problem;
    // Stops at the first bad frame, so the message names the earliest one.
    for (uint32_t k = 0; k < ours->GetFrameCount(FrameDimensionTime) && problem.empty(); ++k) {
      // Outputs are named by file and frame: the first frame of files[2] is 2_0.
      const Reference ref = ReadReference(out.Path(), std::to_string(i) + "_" + std::to_string(k));
      if (!ref.failure.empty()) {
        problem = "frame " + std::to_string(k) + ": " + ref.failure;
        break;
      }
      // Compare reads whichever frame is active, so the selection must come before it.
      if (ours->SelectActiveFrame(FrameDimensionTime, k) != Ok) {
        problem = "frame " + std::to_string(k) + " does not decode";
        break;
      }
      if (const std::string d = Compare(*ours, ref); !d.empty()) problem = "frame " + std::to_string(k) + ": " + d;
    }
    const auto exception = kExceptions.find(files[i]);
    if (exception != kExceptions.end())
      EXPECT_FALSE(problem.empty()) << files[i] << " now matches; drop its exception (" << exception->second << ")";
    else
      EXPECT_TRUE(problem.empty()) << files[i] << ": " << problem;
  }
}

// HEIF files made here by heif-enc (from the checked-in PNGs and images
// ImageMagick draws), in every layout it writes, and the checked-in HEIC
// files, against heif-convert through the same script: the full collection
// holds no HEIF files.
TEST(DecodeReference, GeneratedHeifFilesMatchHeifConvert) {
  // Without one of these programs there is nothing to compare, so the test is skipped, not failed.
  for (const char* tool : {"heif-enc", "heif-convert", "convert"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " missing";
  const std::string photos = std::string(VELLUMARK_SOURCE_DIR) + "/tests/data/photos/";
  ScratchDir dir;
  const std::vector<std::vector<std::string>> sources = {
      {"convert", photos + "colours.png", "-depth", "16", dir / "deep.png"},
      {"convert", "-size", "300x200", "gradient:yellow-navy", dir / "gradient.png"},
      {"convert", photos + "checks.png", "-colorspace", "Gray", dir / "grey.png"},
  };
  // The derived PNGs have to exist before the encoding loop, because several variants name them as
  // their source.
  for (const auto& args : sources) {
    const Output made = RunProgram(args);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // Options are kept apart from the source because they go between the common arguments and the
  // output path.
  struct Variant {
    const char* name;
    std::vector<std::string> options;
    std::string source;
  };
  const Variant variants[] = {
      {"420.heic", {"--no-alpha"}, photos + "colours.png"},
      {"422.heic", {"--no-alpha", "-p", "chroma=422"}, photos + "colours.png"},
      {"444-lossless.heic", {"--no-alpha", "-L", "-p", "chroma=444"}, photos + "checks.png"},
      {"alpha.heic", {}, photos + "colours.png"},
      {"10-bit.heic", {"-b", "10"}, dir / "deep.png"},
      {"bt709-limited.heic", {"--matrix_coefficients", "1", "--full_range_flag", "0"}, photos + "checks.png"},
      {"bt2020-limited-300x200.heic",
       {"-q", "30", "--colour_primaries", "9", "--matrix_coefficients", "9", "--full_range_flag", "0"},
       dir / "gradient.png"},
      {"grey.heic", {}, dir / "grey.png"},
  };
  // The checked-in files take positions 0 and 1 and the generated ones follow, so the format check
  // below tests a file that does not depend on heif-enc.
  std::vector<std::string> files = {photos + "colours.heic", photos + "checks.heic"};
  for (const Variant& v : variants) {
    // The common quality of 90 comes first, so a variant's own options, such as the gradient's -q
    // 30, follow it on the command line.
    std::vector<std::string> args = {"heif-enc", "-q", "90"};
    args.insert(args.end(), v.options.begin(), v.options.end());
    args.insert(args.end(), {"-o", dir / v.name, v.source});
    const Output made = RunProgram(args);
    ASSERT_EQ(made.status, 0) << v.name << ": " << made.err;
    files.push_back(dir / v.name);
  }
  // Only this exact note leads to a skip. A HEIC file that is recognised but fails to decode
  // carries on to the assertions below and fails there.
  if (LoadBitmapFromFile(files[0])->GetDecodeNote() == "not a known image format")
    GTEST_SKIP() << "built without libde265";

  ScratchDir out;
  std::vector<std::string> args = {"/usr/bin/python3", kScript, out.Path()};
  args.insert(args.end(), files.begin(), files.end());
  const Output run = RunProgram(args);
  ASSERT_EQ(run.status, 0) << run.err;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const Reference ref = ReadReference(out.Path(), std::to_string(i));
    ASSERT_TRUE(ref.failure.empty()) << ref.failure;
    // Makes sure the pixels come from heif-convert, since a match with some other decoder would
    // not test what the name promises.
    EXPECT_EQ(ref.oracle, "heif-convert");
    const auto ours = LoadBitmapFromFile(files[i]);
    ASSERT_TRUE(ours->IsValid()) << ours->GetDecodeNote();
    // Comparing with the empty string prints the description of the difference on failure. There
    // is no exception list here, so every layout has to match.
    EXPECT_EQ(Compare(*ours, ref), "");
  }
}

}  // namespace
}  // namespace vellumark
