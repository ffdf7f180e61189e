// C interface: controls, member invocation, events, notices and persistence.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/api_support.h"
#include "control/module_dialogs.h"
#include "platform/automation/dispatch.h"

using namespace vellumark;
using namespace vellumark::api;

namespace {

// C variants made for one call, released with it.
struct CVariants {
  std::vector<vellumark_variant> Items;
  // Clearing in the destructor releases the copies when the host's callback returns and also when
  // a conversion throws halfway.
  ~CVariants() {
    for (vellumark_variant& v : Items) vellumark_variant_clear(&v);
  }
};

bool SizeInRange(int width, int height) {
  return width >= 1 && height >= 1 && width <= VELLUMARK_MAX_SIZE && height <= VELLUMARK_MAX_SIZE;
}

// Shared path of the invoke functions: checks the arguments, converts them, runs the member
// through the dispatch table and converts the result back. Each failure fills error and returns
// the same code; exceptions are left to the caller's Guarded.
HRESULT InvokeMember(vellumark_control* control, DISPID id, unsigned flags, const vellumark_variant* args, size_t argc,
                     vellumark_variant* result, vellumark_error* error) {
  if (control == nullptr || (args == nullptr && argc != 0)) return Fail(error, E_POINTER, "Invalid pointer");
  if (argc > VELLUMARK_MAX_ARGS) return Fail(error, DISP_E_BADPARAMCOUNT, DescribeHResult(DISP_E_BADPARAMCOUNT));
  const DispatchTable& table = CVellumarkCtrl::Dispatch();
  const MemberDecl* decl = table.Find(id);
  if (decl == nullptr) return Fail(error, DISP_E_MEMBERNOTFOUND, DescribeHResult(DISP_E_MEMBERNOTFOUND));
  auto argumentError = [&](HRESULT hr, int index) {
    std::string message = DescribeHResult(hr);
    // A negative index or one past the declared parameters has no name to add, as when the third
    // argument is at fault for a member that declares two.
    if (index >= 0 && index < static_cast<int>(decl->Params.size()))
      message += " in argument " + std::string(decl->Params[index].Name);
    return Fail(error, hr, message, index);
  };
  std::vector<Variant> in(argc);
  for (size_t i = 0; i < argc; ++i)
    if (!FromC(args[i], in[i])) return argumentError(DISP_E_BADVARTYPE, static_cast<int>(i));
  Variant out;
  DispatchError dispatchError;
  const HRESULT hr = table.Invoke(control->Control.get(), id, flags, in, &out, &dispatchError);
  if (hr != S_OK) return argumentError(hr, dispatchError.ArgIndex);
  if (result != nullptr) ToC(out, *result);
  ClearError(error);
  return S_OK;
}

// Copies pointers, not text: the name and help strings belong to the member table and must not be
// freed by the host.
void DescribeMember(const MemberDecl& m, vellumark_member_info& info) {
  info.id = m.Id;
  info.name = m.Name;
  info.is_property = m.Kind == MemberKind::Property ? 1 : 0;
  info.result = static_cast<vellumark_vartype>(AutoTypeVarType(m.Result));
  info.param_count = m.Params.size();
  info.help = m.Help;
  info.result_help = m.ResultDoc;
}

// Null gives the same answer as an unknown name; vellumark_invoke_name tests for null first to
// tell the two apart.
DISPID IdOfName(const char* name) {
  return name == nullptr ? DISPID_UNKNOWN : CVellumarkCtrl::Dispatch().GetIDOfName(name);
}

}  // namespace

// Hands the host C copies of the event's arguments. They are cleared when the callback returns, so
// a host that wants to keep a string must copy it.
void vellumark_control::OnEvent(DISPID id, const char* name, std::span<const Variant> args) {
  if (EventFn == nullptr) return;
  CVariants c;
  // All items start as empty variants, so if converting the second of three throws, the destructor
  // can still clear all three.
  c.Items.resize(args.size(), vellumark_variant_empty());
  for (size_t i = 0; i < args.size(); ++i) ToC(args[i], c.Items[i]);
  EventFn(EventUser, id, name, c.Items.data(), c.Items.size());
}

