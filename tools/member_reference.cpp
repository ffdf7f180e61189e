// vellumark-member-reference: writes docs/members.md, the reference page of
// every declared automation member, from the declaration table; or checks
// that the checked-in page is current.
//
//   vellumark-member-reference --write docs/members.md
//   vellumark-member-reference --check docs/members.md
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "control/dispatch_declarations.h"

namespace {
using namespace vellumark;

constexpr const char* kRegenerate = "cmake --build build --target members-doc";

// Text for a table cell: the column separator escaped.
std::string Cell(const char* text) {
  std::string s;
  for (const char* p = text; p && *p; ++p) {
    if (*p == '|') s += '\\';
    s += *p;
  }
  return s;
}

// The anchor of a heading: lower case, blanks as dashes.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (char c : heading) anchor += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return anchor;
}

// An enumeration type links to its table.
std::string TypeLink(AutoType t) {
  const std::string name = AutoTypeName(t);
  return FindEnumeration(t) ? "[" + name + "](#" + Anchor(name + " values") + ")" : name;
}

void WriteMember(std::ostream& out, const MemberDecl& m) {
  out << "### " << m.Name << "\n\n`" << DispatchTable::Describe(m) << "`\n\n" << m.Help << "\n\n";
  if (!m.Params.empty()) {
    out << "| Argument | Type | Unit, range, meaning |\n|---|---|---|\n";
    for (const ParamDecl& p : m.Params)
      out << "| `" << p.Name << "` | " << TypeLink(p.Type) << " | " << Cell(p.Doc) << " |\n";
    out << '\n';
  }
  const bool property = m.Kind == MemberKind::Property;
  if (!property && m.Result == AutoType::Void) {
    out << "Result: none.\n\n";
  } else {
    out << (property ? "Value: " : "Result: ") << TypeLink(m.Result);
    if (m.ResultDoc && *m.ResultDoc) out << " — " << m.ResultDoc;
    out << ".\n\n";
  }
}

std::string Reference() {
  std::ostringstream out;
  out << "# Automation members\n\n"
         "<!-- Generated from src/control/dispatch_declarations.cpp by tools/member_reference.cpp; do not edit.\n"
         "     Regenerate with: "
      << kRegenerate
      << " -->\n\n"
         "Every property and method of the control's automation interface, in dispatch-identifier order, with the\n"
         "stock members. Hosts reach them by name (case-insensitive) or by DISPID; `vellumark help NAME` prints one\n"
         "of them and `vellumark members --long` all that this build serves.\n\n"
         "| DISPID | Member | Kind | What it does |\n|---|---|---|---|\n";
  for (const MemberDecl& m : ControlMemberDeclarations())
    out << "| " << m.Id << " | [" << m.Name << "](#" << Anchor(m.Name) << ") | "
        << (m.Kind == MemberKind::Property ? "property" : "method") << " | " << Cell(m.Help) << " |\n";
  out << "\n## Enumerations\n\n";
  for (const EnumDecl& e : ControlEnumerations()) {
    out << "### " << AutoTypeName(e.Type) << " values\n\n| Value | Name |\n|---|---|\n";
    for (size_t i = 0; i < e.Names.size(); ++i) out << "| " << i << " | `" << e.Names[i] << "` |\n";
    out << '\n';
  }
  for (const MemberKind kind : {MemberKind::Property, MemberKind::Method}) {
    out << (kind == MemberKind::Property ? "## Properties\n\n" : "## Methods\n\n");
    for (const MemberDecl& m : ControlMemberDeclarations())
      if (m.Kind == kind) WriteMember(out, m);
  }
  std::string text = out.str();
  text.pop_back();  // one newline at the end
  return text;
}

int Usage() {
  std::cerr << "usage: vellumark-member-reference --write FILE | --check FILE\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string mode = argv[1], path = argv[2];
  const std::string page = Reference();
  if (mode == "--write") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << page;
    if (!out.flush()) {
      std::cerr << "vellumark-member-reference: cannot write " << path << '\n';
      return 1;
    }
    return 0;
  }
  if (mode != "--check") return Usage();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream current;
  current << in.rdbuf();
  if (!in || current.str() != page) {
    std::cerr << path << " does not match the declaration table (src/control/dispatch_declarations.cpp).\n"
              << "Regenerate it with: " << kRegenerate << '\n';
    return 1;
  }
  return 0;
}
