// The test harness runs every test under a private fontconfig configuration
// that knows only the fonts scripts/setup.sh installs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/drawing/fonts.h"

namespace vellumark {
namespace {

TEST(PrivateFonts, TestsSeeOnlyTheFontsTheSetupInstalls) {
  const std::vector<std::string> families = InstalledFontFamilies();
  ASSERT_FALSE(families.empty());
  for (const std::string& f : families) EXPECT_TRUE(f.rfind("DejaVu", 0) == 0 || f.rfind("Liberation", 0) == 0) << f;
}

}  // namespace
}  // namespace vellumark