extern "C" {

const char* vellumark_version(int* major, int* minor, int* patch) noexcept {
  if (major != nullptr) *major = VELLUMARK_VERSION_MAJOR;
  if (minor != nullptr) *minor = VELLUMARK_VERSION_MINOR;
  if (patch != nullptr) *patch = VELLUMARK_VERSION_PATCH;
// Two steps are needed because # does not expand a macro argument: the outer macro expands the
// version number first, the inner one quotes it. With 1, 2 and 3 the adjacent literals join into
// "1.2.3", a constant that needs no freeing.
#define VELLUMARK_STR2(x) #x
#define VELLUMARK_STR(x) VELLUMARK_STR2(x)
  return VELLUMARK_STR(VELLUMARK_VERSION_MAJOR) "." VELLUMARK_STR(VELLUMARK_VERSION_MINOR) "." VELLUMARK_STR(
      VELLUMARK_VERSION_PATCH);
}

// Answers null for a size or backend out of range, a window that cannot be made, or an exception.
// Until release() the unique_ptr owns the handle, so a failure after that point of creation also
// frees the control.
vellumark_control* vellumark_create(int width, int height, vellumark_backend backend) noexcept {
  if (!SizeInRange(width, height)) return nullptr;
  if (backend != VELLUMARK_BACKEND_HEADLESS && backend != VELLUMARK_BACKEND_GTK) return nullptr;
  try {
    auto handle = std::make_unique<vellumark_control>();
    handle->Control = std::make_unique<CVellumarkCtrl>();
    CVellumarkCtrl& c = *handle->Control;
    c.OnResetState();
    // Cleared after the reset so that setting the defaults does not leave a new control marked as
    // modified.
    c.SetModifiedFlag(false);
    // An event raised while the window is being created reaches the handle but goes nowhere, since
    // EventFn is still null.
    c.SetEventSink(handle.get());
    if (!c.CreateControlWindow(width, height,
                               backend == VELLUMARK_BACKEND_GTK ? GtkWindowBackend : HeadlessWindowBackend))
      return nullptr;
    c.GetWindow()->Update();
    return handle.release();
  } catch (...) {
    return nullptr;
  }
}

void vellumark_destroy(vellumark_control* control) noexcept {
  if (control == nullptr) return;
  try {
    // Detached first so that no event raised during teardown reaches the host.
    control->Control->SetEventSink(nullptr);
    // The control goes while the handle still exists, because the notice handler set on its window
    // keeps a pointer to the handle.
    control->Control.reset();
  } catch (...) {
    // A destructor that throws leaves nothing to recover; the handle goes anyway.
  }
  delete control;
}

vellumark_dispid vellumark_dispid_of(const char* name) noexcept {
  try {
    return IdOfName(name);
  } catch (...) {
    return DISPID_UNKNOWN;
  }
}

const char* vellumark_member_name(vellumark_dispid id) noexcept {
  try {
    const MemberDecl* decl = CVellumarkCtrl::Dispatch().Find(id);
    return decl == nullptr ? nullptr : decl->Name;
  } catch (...) {
    return nullptr;
  }
}

size_t vellumark_member_count(void) noexcept {
  try {
    return CVellumarkCtrl::Dispatch().Members().size();
  } catch (...) {
    return 0;
  }
}

vellumark_hresult vellumark_member_at(size_t index, vellumark_member_info* info) noexcept {
  if (info == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    const std::vector<const MemberDecl*> members = CVellumarkCtrl::Dispatch().Members();
    // The index is a position in the member list, from 0 to vellumark_member_count() - 1, not a
    // dispatch id.
    if (index >= members.size()) return DISP_E_BADINDEX;
    DescribeMember(*members[index], *info);
    return S_OK;
  });
}

vellumark_hresult vellumark_member_info_of(vellumark_dispid id, vellumark_member_info* info) noexcept {
  if (info == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    const MemberDecl* decl = CVellumarkCtrl::Dispatch().Find(id);
    if (decl == nullptr) return DISP_E_MEMBERNOTFOUND;
    DescribeMember(*decl, *info);
    return S_OK;
  });
}

