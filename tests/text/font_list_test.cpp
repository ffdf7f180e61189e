// The installed font families offered to hosts.
#include "text/font_list.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace vellumark {
namespace {

TEST(FontList, CountAndNamesComeFromTheInstalledCollection) {
  auto ctrl = MakeControl(64, 64);
  const std::vector<std::string> families = InstalledFontFamilies();
  // Stops the test here on an empty list, since front() and back() below are undefined on an empty
  // vector.
  ASSERT_FALSE(families.empty());
  EXPECT_EQ(Call(*ctrl, "GetTextFontCount").AsLong(), static_cast<int32_t>(families.size()));
  EXPECT_EQ(Call(*ctrl, "GetTextFont", {Variant::Short(0)}).AsString(), families.front());
  const int16_t last = static_cast<int16_t>(families.size() - 1);
  // The expected name gets the 31-unit cut too; substr counts bytes, which equal units for ASCII
  // names.
  EXPECT_EQ(Call(*ctrl, "GetTextFont", {Variant::Short(last)}).AsString(), families.back().substr(0, 31));
  // One past the last index, like a negative one, yields an empty string.
  EXPECT_EQ(Call(*ctrl, "GetTextFont", {Variant::Short(last + 1)}).AsString(), "");
  EXPECT_EQ(Call(*ctrl, "GetTextFont", {Variant::Short(-1)}).AsString(), "");
}

TEST(FontList, LongNamesAreCutToThirtyOneCharacters) {
  const std::vector<std::string> families = {std::string(40, 'a'), "Caf\xc3\xa9 " + std::string(30, 'b'),
                                             "\xf0\x9f\x98\x80" + std::string(30, 'c')};
  EXPECT_EQ(HostFontFamily(families, 0), std::string(31, 'a'));
  // The limit counts UTF-16 units, not UTF-8 bytes: the accented letter is two bytes but one unit,
  // so the prefix takes 5 and leaves 31 - 5 = 26.
  EXPECT_EQ(HostFontFamily(families, 1), "Caf\xc3\xa9 " + std::string(26, 'b'));
  // A character outside the basic plane takes two of the 31 units.
  EXPECT_EQ(HostFontFamily(families, 2), "\xf0\x9f\x98\x80" + std::string(29, 'c'));
  EXPECT_EQ(HostFontFamily(families, 3), "");
}

}  // namespace
}  // namespace vellumark
