// Every WMF and EMF file of the sample collection: its frame, and its
// rendering against the reviewed reference set in tests/data/metafile_refs
// (renderings scaled to at most 256 pixels a side), or its clean refusal.
// Files under the GPL are test inputs only: no rendering of them is kept in
// the repository, so they are checked for drawing something; nor are the
// files themselves, so they are checked only where the full collection is
// beside the checkout.
// After a deliberate change of the player, regenerate the references with
//   vellumark_tests --gtest_also_run_disabled_tests --gtest_filter='MetafileSamples.DISABLED_WriteReferences'
// and review every changed image before checking it in.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/png_snapshot.h"
#include "platform/metafile/metafile.h"
#include "support/fixtures.h"
#include "support/metafile_refs.h"

namespace vellumark {
namespace {

constexpr int kReferenceSize = 256;
const std::string kReferenceDir = std::string(VELLUMARK_SOURCE_DIR) + "/tests/data/metafile_refs/";

struct Sample {
  const char* path;
  int width, height;
  int dpi;       // rounded
  bool renders;  // false: refused as malformed
};

// Frames as the headers give them; the refused files are truncated or
// carry records whose sizes run past the end.
const Sample kSamples[] = {
    {"emf/dotnet/milkmateya01.emf", 758, 1072, 96, true},
    {"emf/dtformats/Memo.emf", 1038, 1265, 127, true},
    {"emf/libemf2svg-corrupted/bad_corrupted_2014-12-02-215339.emf", 14031, 9921, 1200, true},
    {"emf/libemf2svg-corrupted/bad_corrupted_2014-12-07-163010.emf", 14031, 9921, 1200, true},
    {"emf/libemf2svg-corrupted/bad_corrupted_2016-02-02-220639.emf", 14031, 9921, 1200, false},
    {"emf/libemf2svg-corrupted/bad_corrupted_2016-02-02-225639.emf", 14031, 9921, 1200, false},
    {"emf/libemf2svg/test-038.emf", 14031, 9921, 1200, true},
    {"emf/libemf2svg/test-040.emf", 14031, 9921, 1200, true},
    {"emf/libemf2svg/test-043.emf", 14031, 9921, 1200, true},
    {"emf/libemf2svg/test-045.emf", 14031, 9921, 1200, true},
    {"emf/libemf2svg/test-049.emf", 14031, 9921, 1200, true},
    {"emf/libgdiplus/test.emf", 99, 99, 131, true},
    {"emf/pillow/drawing.emf", 1370, 1370, 1200, true},
    {"emf/poi/61294.emf", 224, 201, 96, false},
    {"emf/poi/SimpleEMF_mac.emf", 825, 1168, 100, true},
    {"emf/poi/jack-sign.emf", 3401, 1322, 1200, true},
    {"emf/poi/nested_wmf.emf", 3260, 2356, 601, true},
    {"emf/poi/wrench.emf", 190, 115, 81, true},
    {"wmf/dotnet/gdiwmfboundariesbug.wmf", 324, 252, 96, true},
    {"wmf/dtformats/grid.wmf", 94, 94, 96, true},
    {"wmf/libgdiplus/test.wmf", 8016, 6756, 1000, true},
    {"wmf/libwmf/2doorvan.wmf", 1905, 692, 575, true},
    {"wmf/libwmf/anim0002.wmf", 2491, 2299, 606, true},
    {"wmf/libwmf/arrow01.wmf", 1764, 1647, 1000, true},
    {"wmf/libwmf/cell.wmf", 9947, 7706, 905, true},
    {"wmf/libwmf/formula1.wmf", 222, 41, 96, true},
    {"wmf/libwmf/formula3.wmf", 656, 58, 96, true},
    {"wmf/libwmf/formula4.wmf", 245, 70, 96, true},
    {"wmf/libwmf/p0000001.wmf", 4800, 1792, 96, true},
    {"wmf/libwmf/sample.wmf", 3151, 2828, 1000, true},
    {"wmf/libwmf/sample2.wmf", 3121, 1345, 1000, true},
    {"wmf/pillow/drawing.wmf", 1369, 1369, 1200, true},
    {"wmf/poi/60677.wmf", 1270, 857, 72, true},
    {"wmf/poi/64716_image1.wmf", 1622, 1093, 2536, true},
    {"wmf/poi/64716_image3.wmf", 10688, 12480, 2304, true},
    {"wmf/poi/empty-polygon-close.wmf", 805, 228, 72, true},
    {"wmf/poi/testException2.doc-2.wmf", 443, 182, 96, true},
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sample sets whose licence keeps derived images out of the repository.
bool IsCopyleft(const std::string& sample) {
  return sample.rfind("wmf/libwmf/", 0) == 0 || sample.rfind("emf/libemf2svg", 0) == 0;
}

bool DrawsSomething(const Bitmap& b) {
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      if (PixelAt(b, x, y) >> 24) return true;
  return false;
}

std::string ReferencePath(const std::string& sample) {
  std::string name = sample;
  std::replace(name.begin(), name.end(), '/', '_');
  return kReferenceDir + name + ".png";
}

std::unique_ptr<Bitmap> RenderSmall(const std::vector<uint8_t>& file) {
  MetafilePlayOptions options;
  options.maxDimension = kReferenceSize;
  return PlayMetafile(file.data(), file.size(), options);
}

// The samples at hand: all of them with the full collection, else those the
// repository carries.
std::vector<std::pair<Sample, std::string>> SamplesAtHand() {
  std::vector<std::pair<Sample, std::string>> at;
  for (const Sample& s : kSamples)
    if (const std::string path = SamplePath(s.path); !path.empty()) at.emplace_back(s, path);
  return at;
}

TEST(MetafileSamples, TableCoversEveryFile) {
  if (SharedTestDataPath("").empty())
    GTEST_SKIP() << "needs the full sample collection named by VELLUMARK_SHARED_TESTDATA";
  size_t files = 0;
  for (const char* family : {"emf", "wmf"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(SharedTestDataPath(family)))
      files += e.path().extension() == std::string(".") + family;
  EXPECT_EQ(files, std::size(kSamples));
}

TEST(MetafileSamples, FramesAndResolutions) {
  for (const auto& [s, path] : SamplesAtHand()) {
    const auto file = ReadFile(path);
    MetafileFrame frame;
    ASSERT_EQ(ReadMetafileFrame(file.data(), file.size(), frame), Ok) << s.path;
    EXPECT_EQ(frame.width, s.width) << s.path;
    EXPECT_EQ(frame.height, s.height) << s.path;
    EXPECT_EQ(std::lround(frame.dpiX), s.dpi) << s.path;
  }
}

TEST(MetafileSamples, RenderLikeTheReferencesOrAreRefused) {
  for (const auto& [s, path] : SamplesAtHand()) {
    const auto rendered = RenderSmall(ReadFile(path));
    if (!s.renders) {
      EXPECT_FALSE(rendered->IsValid()) << s.path;
      EXPECT_EQ(rendered->GetLastStatus(), UnknownImageFormat) << s.path;
      continue;
    }
    ASSERT_TRUE(rendered->IsValid()) << s.path;
    if (IsCopyleft(s.path)) {
      EXPECT_TRUE(DrawsSomething(*rendered)) << s.path;
      continue;
    }
    const auto reference = LoadBitmapFromFile(ReferencePath(s.path));
    ASSERT_TRUE(reference->IsValid()) << "missing reference " << ReferencePath(s.path);
    EXPECT_LE(DifferingShare(*rendered, *reference), kMetafileDifferingShare) << s.path;
  }
}

// The rendering shipped with the .NET sample (the platform's own output).
TEST(MetafileSamples, MatchesTheShippedRenderingOfGdiwmfboundariesbug) {
  const auto file = ReadFile(TestDataPath("wmf/dotnet/gdiwmfboundariesbug.wmf"));
  const auto rendered = PlayMetafile(file.data(), file.size());
  const auto shipped = LoadBitmapFromFile(TestDataPath("wmf/dotnet/gdiwmfboundariesbug-output.png"));
  ASSERT_TRUE(rendered->IsValid() && shipped->IsValid());
  EXPECT_LE(DifferingShare(*rendered, *shipped), kMetafilePlatformShare);
}

TEST(MetafileSamples, DISABLED_WriteReferences) {
  for (const Sample& s : kSamples) {
    if (!s.renders || IsCopyleft(s.path)) continue;
    const auto rendered = RenderSmall(ReadFile(TestDataPath(s.path)));
    ASSERT_TRUE(rendered->IsValid()) << s.path;
    ASSERT_EQ(WritePngSnapshot(*rendered, ReferencePath(s.path)), Ok) << s.path;
  }
}

}  // namespace
}  // namespace vellumark