vellumark_hresult vellumark_member_param(vellumark_dispid id, size_t index, vellumark_param_info* info) noexcept {
  if (info == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    const MemberDecl* decl = CVellumarkCtrl::Dispatch().Find(id);
    if (decl == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (index >= decl->Params.size()) return DISP_E_BADINDEX;
    const ParamDecl& p = decl->Params[index];
    *info = {p.Name, static_cast<vellumark_vartype>(AutoTypeVarType(p.Type)), p.Doc};
    return S_OK;
  });
}

vellumark_hresult vellumark_invoke(vellumark_control* control, vellumark_dispid id, unsigned flags,
                                   const vellumark_variant* args, size_t argc, vellumark_variant* result,
                                   vellumark_error* error) noexcept {
  // Overwritten without being cleared, and before the arguments are read: a result that still owns
  // a string must be cleared by the caller first, and it must not be one of args.
  if (result != nullptr) *result = vellumark_variant_empty();
  return Guarded(error, [&] { return InvokeMember(control, id, flags, args, argc, result, error); });
}

vellumark_hresult vellumark_invoke_name(vellumark_control* control, const char* name, unsigned flags,
                                        const vellumark_variant* args, size_t argc, vellumark_variant* result,
                                        vellumark_error* error) noexcept {
  if (result != nullptr) *result = vellumark_variant_empty();
  return Guarded(error, [&] {
    if (name == nullptr) return Fail(error, E_POINTER, "Invalid pointer");
    const DISPID id = IdOfName(name);
    if (id == DISPID_UNKNOWN) return Fail(error, DISP_E_UNKNOWNNAME, DescribeHResult(DISP_E_UNKNOWNNAME));
    return InvokeMember(control, id, flags, args, argc, result, error);
  });
}

vellumark_hresult vellumark_call(vellumark_control* control, const char* name, const vellumark_variant* args,
                                 size_t argc, vellumark_variant* result, vellumark_error* error) noexcept {
  // Both flags are given, so one call can run a method or read a property without the caller
  // knowing which the name is.
  return vellumark_invoke_name(control, name, VELLUMARK_INVOKE_METHOD | VELLUMARK_INVOKE_PROPERTYGET, args, argc,
                               result, error);
}

vellumark_hresult vellumark_put(vellumark_control* control, const char* name, const vellumark_variant* value,
                                vellumark_error* error) noexcept {
  if (value == nullptr) return Fail(error, E_POINTER, "Invalid pointer");
  return vellumark_invoke_name(control, name, VELLUMARK_INVOKE_PROPERTYPUT, value, 1, nullptr, error);
}

vellumark_hresult vellumark_set_event_handler(vellumark_control* control, vellumark_event_fn fn, void* user) noexcept {
  if (control == nullptr) return E_POINTER;
  control->EventFn = fn;
  control->EventUser = fn != nullptr ? user : nullptr;
  return S_OK;
}

vellumark_hresult vellumark_set_notify_handler(vellumark_control* control, vellumark_notify_fn fn,
                                               void* user) noexcept {
  MessageWindow* window = WindowOf(control);
  if (window == nullptr) return E_POINTER;
  control->NotifyFn = fn;
  control->NotifyUser = fn != nullptr ? user : nullptr;
  if (fn == nullptr) {
    window->SetNotifyHandler(nullptr);
    return S_OK;
  }
  // Captures the handle rather than fn, so a later change of NotifyFn or NotifyUser is seen by a
  // handler already in place.
  window->SetNotifyHandler([control](const std::string& title, const std::vector<std::string>& texts) {
    if (control->NotifyFn == nullptr) return;
    std::vector<const char*> lines;
    lines.reserve(texts.size() + 1);
    for (const std::string& t : texts) lines.push_back(t.c_str());
    // The list ends in a null that the count leaves out: two texts give three pointers and a count
    // of 2. The pointers are valid only during the callback.
    lines.push_back(nullptr);
    control->NotifyFn(control->NotifyUser, title.c_str(), lines.data(), texts.size());
  });
  return S_OK;
}

