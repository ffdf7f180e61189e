// The control's dispatch interface: lookup, invocation, conversions and the
// standard errors.
#include "platform/automation/dispatch.h"

#include <gtest/gtest.h>

#include "control/dispatch_declarations.h"
#include "support/fixtures.h"

namespace vellumark {
namespace {

// Tests the table that maps member names to identifiers and invokes members on a control. The
// declarations are first checked for duplicates, then names are resolved, and the identifiers are
// used to set, get and call with Variant arguments. Arguments are converted to the declared types
// before the member runs, so a failed conversion leaves the control as it was.
TEST(Dispatch, DeclarationsHaveUniqueIdentifiersAndNames) {
  std::set<DISPID> ids;
  std::set<std::string> names;
  size_t original = 0;  // the interface's own members; extensions take DISPIDs after 215
  for (const MemberDecl& m : ControlMemberDeclarations()) {
    // The insert reports false for an identifier already in the set, so a duplicate is caught at
    // its second declaration.
    EXPECT_TRUE(ids.insert(m.Id).second) << m.Id;
    EXPECT_TRUE(names.insert(m.Name).second) << m.Name;
    // Negative identifiers, such as -501 for BackColor, pass this test too and are part of the
    // total of 219.
    if (m.Id <= 215) ++original;
  }
  EXPECT_EQ(original, 20u + 4u + 195u);
}

TEST(Dispatch, NamesResolveCaseInsensitivelyToFixedIdentifiers) {
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  EXPECT_EQ(t.GetIDOfName("Align"), 1);
  EXPECT_EQ(t.GetIDOfName("sumbitundo"), 18);
  EXPECT_EQ(t.GetIDOfName("INVERT"), 163);
  EXPECT_EQ(t.GetIDOfName("BackColor"), -501);
  EXPECT_EQ(t.GetIDOfName("NoSuchMember"), DISPID_UNKNOWN);
}

TEST(Dispatch, PropertyWriteByIdentifierReadsBack) {
  auto ctrl = MakeControl();
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  // A property write takes the new value as its one argument and needs no result; the read passes
  // no arguments and gets the value through v.
  const Variant seven[] = {Variant::Long(7)};
  ASSERT_EQ(t.Invoke(ctrl.get(), 1, DISPATCH_PROPERTYPUT, seven, nullptr), S_OK);
  Variant v;
  ASSERT_EQ(t.Invoke(ctrl.get(), 1, DISPATCH_PROPERTYGET, {}, &v), S_OK);
  EXPECT_EQ(v.ToDisplayString(), "7");
  EXPECT_EQ(ctrl->GetAlign(), 7);
}

TEST(Dispatch, StandardErrorsBeforeAnyMemberRuns) {
  auto ctrl = MakeControl();
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  Variant out;
  EXPECT_EQ(t.Invoke(ctrl.get(), 9999, DISPATCH_METHOD, {}, &out), DISP_E_MEMBERNOTFOUND);
  // GetWidth takes no arguments, so even one is too many.
  const Variant one[] = {Variant::Long(1)};
  EXPECT_EQ(t.Invoke(ctrl.get(), t.GetIDOfName("GetWidth"), DISPATCH_METHOD, one, &out), DISP_E_BADPARAMCOUNT);
  const Variant text[] = {Variant::String("x"), Variant::Long(0)};
  DispatchError err;
  EXPECT_EQ(t.Invoke(ctrl.get(), t.GetIDOfName("GetPixelColor"), DISPATCH_METHOD, text, &out, &err),
            DISP_E_TYPEMISMATCH);
  // The index counts from 0 and names the first argument, "x", which cannot become a long.
  EXPECT_EQ(err.ArgIndex, 0);
  // TextSize is a short, whose largest value is 32767, so 70000 overflows. The size keeps its
  // default 10, which shows that the setter did not run.
  const Variant big[] = {Variant::Long(70000)};
  EXPECT_EQ(t.Invoke(ctrl.get(), t.GetIDOfName("TextSize"), DISPATCH_PROPERTYPUT, big, nullptr), DISP_E_OVERFLOW);
  EXPECT_EQ(ctrl->GetTextSize(), 10);
}

TEST(Dispatch, ArgumentsConvertToDeclaredTypes) {
  auto ctrl = MakeControl();
  Put(*ctrl, "ZoomValue", Variant::String("2.5"));
  EXPECT_EQ(ctrl->GetZoomValue(), 2.5);
  Put(*ctrl, "ShowBorder", Variant::Long(0));
  EXPECT_FALSE(ctrl->GetShowBorder());
  Put(*ctrl, "TextSize", Variant::Double(12.5));  // half to even
  EXPECT_EQ(ctrl->GetTextSize(), 12);
  Put(*ctrl, "TextFont", Variant::Long(5));
  EXPECT_EQ(ctrl->GetTextFont(), "5");
}

TEST(Dispatch, DescribeListsSignature) {
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  // The text is built from the declaration: identifier, kind, name, typed parameters and result
  // type. An enumerated property shows its enumeration's name as the type.
  EXPECT_EQ(DispatchTable::Describe(*t.Find(t.GetIDOfName("GetPixelColor"))),
            "35 method GetPixelColor(long X, long Y) -> long");
  EXPECT_EQ(DispatchTable::Describe(*t.Find(1)), "1 property Align() -> ImageAlign");
}

}  // namespace
}  // namespace vellumark
