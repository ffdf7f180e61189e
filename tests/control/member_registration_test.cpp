// Every declared member is served, and the dispatch table refuses bindings
// that do not fit their declarations.
#include "control/member_registration.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "control/dispatch_binding.h"
#include "control/dispatch_declarations.h"

namespace vellumark {
namespace {

// Declared members whose implementation has not been built yet. Remove a
// name here when its member is bound.
const std::set<std::string> kNotYetBuilt = {};

// Looks each declaration up by its id in the control's own table and holds the answer against
// kNotYetBuilt in both directions: an unlisted member must be bound, a listed one must not be.
// While the list is empty, every declared member has to be found.
TEST(MemberRegistration, EveryDeclaredMemberIsBoundUnlessListedAsNotYetBuilt) {
  const DispatchTable& t = CVellumarkCtrl::Dispatch();
  std::set<std::string> declared;
  for (const MemberDecl& m : ControlMemberDeclarations()) {
    declared.insert(m.Name);
    const bool bound = t.Find(m.Id) != nullptr;
    if (kNotYetBuilt.count(m.Name))
      EXPECT_FALSE(bound) << m.Name << " is bound now: remove it from kNotYetBuilt";
    else
      EXPECT_TRUE(bound) << m.Name << " is declared but no registration function binds it";
  }
  // Catches misspelt or outdated list entries, which the loop above would never meet because it
  // visits declared names only.
  for (const std::string& name : kNotYetBuilt) EXPECT_TRUE(declared.count(name)) << name << " is not declared";
}

// A small target for bindings: Twice fits the method in kSampleDecls and the accessor pair fits
// the property, while Name has a result and a parameter type that do not match Twice's
// declaration.
struct Sample {
  int32_t Twice(int32_t v) { return 2 * v; }
  std::string Name(int16_t) { return ""; }
  int16_t GetSize() const { return size; }
  void SetSize(int16_t v) { size = v; }
  int16_t size = 0;
};

const MemberDecl kSampleDecls[] = {
    {1, "Twice", MemberKind::Method, AutoType::Long, {{AutoType::Long, "Value"}}},
    {2, "Size", MemberKind::Property, AutoType::Short, {}},
};

TEST(MemberRegistration, FittingBindingsAreServed) {
  std::map<std::string, MemberBinding> b{{"Twice", BindMethod<Sample>(&Sample::Twice)},
                                         {"Size", BindProperty<Sample>(&Sample::GetSize, &Sample::SetSize)}};
  const DispatchTable t(kSampleDecls, b);
  Sample s;
  const Variant arg[] = {Variant::Long(21)};
  Variant out;
  // The object is passed beside the arguments, so arg holds Value alone. Id 1 selects Twice, and
  // 21 comes back as 42.
  ASSERT_EQ(t.Invoke(&s, 1, DISPATCH_METHOD, arg, &out), S_OK);
  EXPECT_EQ(out.AsLong(), 42);
}

TEST(MemberRegistration, BindingsThatDoNotFitTheirDeclarationAreRefused) {
  const struct {
    const char* what;
    const char* name;
    MemberBinding binding;
  } cases[] = {
      {"wrong result and parameter types", "Twice", BindMethod<Sample>(&Sample::Name)},
      {"property bound as a method", "Size", BindMethod<Sample>(&Sample::Twice)},
      {"method bound as a property", "Twice", BindProperty<Sample>(&Sample::GetSize, &Sample::SetSize)},
      {"undeclared name", "Missing", BindMethod<Sample>(&Sample::Twice)},
  };
  for (const auto& c : cases) {
    const std::map<std::string, MemberBinding> b{{c.name, c.binding}};
    // The bindings are checked while the table is constructed, so a misfit shows up before any
    // call is dispatched.
    EXPECT_THROW(DispatchTable(kSampleDecls, b), std::logic_error) << c.what;
  }
}

TEST(MemberRegistration, BindingTwiceIsRefused) {
  ControlBindings b;
  // Stands outside EXPECT_THROW because the first binding has to succeed; only the repeat on the
  // same b may throw.
  VELLUMARK_BIND_METHOD(b, Invert);
  EXPECT_THROW(VELLUMARK_BIND_METHOD(b, Invert), std::logic_error);
}

}  // namespace
}  // namespace vellumark