vellumark_hresult vellumark_show_property_page(vellumark_control* control) noexcept {
  MessageWindow* window = WindowOf(control);
  if (window == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    ShowPropertyPage(*window);
    return S_OK;
  });
}

vellumark_hresult vellumark_save_properties(vellumark_control* control, vellumark_property** properties,
                                            size_t* count) noexcept {
  // Outputs are reset before the checks so that a failed call leaves nothing that looks like
  // memory to free.
  if (properties != nullptr) *properties = nullptr;
  if (count != nullptr) *count = 0;
  if (control == nullptr || properties == nullptr || count == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    PropertyBag bag;
    control->Control->SaveToBag(bag);
    // One spare element keeps an empty bag from asking for zero bytes, where null need not mean
    // failure. The zeroed memory matters when copying a value throws: cleanup then meets a zeroed
    // variant, not random bytes.
    auto* out = static_cast<vellumark_property*>(std::calloc(bag.size() + 1, sizeof(vellumark_property)));
    if (out == nullptr) return E_OUTOFMEMORY;
    size_t n = 0;
    try {
      for (const auto& [name, value] : bag) {
        out[n].name = static_cast<char*>(std::malloc(name.size() + 1));
        if (out[n].name == nullptr) throw std::bad_alloc();
        std::memcpy(out[n].name, name.c_str(), name.size() + 1);
        ++n;  // counted before the value so a failure frees the name too
        ToC(value, out[n - 1].value);
      }
    } catch (...) {
      // Frees the n entries begun so far, then rethrows so that Guarded picks the error code.
      vellumark_properties_free(out, n);
      throw;
    }
    *properties = out;
    *count = n;
    return S_OK;
  });
}

vellumark_hresult vellumark_load_properties(vellumark_control* control, const vellumark_property* properties,
                                            size_t count) noexcept {
  if (control == nullptr || (properties == nullptr && count != 0)) return E_POINTER;
  return Guarded(nullptr, [&] {
    PropertyBag bag;
    for (size_t i = 0; i < count; ++i) {
      // A null name ends the call before LoadFromBag, so the control is not changed by part of the
      // list.
      if (properties[i].name == nullptr) return E_POINTER;
      Variant v;
      if (FromC(properties[i].value, v)) bag[properties[i].name] = std::move(v);  // others load as defaults
    }
    control->Control->LoadFromBag(bag);
    return S_OK;
  });
}

// Takes the count that vellumark_save_properties returned: a smaller one leaks names and values, a
// larger one reads past the entries.
void vellumark_properties_free(vellumark_property* properties, size_t count) noexcept {
  if (properties == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    std::free(properties[i].name);
    vellumark_variant_clear(&properties[i].value);
  }
  std::free(properties);
}

vellumark_hresult vellumark_save_stream(vellumark_control* control, uint8_t** data, size_t* size) noexcept {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (control == nullptr || data == nullptr || size == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    std::vector<uint8_t> stream;
    control->Control->SaveToStream(stream);
    // The extra byte keeps the request above zero, so null means that memory ran out, even for an
    // empty stream.
    auto* out = static_cast<uint8_t*>(std::malloc(stream.size() + 1));
    if (out == nullptr) return E_OUTOFMEMORY;
    if (!stream.empty()) std::memcpy(out, stream.data(), stream.size());
    *data = out;
    *size = stream.size();
    return S_OK;
  });
}

vellumark_hresult vellumark_load_stream(vellumark_control* control, const uint8_t* data, size_t size) noexcept {
  if (control == nullptr || (data == nullptr && size != 0)) return E_POINTER;
  return Guarded(nullptr, [&] {
    control->Control->LoadFromStream(data == nullptr ? std::vector<uint8_t>()
                                                     : std::vector<uint8_t>(data, data + size));
    return S_OK;
  });
}

// Pairs with the malloc in vellumark_save_stream; null is allowed.
void vellumark_bytes_free(uint8_t* data) noexcept { std::free(data); }

}  // extern "C"
