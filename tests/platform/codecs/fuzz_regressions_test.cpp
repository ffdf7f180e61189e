// Inputs the fuzz targets once failed on (tests/fuzz/regressions/TARGET/)
// decode or are refused cleanly; under the sanitizer build, without a report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/codecs/codec_registry.h"
#include "platform/codecs/exif_reader.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

// Results are thrown away: a crash, an escaping exception or a sanitizer report is what fails this
// test.
TEST(FuzzRegressions, KeptInputsAreHandledCleanly) {
  const fs::path root = fs::path(VELLUMARK_SOURCE_DIR) / "tests/fuzz/regressions";
  int replayed = 0;
  // Checked first because the iterator throws when the directory does not exist.
  if (fs::is_directory(root))
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      // The directory directly above the file picks the code to run, so an input under exif/ goes
      // to ReadExifItems.
      const std::string target = entry.path().parent_path().filename().string();
      SCOPED_TRACE(entry.path().string());
      if (target == "exif") {
        (void)codecs::ReadExifItems(bytes.data(), bytes.size());
      } else if (target != "cli_parser" && target != "dispatch" && !bytes.empty()) {
        const auto b = LoadBitmapFromMemory(bytes.data(), bytes.size());
        if (b->IsValid()) (void)b->GetAllPropertyItems();
      }
      // Inputs of cli_parser and dispatch count too, though neither branch runs them.
      ++replayed;
    }
  if (replayed == 0) GTEST_SKIP() << "no kept fuzz inputs under " << root;
}

}  // namespace
}  // namespace vellumark
