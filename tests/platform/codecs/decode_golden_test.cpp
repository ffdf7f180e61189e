// Every raster file of the full sample collection decodes to what the golden
// table records, or is refused cleanly. Regenerate the table with
//   build/bin/vellumark-codec-golden "$VELLUMARK_SHARED_TESTDATA" > tests/platform/codecs/decode_golden.tsv
// and review the diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/codec_golden.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

const std::string kTable = std::string(VELLUMARK_SOURCE_DIR) + "/tests/platform/codecs/decode_golden.tsv";

std::map<std::string, std::string> ReadTable() {
  std::map<std::string, std::string> rows;
  std::ifstream in(kTable);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') rows[line.substr(0, line.find('\t'))] = line;
  return rows;
}

TEST(DecodeGolden, EveryTestFileDecodesAsRecorded) {
  const std::filesystem::path root(SharedTestDataPath(""));
  if (root.empty())
    GTEST_SKIP() << "the golden table covers the full sample collection named by VELLUMARK_SHARED_TESTDATA";
  const auto table = ReadTable();
  ASSERT_FALSE(table.empty()) << kTable;
  size_t seen = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(e.path(), root).generic_string();
    if (!IsGoldenInput(relative)) continue;
    ++seen;
    const auto row = table.find(relative);
    ASSERT_NE(row, table.end()) << relative << " is not in the golden table; regenerate it";
    EXPECT_EQ(GoldenLine(root.string(), relative), row->second);
  }
  EXPECT_EQ(seen, table.size()) << "the golden table lists files the test data no longer has";
}

}  // namespace
}  // namespace vellumark
