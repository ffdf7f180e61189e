// The declaration table documents itself: every member and argument says
// what it is, and the enumerations carry their names in value order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/dispatch_declarations.h"
#include "control/member_help.h"

namespace vellumark {
namespace {

// Walks the control's declaration table and fails when a member, argument or result lacks its
// text, then pins enumeration names to their numeric values and checks the help text a member is
// given. Empty and OneLine are the predicates behind the table walk. Empty counts a null pointer
// as empty while OneLine accepts null, so a missing text is reported by the Empty check alone. The
// lookups used here answer null for a type that is no enumeration and for an unknown member name.
bool Empty(const char* s) { return s == nullptr || *s == '\0'; }
// `members --long` keeps every documentation line indented only while no
// text holds a line break.
bool OneLine(const char* s) { return s == nullptr || std::strchr(s, '\n') == nullptr; }

TEST(MemberDocs, EveryMemberArgumentAndResultIsDocumented) {
  for (const MemberDecl& m : ControlMemberDeclarations()) {
    SCOPED_TRACE(m.Name);
    // Fatal on purpose: the next lines build a std::string from the pointer and call back() on it,
    // which needs a text that is neither null nor empty.
    ASSERT_FALSE(Empty(m.Help));
    const std::string help = m.Help;
    EXPECT_EQ(help.back(), '.') << "the help text is one sentence";
    EXPECT_TRUE(OneLine(m.Help));
    for (const ParamDecl& p : m.Params) {
      // An argument of an enumeration type may go without a text of its own, but any text it has
      // must still fit on one line.
      if (FindEnumeration(p.Type) == nullptr) EXPECT_FALSE(Empty(p.Doc)) << p.Name;
      EXPECT_TRUE(OneLine(p.Doc)) << p.Name;
    }
    // A property says its default; a method with a result what it means.
    if (m.Kind == MemberKind::Property || m.Result != AutoType::Void) EXPECT_FALSE(Empty(m.ResultDoc));
    EXPECT_TRUE(OneLine(m.ResultDoc));
  }
}

TEST(MemberDocs, EnumerationsNameTheirValuesInOrder) {
  const struct {
    AutoType type;
    size_t count;
    size_t value;
    const char* name;
  } cases[] = {
      {AutoType::TiffCompression, 5, 0, "CompressionLZW"},
      {AutoType::TiffCompression, 5, 4, "CompressionNone"},
      {AutoType::Appearance, 2, 1, "Style3D"},
      {AutoType::ImageAlign, 8, 4, "Center"},
      {AutoType::ImageAlign, 8, 7, "BottomRight"},
      {AutoType::BackStyle, 54, 0, "Solid"},
      {AutoType::BackStyle, 54, 1, "Horizontal"},
      {AutoType::BackStyle, 54, 38, "Wave"},
      {AutoType::BackStyle, 54, 53, "SolidDiamond"},
  };
  for (const auto& c : cases) {
    const EnumDecl* e = FindEnumeration(c.type);
    ASSERT_NE(e, nullptr) << AutoTypeName(c.type);
    // A name's index is its value, so a name inserted in the middle would shift every later one.
    // The count is asserted first to keep the index below in bounds, such as 53 of 54.
    ASSERT_EQ(e->Names.size(), c.count) << AutoTypeName(c.type);
    EXPECT_STREQ(e->Names[c.value], c.name) << AutoTypeName(c.type) << " " << c.value;
  }
  EXPECT_EQ(FindEnumeration(AutoType::Short), nullptr);
}

TEST(MemberDocs, HelpTextShowsArgumentsResultAndEnumerationValues) {
  // The odd casing shows that the lookup ignores case; the declared spelling is BlurGauss.
  const MemberDecl* gauss = FindDeclaredMember("blurGAUSS");
  ASSERT_NE(gauss, nullptr);
  EXPECT_EQ(MemberHelpText(*gauss),
            "109 method BlurGauss(short Horizontal, short Vertical) -> void\n"
            "  Blurs the image with a Gaussian whose horizontal and vertical radii are given separately.\n"
            "  Argument Horizontal (short): radius in pixels, at least 2 (smaller values act as 2)\n"
            "  Argument Vertical (short): radius in pixels, at least 2 (smaller values act as 2)\n"
            "  Result: none\n");
  const std::string align = MemberHelpText(*FindDeclaredMember("Align"));
  // The default appears as number and name, and 4 is Center just as in the enumeration cases
  // above. The leading line break ties the match to the start of a line.
  EXPECT_NE(align.find("\n  Value (ImageAlign): default 4 (Center)\n"), std::string::npos) << align;
  EXPECT_NE(align.find("\n  ImageAlign values: 0 None, 1 Top, 2 TopLeft,"), std::string::npos) << align;
  EXPECT_EQ(FindDeclaredMember("NoSuchMember"), nullptr);
}

}  // namespace
}  // namespace vellumark
