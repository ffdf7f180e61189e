// Truncated and bit-flipped metafiles: every sample file, a recorded one and
// an EMF+ one of text, regions, clips, containers, curves and brushes,
// mutated deterministically, must play or be refused cleanly, never crash.
// The quick pass runs with the suite; the long pass is
//   vellumark_tests --gtest_also_run_disabled_tests --gtest_filter='MetafileFuzz.DISABLED_*'
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/metafile/metafile.h"
#include "support/fixtures.h"
#include "support/metafile_builder.h"

namespace vellumark {
namespace {

// EMF+ records of each kind the player draws from objects: a font, a string
// format, a path-gradient brush, a region, a path; a string, an xor clip, a
// container, a curve and a region fill.
std::vector<uint8_t> PlusRecords() {
  using testing::Bytes;
  using testing::PlusRecord;
  constexpr uint32_t v = 0xDBC01002;
  Bytes font;
  font.U32(v).F32(12).U32(2).U32(3).U32(0).U32(4).U16('S').U16('a').U16('n').U16('s');
  Bytes format;
  format.U32(v).U32(0x1000).U32(0).U32(1).U32(1).U32(0).U32(0).F32(0).U32(2).F32(0.1f).F32(0.1f).F32(1).U32(0);
  format.I32(1).I32(0).F32(8);
  Bytes gradient;
  gradient.U32(v).U32(3).U32(0x48).U32(0).U32(0xFFFF0000).F32(20).F32(20).U32(2).U32(0xFF0000FF).U32(0xFF00FF00);
  gradient.U32(3).F32(0).F32(0).F32(40).F32(0).F32(20).F32(40).U32(2).F32(0).F32(1).F32(0.2f).F32(0.9f);
  gradient.U32(2).F32(0.3f).F32(0.5f);
  Bytes region;
  region.U32(v).U32(2).U32(3).U32(0x10000000).F32(0).F32(0).F32(30).F32(30).U32(0x10000000);
  region.F32(10).F32(10).F32(30).F32(30);
  Bytes path;
  path.U32(v).U32(3).U32(0).F32(0).F32(0).F32(40).F32(10).F32(5).F32(40).U8(0).U8(3).U8(0x83).U8(0);
  Bytes text;
  text.U32(0xFF000000).U32(1).U32(4).F32(2).F32(2).F32(36).F32(20).U16('T').U16('e').U16('x').U16('t');
  Bytes plus = PlusRecord(0x4001, 0, Bytes().U32(v).U32(0).U32(96).U32(96));
  plus.Append(PlusRecord(0x4008, 0x0600, font)).Append(PlusRecord(0x4008, 0x0701, format));
  plus.Append(PlusRecord(0x4008, 0x0102, gradient)).Append(PlusRecord(0x4008, 0x0403, region));
  plus.Append(PlusRecord(0x4008, 0x0304, path)).Append(PlusRecord(0x401C, 0x8000, text));
  plus.Append(PlusRecord(0x4034, 0x0303, Bytes{})).Append(PlusRecord(0x4033, 0x0204, Bytes{}));
  plus.Append(PlusRecord(0x4027, 2, Bytes().F32(0).F32(0).F32(20).F32(20).F32(0).F32(0).F32(40).F32(40).U32(1)));
  plus.Append(PlusRecord(0x400A, 2, Bytes().U32(2).U32(1).F32(0).F32(0).F32(40).F32(40)));
  plus.Append(PlusRecord(0x4029, 0, Bytes().U32(1))).Append(PlusRecord(0x4035, 0, Bytes().F32(3).F32(2)));
  plus.Append(
      PlusRecord(0x4016, 0x8000, Bytes().U32(0xFF00FF00).F32(0.5f).U32(3).F32(0).F32(0).F32(40).F32(9).F32(9).F32(40)));
  plus.Append(PlusRecord(0x4013, 0x8003, Bytes().U32(0x800000FF))).Append(PlusRecord(0x4002, 0, Bytes{}));
  return testing::EmfBuilder(40, 40).Plus(plus).Build();
}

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
  files.push_back(PlusRecords());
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

TEST(MetafileFuzz, TruncatedAndBitFlippedFilesPlayOrAreRefused) {
  // The EMF+ file itself is whole and draws.
  const std::vector<uint8_t> plus = PlusRecords();
  const auto b = PlayMetafile(plus.data(), plus.size());
  ASSERT_TRUE(b->IsValid());
  int inked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) inked += (PixelAt(*b, x, y) >> 24) > 0;
  EXPECT_GT(inked, 200);
  Mutate(12, 12);
}

TEST(MetafileFuzz, DISABLED_LongPass) { Mutate(200, 600); }

}  // namespace
}  // namespace vellumark
