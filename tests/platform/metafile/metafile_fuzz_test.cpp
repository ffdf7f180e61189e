// Truncated and bit-flipped metafiles: every sample file and a recorded one,
// mutated deterministically, must play or be refused cleanly, never crash.
// The quick pass runs with the suite; the long pass is
//   vellumark_tests --gtest_also_run_disabled_tests --gtest_filter='MetafileFuzz.DISABLED_*'
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/metafile/metafile.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

std::vector<std::vector<uint8_t>> Corpus() {
  std::vector<std::vector<uint8_t>> files;
  for (const char* family : {"emf", "wmf"}) {
    // The full collection when it is beside the checkout, else the
    // repository's copies.
    const std::string shared = SharedTestDataPath(family);
    const std::filesystem::path root = shared.empty() ? TestDataPath(family) : shared;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.path().extension() == std::string(".") + family) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // One file of our own recorder.
  const std::string path = ::testing::TempDir() + "fuzz_recorded.emf";
  {
    MetafileRecorder recorder(path);
    recorder.DrawImage(*PatternBitmap(17, 9, PixelFormat32bppARGB, GradientPixel), 0, 0);
    recorder.Close();
  }
  std::ifstream in(path, std::ios::binary);
  files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return files;
}

// Plays `file`; a refusal must carry one of the documented reasons.
void PlaysOrRefuses(const std::vector<uint8_t>& file, const std::string& what) {
  MetafilePlayOptions options;
  options.maxDimension = 48;
  auto b = PlayMetafile(file.data(), file.size(), options);
  if (b->IsValid()) {
    EXPECT_EQ(b->GetPixelFormat(), PixelFormat32bppARGB) << what;
    EXPECT_LE(std::max(b->GetWidth(), b->GetHeight()), 48) << what;
  } else {
    const Status s = b->GetLastStatus();
    EXPECT_TRUE(s == UnknownImageFormat || s == OutOfMemory) << what << " status " << s;
  }
}

void Mutate(int truncations, int flips) {
  const auto corpus = Corpus();
  // The repository carries the 18 metafiles of permissive licences; the full
  // collection has 37.
  ASSERT_GE(corpus.size(), SharedTestDataPath("").empty() ? 18u : 30u);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (size_t f = 0; f < corpus.size(); ++f) {
    const std::vector<uint8_t>& file = corpus[f];
    for (int i = 0; i < truncations; ++i) {
      const size_t length = file.size() * size_t(i) / size_t(truncations);
      const std::vector<uint8_t> cut(file.begin(), file.begin() + long(length));
      PlaysOrRefuses(cut, "file " + std::to_string(f) + " cut at " + std::to_string(length));
      // An EMF says how long it is: a cut one is always refused.
      if (DetectMetafile(file.data(), file.size()) == MetafileKind::Emf) {
        EXPECT_FALSE(PlayMetafile(cut.data(), cut.size(), {48})->IsValid()) << f << " cut at " << length;
      }
    }
    for (int i = 0; i < flips; ++i) {
      std::vector<uint8_t> flipped = file;
      // Mostly in the first kilobyte, where headers and object records are.
      for (int k = 0; k < 1 + int(next() % 4); ++k) {
        const size_t span = next() % 2 ? std::min<size_t>(flipped.size(), 1024) : flipped.size();
        flipped[next() % span] ^= uint8_t(1u << (next() % 8));
      }
      PlaysOrRefuses(flipped, "file " + std::to_string(f) + " flip " + std::to_string(i));
    }
  }
}

TEST(MetafileFuzz, TruncatedAndBitFlippedFilesPlayOrAreRefused) { Mutate(12, 12); }

TEST(MetafileFuzz, DISABLED_LongPass) { Mutate(200, 600); }

}  // namespace
}  // namespace vellumark
