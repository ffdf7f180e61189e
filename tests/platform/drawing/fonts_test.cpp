// Font families from the font configuration and glyph outlines.
#include "platform/drawing/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "support/tolerance.h"

namespace vellumark {
namespace {

// The installed families as the font configuration's own lister prints them
// when asked for families only (one line per distinct family list, names
// separated by commas, special characters escaped), each name once in
// first-seen order.
std::vector<std::string> FcListFamilies() {
  std::vector<std::string> families;
  FILE* pipe = popen("fc-list : family 2>/dev/null", "r");
  // If the lister cannot be started the list stays empty, and the comparison fails because the
  // test has already required a non-empty result.
  if (!pipe) return families;
  std::unordered_set<std::string> seen;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string name;
    // The loop runs one step past the end so that the last name is stored by the same branch that
    // handles a comma.
    for (size_t i = 0; i <= text.size(); ++i) {
      // An escaped character is taken literally, so the text a\,b,c gives the two names "a,b" and
      // "c".
      if (i < text.size() && text[i] == '\\' && i + 1 < text.size()) {
        name += text[++i];
      } else if (i == text.size() || text[i] == ',') {
        if (!name.empty() && seen.insert(name).second) families.push_back(name);
        name.clear();
      } else {
        name += text[i];
      }
    }
  }
  pclose(pipe);
  return families;
}

TEST(Fonts, InstalledFamiliesFollowTheConfigurationsOrder) {
  const std::vector<std::string> families = InstalledFontFamilies();
  ASSERT_FALSE(families.empty());
  // This compares order as well as content, so a family that is missing, repeated or moved fails
  // here.
  EXPECT_EQ(families, FcListFamilies());
  auto has = [&](const char* name) { return std::find(families.begin(), families.end(), name) != families.end(); };
  EXPECT_TRUE(has("Liberation Sans"));
  EXPECT_FALSE(has("Arial")) << "aliases are not installed families";
  EXPECT_FALSE(has("Sans"));
}

TEST(Fonts, NamesResolveToInstalledOrMetricCompatibleFamiliesOnly) {
  // The second member is the expected InstalledName, or nullptr where FromName must return null.
  // Matching ignores case, but the name keeps the spelling that was asked for, as the lower-case
  // row shows; a metric-compatible substitute reports its own name instead.
  const std::pair<const char*, const char*> cases[] = {
      {"Liberation Sans", "Liberation Sans"},
      {"liberation sans", "liberation sans"},
      {"DejaVu Serif", "DejaVu Serif"},
      {"Arial", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      // Unrelated fallbacks do not count.
      {"Verdana", nullptr},
      {"Tahoma", nullptr},
      {"NoSuchFontAnywhere", nullptr},
      {"Sans", nullptr},
      {"Monospace", nullptr},
      {"", nullptr},
  };
  for (const auto& [name, installed] : cases) {
    const auto family = FontFamily::FromName(name);
    if (!installed) {
      EXPECT_EQ(family, nullptr) << name;
      continue;
    }
    ASSERT_NE(family, nullptr) << name;
    EXPECT_EQ(family->InstalledName(), installed);
  }
}

TEST(Fonts, OutlinesStartAtTheLayoutPointAndScaleWithTheEmSize) {
  const auto family = FontFamily::FromName("Arial");
  ASSERT_NE(family, nullptr);
  RectF bounds[2];
  const float sizes[2] = {20, 80};
  for (int i = 0; i < 2; ++i) {
    GraphicsPath path;
    ASSERT_EQ(AddPathString(path, "H", Font{*family, sizes[i], FontStyleRegular}, PointF{100, 50}), Ok);
    ASSERT_FALSE(path.Segments().empty());
    EXPECT_EQ(path.Segments().front().kind, GraphicsPath::SegmentKind::MoveTo);
    bounds[i] = path.GetBounds();
    EXPECT_GE(bounds[i].X, 100);
    // The H may start a little right of the layout point because of its side bearing, but by less
    // than a fifth of an em.
    EXPECT_LT(bounds[i].X, 100 + 0.2f * sizes[i]);
    EXPECT_GT(bounds[i].Y, 50);
    // Liberation Sans: caps 0.69 em high, under an ascent of 0.905 em.
    EXPECT_NEAR(bounds[i].Height, 0.69 * sizes[i], kTextMetricTolerance * sizes[i]);
    // The bottom of the H is the baseline, one ascent below the layout point: 50 + 18.1 = 68.1 at
    // size 20 and 50 + 72.4 = 122.4 at size 80.
    EXPECT_NEAR(bounds[i].Y + bounds[i].Height, 50 + 0.905 * sizes[i], kTextMetricTolerance * sizes[i]);
  }
  EXPECT_NEAR(bounds[1].Width / bounds[0].Width, 4.0, 0.1);

  GraphicsPath bold, empty;
  AddPathString(bold, "H", Font{*family, 80, FontStyleBold}, PointF{100, 50});
  // bounds[1] is the regular H at the same size of 80, so the weight alone makes the difference.
  EXPECT_GT(bold.GetBounds().Width, bounds[1].Width);
  EXPECT_EQ(AddPathString(empty, "", Font{*family, 20, FontStyleRegular}, PointF{0, 0}), Ok);
  EXPECT_TRUE(empty.Segments().empty());
  // An empty string succeeds and adds nothing, but an em size of zero is an error.
  EXPECT_NE(AddPathString(empty, "H", Font{*family, 0, FontStyleRegular}, PointF{0, 0}), Ok);
}

}  // namespace
}  // namespace vellumark
