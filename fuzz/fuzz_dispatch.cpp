// libFuzzer target over the dispatch edge: a table with one member of
// every declared type is invoked with arguments made from the input
// (type tags, numbers and strings), by identifier and with any flags.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/automation/dispatch.h"

using namespace vellumark;

namespace {

// Builds the declarations and bindings once, on the first input, and hands the same table to every
// later one. A DispatchTable pairs declarations with bindings by member name, so the two static
// steps below have to run in this order: declarations with names first, then the bindings keyed on
// those names.
const DispatchTable& Table() {
  static const std::vector<MemberDecl> decls = [] {
    std::vector<MemberDecl> d;
    const AutoType types[] = {AutoType::Short,      AutoType::Long,      AutoType::Double,
                              AutoType::Bool,       AutoType::String,    AutoType::Color,
                              AutoType::ImageAlign, AutoType::BackStyle, AutoType::TiffCompression,
                              AutoType::Appearance, AutoType::Unknown};
    // Ids run from 1 without gaps. Eleven types give a method each and all but Unknown a property
    // too, so the last id is 21.
    int id = 1;
    for (AutoType t : types) {
      d.push_back({id++, nullptr, MemberKind::Method, t, {{t, "A"}, {AutoType::Long, "B"}}});
      if (t != AutoType::Unknown) d.push_back({id++, nullptr, MemberKind::Property, t, {}});
    }
    static std::vector<std::string> names;
    // MemberDecl::Name is a bare pointer into these strings. Reserving room for all of them keeps
    // the vector from reallocating and moving them, which would leave earlier names dangling;
    // being static, they also outlive this initialiser.
    names.reserve(d.size());
    for (MemberDecl& m : d) m.Name = names.emplace_back("M" + std::to_string(m.Id)).c_str();
    return d;
  }();
  static const DispatchTable table = [] {
    std::map<std::string, MemberBinding> b;
    for (const MemberDecl& m : decls) {
      MemberBinding binding;
      // The bound result and parameter types are copied from the declaration, so both sides of the
      // table agree.
      binding.CxxResult = m.Result;
      if (m.Kind == MemberKind::Method) {
        // Returning the first argument sends the input's value back out through the declared
        // result type, which is the same type as parameter A.
        binding.Invoke = [](void*, std::span<const Variant> args) { return args.empty() ? Variant() : args[0]; };
        for (const ParamDecl& p : m.Params) binding.CxxParams.push_back(p.Type);
      } else {
        // The getter answers a Long whatever type the property declares, and the setter drops its
        // value.
        binding.Get = [](void*) { return Variant::Long(7); };
        binding.Set = [](void*, const Variant&) {};
      }
      b[m.Name] = binding;
    }
    return DispatchTable(decls, b);
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the member and the second the flags; all later bytes describe arguments.
  if (size < 2) return 0;
  const DispatchTable& t = Table();
  // The range 0..23 is wider than the declared 1..21, so 0, 22 and 23 exercise identifiers the
  // table does not hold.
  const DISPID id = data[0] % 24;
  // Three bits cover every mix of method call, property get and property put, including none.
  const unsigned flags = data[1] & 7;
  size_t at = 2;
  std::vector<Variant> args;
  while (at < size && args.size() < 4) {
    const uint8_t tag = data[at++];
    // A tag holds the kind in its low three bits and a payload length of 0..31 above them, cut to
    // what is left. Tag 0x21 is kind 1 with 4 bytes: a Long read from the next four.
    const size_t n = std::min<size_t>(size - at, tag >> 3);
    // Starting from zero defines the bytes a payload shorter than 8 does not fill.
    int64_t number = 0;
    std::memcpy(&number, data + at, std::min<size_t>(n, 8));
    switch (tag & 7) {
      case 0:
        args.push_back(Variant::Short(int16_t(number)));
        break;
      case 1:
        args.push_back(Variant::Long(int32_t(number)));
        break;
      case 2: {
        double d = 0;
        std::memcpy(&d, &number, sizeof d);
        args.push_back(Variant::Double(d));
        break;
      }
      case 3:
        args.push_back(Variant::Bool(number & 1));
        break;
      case 4:
        args.push_back(Variant::String(std::string(reinterpret_cast<const char*>(data + at), n)));
        break;
      case 5:
        args.push_back(Variant());
        break;
      default:
        args.push_back(Variant::Bytes(std::vector<uint8_t>(data + at, data + at + n)));
        break;
    }
    // The whole payload is skipped, even where a number used only its first 8 bytes. The tag byte
    // alone already moves the position, so the loop ends for any input.
    at += n;
  }
  // The object passed is null, which works because none of the bindings above touch it.
  Variant result;
  DispatchError err;
  (void)t.Invoke(nullptr, id, flags, args, &result, &err);
  return 0;
}
