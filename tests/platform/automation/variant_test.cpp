// Variant conversions with the automation rules.
#include "platform/automation/variant.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

// Feeds single values to ChangeType and checks both the status and the display form of the result.
// A Conversion is one row of the table in the first test; its expected text is read only after
// S_OK, so refused conversions leave it empty. The second test checks FormatDouble on its own,
// because its text can differ from what ChangeType writes into a string.
struct Conversion {
  Variant in;
  VarType to;
  HRESULT hr;
  std::string expected;  // display form of the result when hr is S_OK
};

// A tie rounds to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Range depends on the target:
// 40000 is above 32767 and overflows VT_I2. True is -1 as a number and also as a VT_BSTR, while a
// VT_BOOL displays as True.
TEST(Variant, ChangeTypeFollowsAutomationRules) {
  const Conversion cases[] = {
      {Variant::Double(2.5), VT_I4, S_OK, "2"},  // half to even
      {Variant::Double(3.5), VT_I4, S_OK, "4"},
      {Variant::Double(-2.5), VT_I2, S_OK, "-2"},
      {Variant::Double(2.4999), VT_I2, S_OK, "2"},
      {Variant::String(" 42 "), VT_I2, S_OK, "42"},
      {Variant::String("1.5e1"), VT_I4, S_OK, "15"},
      {Variant::String("&H1F"), VT_I4, S_OK, "31"},
      {Variant::String("abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {Variant::String("+7"), VT_I4, S_OK, "7"},
      {Variant::String("1e400"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {Variant::String("0x10"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {Variant::String("inf"), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {Variant::String(""), VT_R8, DISP_E_TYPEMISMATCH, ""},
      {Variant::Long(40000), VT_I2, DISP_E_OVERFLOW, ""},
      {Variant::Double(3e9), VT_I4, DISP_E_OVERFLOW, ""},
      {Variant::Bool(true), VT_I4, S_OK, "-1"},
      {Variant::Long(0), VT_BOOL, S_OK, "False"},
      {Variant::Short(7), VT_BOOL, S_OK, "True"},
      {Variant::String("true"), VT_BOOL, S_OK, "True"},
      {Variant::String("maybe"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {Variant::Double(0.1), VT_BSTR, S_OK, "0.1"},
      // Doubles enter strings with 15 significant digits, booleans as numbers.
      {Variant::Double(0.1 + 0.2), VT_BSTR, S_OK, "0.3"},
      {Variant::Double(-2.5), VT_BSTR, S_OK, "-2.5"},
      {Variant::Double(1e20), VT_BSTR, S_OK, "1E+20"},
      {Variant::Double(1e-5), VT_BSTR, S_OK, "1E-05"},
      {Variant::Double(123456789012345678.0), VT_BSTR, S_OK, "1.23456789012346E+17"},
      {Variant::Double(100000000000000.0), VT_BSTR, S_OK, "100000000000000"},
      {Variant::Bool(true), VT_BSTR, S_OK, "-1"},
      {Variant::Bool(false), VT_BSTR, S_OK, "0"},
      {Variant::Long(-3), VT_BSTR, S_OK, "-3"},
      {Variant(), VT_I4, S_OK, "0"},
      {Variant::Long(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH, ""},
  };
  for (const auto& c : cases) {
    Variant out;
    const HRESULT hr = ChangeType(c.in, c.to, out);
    EXPECT_EQ(hr, c.hr) << c.in.ToDisplayString() << " -> " << c.to;
    if (hr == S_OK) {
      EXPECT_EQ(out.Type(), c.to);
      EXPECT_EQ(out.ToDisplayString(), c.expected) << c.in.ToDisplayString();
    }
  }
}

// The sum 0.1 + 0.2 needs 17 digits to read back as the same double, whereas the VT_BSTR
// conversion above gives 0.3 for it.
TEST(Variant, DoublesPrintInShortestRoundTripForm) {
  EXPECT_EQ(FormatDouble(1.0), "1");
  EXPECT_EQ(FormatDouble(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(FormatDouble(-2e3), "-2000");
  EXPECT_EQ(FormatDouble(1e21), "1e+21");
}

}  // namespace
}  // namespace vellumark
