// The type library, described from the declaration table and written as IDL.
#include "control/type_library.h"

#include <strings.h>

#include "control/dispatch_declarations.h"

namespace vellumark {

namespace {

// Fixed identifiers of our own: the registration and the module use them too.
constexpr TypeLibraryGuids kGuids = {"342AAF75-AD92-42B6-9F70-654E5FCFE2BC", "A1410FC6-DA4A-4599-B427-E0174C76416E",
                                     "63D08965-314C-4399-9C0E-DD5BE2629CA1", "EC2CE5AE-4B8E-4C2D-9185-327C73150519",
                                     "6D59A2AB-4DA1-49A9-9456-A6933AB134D1"};
struct EnumGuid {
  AutoType Type;
  const char* Guid;
};
constexpr EnumGuid kEnumGuids[] = {{AutoType::TiffCompression, "CE8C6ADE-5BCC-4000-AB9E-B5861CE78FC9"},
                                   {AutoType::Appearance, "994C2859-837B-4AB2-812E-F868DFBEB944"},
                                   {AutoType::ImageAlign, "56C1550A-D695-4470-9157-78CE5A70F2F7"},
                                   {AutoType::BackStyle, "16977B77-8946-4C83-AC13-40C1888FF38E"}};

const std::vector<ParamDecl> kMouseArgs = {{AutoType::Short, "Button", "1 left, 2 right, 4 middle"},
                                           {AutoType::Short, "Shift", "1 Shift, 2 Ctrl, 4 Alt"},
                                           {AutoType::Long, "X", "client-area x in pixels"},
                                           {AutoType::Long, "Y", "client-area y in pixels"}};
const EventDecl kEvents[] = {
    {-600, "Click", {}, "A left button press and release in the control."},
    {-601, "DblClick", {}, "A double click in the control."},
    {-605, "MouseDown", kMouseArgs, "A mouse button went down in the control."},
    {-606, "MouseMove", kMouseArgs, "The mouse moved over the control."},
    {-607, "MouseUp", kMouseArgs, "A mouse button came up in the control."},
};

const char* IdlType(AutoType t) {
  switch (t) {
    case AutoType::Bool:
      return "VARIANT_BOOL";
    case AutoType::String:
      return "BSTR";
    case AutoType::Unknown:
      return "IUnknown*";
    default:
      return AutoTypeName(t);
  }
}

std::string Quoted(std::string_view text) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + '"';
}

std::string HelpOf(const char* help, const char* detail) {
  std::string s = help ? help : "";
  if (detail && *detail) s += std::string(s.empty() ? "" : " ") + "(" + detail + ")";
  return s;
}

std::string ParamList(const std::vector<ParamDecl>& params) {
  std::string s;
  for (size_t i = 0; i < params.size(); ++i)
    s += std::string(i ? ", " : "") + IdlType(params[i].Type) + " " + params[i].Name;
  return s;
}

}  // namespace

const TypeLibrary& TypeLibrary::Vellumark() {
  static const TypeLibrary library;
  return library;
}

const TypeLibraryGuids& TypeLibrary::Guids() const { return kGuids; }

const char* TypeLibrary::EnumerationGuid(AutoType type) const {
  for (const EnumGuid& e : kEnumGuids)
    if (e.Type == type) return e.Guid;
  return nullptr;
}

std::span<const MemberDecl> TypeLibrary::Members() const { return ControlMemberDeclarations(); }
std::span<const EventDecl> TypeLibrary::Events() const { return kEvents; }
std::span<const EnumDecl> TypeLibrary::Enumerations() const { return ControlEnumerations(); }

DISPID TypeLibrary::IdOfName(std::string_view name) const {
  const std::string n(name);
  for (const MemberDecl& m : Members())
    if (strcasecmp(m.Name, n.c_str()) == 0) return m.Id;
  return DISPID_UNKNOWN;
}

const MemberDecl* TypeLibrary::Member(DISPID id) const {
  for (const MemberDecl& m : Members())
    if (m.Id == id) return &m;
  return nullptr;
}

std::string TypeLibrary::Idl() const {
  std::string s;
  s += "// " + std::string(Name()) + ".idl: the type library of the Vellumark control, written from its member\n";
  s += "// declarations by vellumark-idl. Do not edit.\n\n";
  s += "#include <olectl.h>\n#include <idispids.h>\n\n";
  s += "[ uuid(" + std::string(kGuids.Library) + "), version(" + std::to_string(MajorVersion()) + "." +
       std::to_string(MinorVersion()) + "),\n  helpstring(" + Quoted(Help()) + "), control ]\n";
  s += "library " + std::string(Name()) + "\n{\n\timportlib(STDOLE_TLB);\n\n";
  for (const EnumDecl& e : Enumerations()) {
    const char* name = AutoTypeName(e.Type);
    s += "\ttypedef [uuid(" + std::string(EnumerationGuid(e.Type)) + ")]\n\tenum " + name + " {\n";
    for (size_t v = 0; v < e.Names.size(); ++v)
      s += "\t\t" + std::string(e.Names[v]) + " = " + std::to_string(v) + (v + 1 < e.Names.size() ? ",\n" : "\n");
    s += "\t} " + std::string(name) + ";\n\n";
  }
  s += "\t[ uuid(" + std::string(kGuids.Dispatch) + "),\n\t  helpstring(" + Quoted(DispatchHelp()) + ") ]\n";
  s += "\tdispinterface " + std::string(DispatchName()) + "\n\t{\n\t\tproperties:\n";
  for (const MemberDecl& m : Members())
    if (m.Kind == MemberKind::Property)
      s += "\t\t\t[id(" + std::to_string(m.Id) + "), helpstring(" + Quoted(HelpOf(m.Help, m.ResultDoc)) + ")] " +
           IdlType(m.Result) + " " + m.Name + ";\n";
  s += "\t\tmethods:\n";
  for (const MemberDecl& m : Members())
    if (m.Kind == MemberKind::Method)
      s += "\t\t\t[id(" + std::to_string(m.Id) + "), helpstring(" + Quoted(HelpOf(m.Help, m.ResultDoc)) + ")] " +
           IdlType(m.Result) + " " + m.Name + "(" + ParamList(m.Params) + ");\n";
  s += "\t};\n\n";
  s += "\t[ uuid(" + std::string(kGuids.Events) + "),\n\t  helpstring(" + Quoted(EventsHelp()) + ") ]\n";
  s += "\tdispinterface " + std::string(EventsName()) + "\n\t{\n\t\tproperties:\n\t\tmethods:\n";
  for (const EventDecl& e : Events())
    s += "\t\t\t[id(" + std::to_string(e.Id) + "), helpstring(" + Quoted(e.Help) + ")] void " + e.Name + "(" +
         ParamList(e.Params) + ");\n";
  s += "\t};\n\n";
  s += "\t[ uuid(" + std::string(kGuids.ControlClass) + "),\n\t  helpstring(" + Quoted(ClassHelp()) + "), control ]\n";
  s += "\tcoclass " + std::string(ClassName()) + "\n\t{\n";
  s += "\t\t[default] dispinterface " + std::string(DispatchName()) + ";\n";
  s += "\t\t[default, source] dispinterface " + std::string(EventsName()) + ";\n\t};\n};\n";
  return s;
}

}  // namespace vellumark
