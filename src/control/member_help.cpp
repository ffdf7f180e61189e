// Plain-text member documentation built from the declaration table.
#include "control/member_help.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "control/dispatch_declarations.h"

namespace vellumark {

namespace {
// "Label (type): doc", or "Label (type)" without a doc.
std::string Entry(const std::string& label, AutoType type, const char* doc) {
  std::string s = label + " (" + AutoTypeName(type) + ")";
  // A null doc and an empty one are treated alike, so no bare colon is left at the end.
  if (doc && *doc) s += std::string(": ") + doc;
  return s;
}

std::string EnumerationLine(const EnumDecl& e) {
  std::string s = std::string(AutoTypeName(e.Type)) + " values:";
  // A value is its name's position in the list: names A and B give "values: 0 A, 1 B".
  for (size_t i = 0; i < e.Names.size(); ++i) s += (i ? ", " : " ") + std::to_string(i) + " " + e.Names[i];
  return s;
}
}  // namespace

const MemberDecl* FindDeclaredMember(std::string_view name) {
  // strcasecmp needs a terminating NUL, which a string_view does not promise, hence the copy.
  const std::string wanted(name);
  for (const MemberDecl& m : ControlMemberDeclarations())
    if (strcasecmp(m.Name, wanted.c_str()) == 0) return &m;
  return nullptr;
}

std::string MemberHelpText(const MemberDecl& m) {
  std::vector<std::string> lines;
  if (m.Help && *m.Help) lines.push_back(m.Help);
  // Collects the types in order of use, the result last, which sets the order of the enumeration
  // lines below.
  std::vector<AutoType> types;
  for (const ParamDecl& p : m.Params) {
    lines.push_back(Entry(std::string("Argument ") + p.Name, p.Type, p.Doc));
    types.push_back(p.Type);
  }
  if (m.Kind == MemberKind::Property)
    lines.push_back(Entry("Value", m.Result, m.ResultDoc));
  else if (m.Result == AutoType::Void)
    lines.push_back("Result: none");
  else
    lines.push_back(Entry("Result", m.Result, m.ResultDoc));
  types.push_back(m.Result);
  std::vector<AutoType> listed;
  for (AutoType t : types) {
    const EnumDecl* e = FindEnumeration(t);
    // Skips types that are no enumeration and those already written: two arguments and a result of
    // one enumeration type give a single line of values.
    if (!e || std::find(listed.begin(), listed.end(), t) != listed.end()) continue;
    listed.push_back(t);
    lines.push_back(EnumerationLine(*e));
  }
  std::string text = DispatchTable::Describe(m) + '\n';
  for (const std::string& line : lines) text += "  " + line + '\n';
  return text;
}

}  // namespace vellumark
