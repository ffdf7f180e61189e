// The type library: names and DISPIDs both ways, and the IDL the build writes.
#include "control/type_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>

namespace vellumark {
namespace {

// Checks the type library from two sides: as a lookup between names, DISPIDs and GUIDs, and as the
// IDL text generated from the same declarations. The lookup tests compare the table with itself
// and then with literal numbers, so a renumbering that stays consistent is still noticed. The IDL
// test cuts the text into sections by the position of each interface and uses LineOf and Escaped
// to find a member's line and the help string expected on it.
const TypeLibrary& Lib() { return TypeLibrary::Vellumark(); }

std::string Cased(std::string s, int (*f)(int)) {
  // The lambda takes unsigned char because tolower and toupper are undefined for negative values
  // other than EOF, which a plain char could yield.
  std::transform(s.begin(), s.end(), s.begin(), [f](unsigned char c) { return static_cast<char>(f(c)); });
  return s;
}

TEST(TypeLibraryTest, EveryNameResolvesInAnyCaseToItsDispidAndBack) {
  std::set<DISPID> ids;
  for (const MemberDecl& m : Lib().Members()) {
    // Each name is asked for as declared, in lower case and in upper case, and all three must give
    // the same id.
    for (const std::string& name : {std::string(m.Name), Cased(m.Name, ::tolower), Cased(m.Name, ::toupper)}) {
      EXPECT_EQ(Lib().IdOfName(name), m.Id) << name;
    }
    ASSERT_NE(Lib().Member(m.Id), nullptr) << m.Name;
    EXPECT_STREQ(Lib().Member(m.Id)->Name, m.Name);
    // insert reports false in second when the id is already in the set, which exposes two members
    // sharing one DISPID.
    EXPECT_TRUE(ids.insert(m.Id).second) << "DISPID " << m.Id << " twice";
  }
  // The interface's numbers: properties 1-12 and 14-21, methods 22-215, the stock members.
  for (DISPID id = 1; id <= 215; ++id) {
    // 13 is a gap in the numbering and must stay unassigned; the lookup of 13 at the end of this
    // test expects null.
    if (id == 13) continue;
    EXPECT_TRUE(ids.count(id)) << "no member with DISPID " << id;
  }
  // Literal numbers, independent of the table: the loop above would still pass if two members
  // swapped their ids.
  const std::pair<const char*, DISPID> spots[] = {{"zoomtofit", 59},   {"Invert", 163},    {"SOLARIZE", 215},
                                                  {"Align", 1},        {"AboutBox", -552}, {"appearance", -520},
                                                  {"BackColor", -501}, {"Enabled", -514},  {"ForeColor", -513}};
  for (const auto& [name, id] : spots) {
    EXPECT_EQ(Lib().IdOfName(name), id) << name;
  }
  EXPECT_EQ(Lib().IdOfName("ZoomToFat"), DISPID_UNKNOWN);
  EXPECT_EQ(Lib().IdOfName(""), DISPID_UNKNOWN);
  EXPECT_EQ(Lib().Member(13), nullptr);
}

TEST(TypeLibraryTest, GuidsAreFixedDistinctAndWellFormed) {
  const TypeLibraryGuids& g = Lib().Guids();
  std::set<std::string> all = {g.Library, g.Dispatch, g.Events, g.ControlClass, g.PropertyPage};
  for (const EnumDecl& e : Lib().Enumerations()) {
    ASSERT_NE(Lib().EnumerationGuid(e.Type), nullptr);
    all.insert(Lib().EnumerationGuid(e.Type));
  }
  // The set drops duplicates, so its size equals five plus the number of enumerations only when no
  // GUID occurs twice.
  EXPECT_EQ(all.size(), 5 + Lib().Enumerations().size());
  // Upper-case hex without braces, with version digit 4 and a variant digit of 8, 9, A or B, as in
  // a random UUID. regex_match has to cover the whole string, so extra characters fail too.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  for (const std::string& guid : all) EXPECT_TRUE(std::regex_match(guid, form)) << guid;
  EXPECT_STREQ(g.Library, "342AAF75-AD92-42B6-9F70-654E5FCFE2BC");  // hosts bind to it: never changes
}

// The IDL line of a member id in a section, or "".
std::string LineOf(const std::string& section, DISPID id) {
  std::istringstream in(section);
  // The closing parenthesis and comma are part of the key, so id 1 looks for "[id(1)," and does
  // not stop at the line of id 10 or 109.
  const std::string key = "[id(" + std::to_string(id) + "),";
  for (std::string line; std::getline(in, line);)
    if (line.find(key) != std::string::npos) return line;
  return "";
}

std::string Escaped(const char* text) {
  std::string s;
  // Puts a backslash before each quote and backslash, the form a help text takes inside a quoted
  // IDL string; a"b becomes a\"b.
  for (const char* p = text; *p; ++p) s += (*p == '"' || *p == '\\') ? std::string("\\") + *p : std::string(1, *p);
  return s;
}

TEST(TypeLibraryTest, IdlListsTheLibraryEveryMemberWithItsHelpEventsAndEnumerations) {
  const std::string idl = Lib().Idl();
  EXPECT_NE(idl.find("version(1.0),\n  helpstring(\"Vellumark ActiveX Control module\")"), std::string::npos);
  EXPECT_NE(idl.find("library VellumarkLib\n"), std::string::npos);
  const size_t dispatch = idl.find("dispinterface _DVellumark\n");
  const size_t events = idl.find("dispinterface _DVellumarkEvents\n");
  const size_t coclass = idl.find("coclass Vellumark\n");
  // The offsets are used as substr bounds further down, so a section that was not found has to end
  // the test here.
  ASSERT_TRUE(dispatch != std::string::npos && events != std::string::npos && coclass != std::string::npos);
  // In the library's order: enumerations, the two interfaces, the class.
  EXPECT_LT(idl.find("enum ImageAlign"), dispatch);
  EXPECT_LT(dispatch, events);
  EXPECT_LT(events, coclass);
  EXPECT_NE(idl.find("helpstring(\"Dispatch interface for Vellumark Control\") ]\n\tdispinterface _DVellumark\n"),
            std::string::npos);
  EXPECT_NE(idl.find("[default, source] dispinterface _DVellumarkEvents;"), std::string::npos);

  // Cut off where the events begin, so that an event line cannot stand in for a member that is
  // absent.
  const std::string members = idl.substr(dispatch, events - dispatch);
  for (const MemberDecl& m : Lib().Members()) {
    const std::string line = LineOf(members, m.Id);
    ASSERT_FALSE(line.empty()) << m.Name << " missing from the IDL";
    // The needle has no closing quote, which lets the IDL add more text after the member's own
    // help.
    EXPECT_NE(line.find("helpstring(\"" + Escaped(m.Help)), std::string::npos) << line;
    // The space before the name and the semicolon or parenthesis after it mark its limits: Size
    // would not be found inside GetSize. They also tell a property from a method.
    EXPECT_NE(line.find(std::string(" ") + m.Name + (m.Kind == MemberKind::Property ? ";" : "(")), std::string::npos)
        << line;
  }
  EXPECT_NE(LineOf(members, 109).find("void BlurGauss(short Horizontal, short Vertical);"), std::string::npos);
  EXPECT_NE(LineOf(members, 1).find(")] ImageAlign Align;"), std::string::npos);
  EXPECT_NE(LineOf(members, 24).find("VARIANT_BOOL ConvertToBmp(BSTR SourcePath, BSTR DestinationPath);"),
            std::string::npos);

  // Event ids are looked up in their own slice, apart from the members' ids.
  const std::string eventPart = idl.substr(events, coclass - events);
  for (const EventDecl& e : Lib().Events()) EXPECT_NE(LineOf(eventPart, e.Id).find(e.Name), std::string::npos);
  EXPECT_NE(LineOf(eventPart, -605).find("void MouseDown(short Button, short Shift, long X, long Y);"),
            std::string::npos);
  for (const EnumDecl& e : Lib().Enumerations())
    for (size_t v = 0; v < e.Names.size(); ++v)
      EXPECT_NE(idl.find("\t\t" + std::string(e.Names[v]) + " = " + std::to_string(v)), std::string::npos);
  // The line break straight after 53 shows that the last enumerator has no comma behind it.
  EXPECT_NE(idl.find("SolidDiamond = 53\n"), std::string::npos);
}

}  // namespace
}  // namespace vellumark
