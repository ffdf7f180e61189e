// The control object: reference counting over one vellumark_control, member
// calls forwarded to vellumark_invoke, events fanned out to advised sinks.
#include "module/control_object.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "module/module_state.h"

namespace vellumark::module {

namespace {

// Wraps one vellumark_control as a reference-counted object with dispatch, window and
// connection-point interfaces. Calls enter through Invoke, which puts the arguments in natural
// order for vellumark_invoke; events leave through OnEvent and Fire, which reverse them again and
// call the advised sinks. The connection point is a member of the control and forwards its
// reference counting to it, so one count governs both. When that count reaches 0, the sinks are
// released and the wrapped control is destroyed.
constexpr int kDefaultWidth = 640, kDefaultHeight = 480;
// GetIDsOfNames and Invoke refuse a call whose interface argument differs from this, and Fire
// passes it to the sinks.
constexpr vellumark_guid kNullIid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

class ControlObject;

// The connection point for _DVellumarkEvents; it lives inside its control
// and counts its references there.
class EventConnectionPoint final : public vellumark_IConnectionPoint {
 public:
  explicit EventConnectionPoint(ControlObject& owner) : owner_(owner) {}
  ~EventConnectionPoint() { UnadviseAll(); }

  vellumark_hresult QueryInterface(const vellumark_guid* iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  vellumark_hresult GetConnectionInterface(vellumark_guid* iid) override {
    if (iid == nullptr) return VELLUMARK_E_POINTER;
    *iid = com::DIID_DVellumarkEvents;
    return VELLUMARK_S_OK;
  }
  vellumark_hresult GetConnectionPointContainer(vellumark_IConnectionPointContainer** container) override;
  vellumark_hresult Advise(vellumark_IUnknown* sink, uint32_t* cookie) override;
  vellumark_hresult Unadvise(uint32_t cookie) override;
  vellumark_hresult EnumConnections(void** enumerator) override {
    if (enumerator != nullptr) *enumerator = nullptr;
    return VELLUMARK_E_NOTIMPL;
  }

  // Calls every sink advised now, in the order they were advised.
  void Fire(vellumark_dispid id, const vellumark_variant* args, size_t argc);
  void UnadviseAll();

 private:
  // Dispatch carries one reference, obtained in Advise and given back by Unadvise or UnadviseAll.
  struct Sink {
    uint32_t Cookie;
    vellumark_IDispatch* Dispatch;
  };
  ControlObject& owner_;
  std::vector<Sink> sinks_;
  // Starts at 1 because Advise writes 0 to the cookie of a failed call.
  uint32_t nextCookie_ = 1;
};

class ControlObject final : public vellumark_IDispatch,
                            public vellumark_IConnectionPointContainer,
                            public vellumark_IWindow {
 public:
  // Takes over control, which the destructor destroys. events_ only stores the reference to the
  // unfinished object, so passing *this here is allowed.
  explicit ControlObject(vellumark_control* control) : control_(control), events_(*this) {
    AddModuleReference();
    vellumark_set_event_handler(control_, &ControlObject::OnEvent, this);
  }
  ~ControlObject() {
    // Detached before anything else: an event arriving during destruction would raise the count
    // from 0 to 1 and back, and delete the object a second time.
    vellumark_set_event_handler(control_, nullptr, nullptr);
    events_.UnadviseAll();
    vellumark_destroy(control_);
    ReleaseModuleReference();
  }
  // A copy would hold the same control_ and destroy it twice.
  ControlObject(const ControlObject&) = delete;
  ControlObject& operator=(const ControlObject&) = delete;

  // IUnknown, shared by every interface of the object.
  vellumark_hresult QueryInterface(const vellumark_guid* iid, void** object) override {
    if (object == nullptr) return VELLUMARK_E_POINTER;
    *object = nullptr;
    // IUnknown is answered with the IDispatch base, so every query for it yields the same pointer,
    // which COM clients compare to tell objects apart. The casts are needed because the bases sit
    // at different addresses and void** keeps no type.
    if (SameGuid(iid, com::IID_IUnknown) || SameGuid(iid, com::IID_IDispatch) || SameGuid(iid, com::DIID_DVellumark))
      *object = static_cast<vellumark_IDispatch*>(this);
    else if (SameGuid(iid, com::IID_IConnectionPointContainer))
      *object = static_cast<vellumark_IConnectionPointContainer*>(this);
    else if (SameGuid(iid, com::IID_IWindow))
      *object = static_cast<vellumark_IWindow*>(this);
    else
      return VELLUMARK_E_NOINTERFACE;
    AddRef();
    return VELLUMARK_S_OK;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    // The count is copied because references_ no longer exists after delete this.
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch
  vellumark_hresult GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return VELLUMARK_E_POINTER;
    *count = 0;
    return VELLUMARK_S_OK;
  }
  vellumark_hresult GetTypeInfo(uint32_t, uint32_t, void** info) override {
    if (info != nullptr) *info = nullptr;
    return VELLUMARK_DISP_E_BADINDEX;
  }
  vellumark_hresult GetIDsOfNames(const vellumark_guid* iid, const char** names, uint32_t count, uint32_t,
                                  vellumark_dispid* ids) override {
    if (!SameGuid(iid, kNullIid)) return VELLUMARK_DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr) return VELLUMARK_E_POINTER;
    if (count == 0) return VELLUMARK_S_OK;
    vellumark_hresult hr = VELLUMARK_S_OK;
    for (uint32_t i = 0; i < count; ++i) {
      // Only the first name can be a member; later ones would name its parameters, which have no
      // identifiers here. Asking for a known member plus one parameter fills in the member's id,
      // sets the second to unknown and returns the unknown-name error.
      ids[i] = i == 0 && names[0] != nullptr ? vellumark_dispid_of(names[0]) : VELLUMARK_DISPID_UNKNOWN;
      if (ids[i] == VELLUMARK_DISPID_UNKNOWN) hr = VELLUMARK_DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  vellumark_hresult Invoke(vellumark_dispid id, const vellumark_guid* iid, uint32_t, uint16_t flags,
                           vellumark_dispparams* params, vellumark_variant* result, vellumark_error* exception,
                           uint32_t* argError) override {
    // Cleared before the checks, so a refused call also leaves an empty result.
    if (result != nullptr) *result = vellumark_variant_empty();
    if (!SameGuid(iid, kNullIid)) return VELLUMARK_DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr || (params->arg_count != 0 && params->args == nullptr) ||
        (params->named_count != 0 && params->named_ids == nullptr))
      return VELLUMARK_E_INVALIDARG;
    if (params->named_count > params->arg_count) return VELLUMARK_DISP_E_BADPARAMCOUNT;
    // The one named argument a call may have is the value of a property write.
    const bool namedValue = params->named_count == 1 && params->named_ids[0] == VELLUMARK_DISPID_PROPERTYPUT &&
                            (flags & VELLUMARK_INVOKE_PROPERTYPUT) != 0;
    // What passes is a call without named arguments, or a property write whose single named
    // argument is the new value.
    if (params->named_count > 1 || (params->named_count == 1 && !namedValue)) return VELLUMARK_DISP_E_NONAMEDARGS;
    const size_t argc = params->arg_count;
    // A copy is reversed because the argument array belongs to the caller.
    std::vector<vellumark_variant> inOrder;
    try {
      inOrder.assign(params->args, params->args + argc);
    } catch (const std::bad_alloc&) {
      return VELLUMARK_E_OUTOFMEMORY;
    }
    std::reverse(inOrder.begin(), inOrder.end());  // automation passes the last argument first
    vellumark_error error = {VELLUMARK_S_OK, -1, {0}};
    const vellumark_hresult hr = vellumark_invoke(control_, id, flags, inOrder.data(), argc, result, &error);
    if (exception != nullptr) *exception = error;
    // Converts the position back to the caller's reversed order: with 3 arguments, index 0 is
    // reported as 2. An index of -1 names no argument and leaves argError untouched.
    if (hr != VELLUMARK_S_OK && argError != nullptr && error.arg_index >= 0 &&
        static_cast<size_t>(error.arg_index) < argc)
      *argError = static_cast<uint32_t>(argc - 1 - static_cast<size_t>(error.arg_index));
    return hr;
  }

  // IConnectionPointContainer
  vellumark_hresult EnumConnectionPoints(void** enumerator) override {
    if (enumerator != nullptr) *enumerator = nullptr;
    return VELLUMARK_E_NOTIMPL;
  }
  vellumark_hresult FindConnectionPoint(const vellumark_guid* iid, vellumark_IConnectionPoint** point) override {
    if (point == nullptr) return VELLUMARK_E_POINTER;
    *point = nullptr;
    if (!SameGuid(iid, com::DIID_DVellumarkEvents)) return VELLUMARK_CONNECT_E_NOCONNECTION;
    // This counts on the control itself, so a client holding only the connection point keeps the
    // whole object alive.
    events_.AddRef();
    *point = &events_;
    return VELLUMARK_S_OK;
  }

  // IWindow
  vellumark_hresult Resize(int width, int height) override { return vellumark_resize(control_, width, height); }
  vellumark_hresult ClientSize(int* width, int* height) override {
    return vellumark_client_size(control_, width, height);
  }
  vellumark_hresult Update() override { return vellumark_update(control_); }
  vellumark_hresult Paint(uint8_t* pixels, int width, int height, int stride) override {
    return vellumark_paint(control_, pixels, width, height, stride);
  }
  vellumark_hresult Mouse(int message, int x, int y, unsigned keys) override {
    // Checked before the cast, so only numbers within the message range become enum values.
    if (message < VELLUMARK_MOUSE_MOVE || message > VELLUMARK_MOUSE_LBUTTON_DBLCLK) return VELLUMARK_E_INVALIDARG;
    return vellumark_mouse(control_, static_cast<vellumark_mouse_message>(message), x, y, keys);
  }
  vellumark_hresult Wheel(int delta, unsigned keys, int x, int y) override {
    return vellumark_wheel(control_, delta, keys, x, y);
  }

 private:
  static void OnEvent(void* user, vellumark_dispid id, const char*, const vellumark_variant* args, size_t argc) {
    auto* self = static_cast<ControlObject*>(user);
    // A sink may release its last reference to the control while it is
    // called: the control stays until the event has reached every sink.
    self->AddRef();
    self->events_.Fire(id, args, argc);
    self->Release();
  }

  // The initial 1 belongs to CreateControlObject, which drops it once the caller has its own.
  std::atomic<uint32_t> references_{1};
  vellumark_control* control_;
  EventConnectionPoint events_;
};

vellumark_hresult EventConnectionPoint::QueryInterface(const vellumark_guid* iid, void** object) {
  return AnswerInterface<vellumark_IConnectionPoint>(this, iid, {com::IID_IConnectionPoint}, object);
}
uint32_t EventConnectionPoint::AddRef() { return static_cast<vellumark_IDispatch&>(owner_).AddRef(); }
uint32_t EventConnectionPoint::Release() { return static_cast<vellumark_IDispatch&>(owner_).Release(); }

vellumark_hresult EventConnectionPoint::GetConnectionPointContainer(vellumark_IConnectionPointContainer** container) {
  if (container == nullptr) return VELLUMARK_E_POINTER;
  // This reference is the caller's to release.
  owner_.AddRef();
  *container = &owner_;
  return VELLUMARK_S_OK;
}

// Sinks may be objects of a C host: their function table has the binary
// form of these interfaces but no C++ type information beside it, which
// UBSan's vptr check would read. Calls on sinks are left out of that check.
#define VELLUMARK_CALLS_SINKS __attribute__((no_sanitize("vptr")))

VELLUMARK_CALLS_SINKS vellumark_hresult EventConnectionPoint::Advise(vellumark_IUnknown* sink, uint32_t* cookie) {
  if (cookie != nullptr) *cookie = 0;
  if (sink == nullptr || cookie == nullptr) return VELLUMARK_E_POINTER;
  void* dispatch = nullptr;
  // The events interface is asked for first and plain IDispatch second. Either way the pointer is
  // used as an IDispatch, and the reference that came with it passes to the list.
  if (sink->QueryInterface(&com::DIID_DVellumarkEvents, &dispatch) != VELLUMARK_S_OK || dispatch == nullptr) {
    dispatch = nullptr;
    if (sink->QueryInterface(&com::IID_IDispatch, &dispatch) != VELLUMARK_S_OK || dispatch == nullptr)
      return VELLUMARK_CONNECT_E_CANNOTCONNECT;
  }
  try {
    sinks_.push_back({nextCookie_, static_cast<vellumark_IDispatch*>(dispatch)});
  } catch (const std::bad_alloc&) {
    // The list did not take the sink, so the reference from QueryInterface is returned here.
    // nextCookie_ is still unused and serves the next call.
    static_cast<vellumark_IDispatch*>(dispatch)->Release();
    return VELLUMARK_E_OUTOFMEMORY;
  }
  *cookie = nextCookie_++;
  return VELLUMARK_S_OK;
}

VELLUMARK_CALLS_SINKS vellumark_hresult EventConnectionPoint::Unadvise(uint32_t cookie) {
  for (auto s = sinks_.begin(); s != sinks_.end(); ++s) {
    if (s->Cookie != cookie) continue;
    vellumark_IDispatch* dispatch = s->Dispatch;
    // Removed before Release, since releasing may run the sink's own code, which can come back to
    // Advise or Unadvise and change the list. The return matters too: s is invalid after the
    // erase.
    sinks_.erase(s);
    dispatch->Release();
    return VELLUMARK_S_OK;
  }
  return VELLUMARK_CONNECT_E_NOCONNECTION;
}

VELLUMARK_CALLS_SINKS void EventConnectionPoint::UnadviseAll() {
  std::vector<Sink> sinks;
  // The list is emptied before the first Release, so a sink calling back finds no entry that is
  // about to be released. A second call, as from the destructor, has nothing left to do.
  sinks.swap(sinks_);
  for (const Sink& s : sinks) s.Dispatch->Release();
}

VELLUMARK_CALLS_SINKS void EventConnectionPoint::Fire(vellumark_dispid id, const vellumark_variant* args, size_t argc) {
  // Sinks may advise or unadvise while they are called: fire to the ones
  // advised now, each held for its call.
  std::vector<Sink> sinks;
  std::vector<vellumark_variant> reversed;
  try {
    sinks = sinks_;
    reversed.assign(args, args + argc);
  } catch (const std::bad_alloc&) {
    // Without memory for the copies the event is dropped before any sink has been called.
    return;
  }
  // Sinks expect the last argument first: (a, b, c) is sent as (c, b, a).
  std::reverse(reversed.begin(), reversed.end());
  // All are held before the first call, so a sink that unadvises another cannot destroy it before
  // its turn. The unadvised one still receives this event.
  for (const Sink& s : sinks) s.Dispatch->AddRef();
  for (const Sink& s : sinks) {
    vellumark_dispparams params = {reversed.data(), nullptr, static_cast<uint32_t>(argc), 0};
    // The returned code is ignored, so a sink that fails does not keep the event from the later
    // ones. They all read the same reversed array.
    s.Dispatch->Invoke(id, &kNullIid, 0, VELLUMARK_INVOKE_METHOD, &params, nullptr, nullptr, nullptr);
  }
  for (const Sink& s : sinks) s.Dispatch->Release();
}

}  // namespace

vellumark_hresult CreateControlObject(const vellumark_guid* iid, void** object) {
  if (object == nullptr) return VELLUMARK_E_POINTER;
  *object = nullptr;
  vellumark_control* control = vellumark_create(kDefaultWidth, kDefaultHeight, VELLUMARK_BACKEND_HEADLESS);
  if (control == nullptr) return VELLUMARK_E_OUTOFMEMORY;
  ControlObject* created = new (std::nothrow) ControlObject(control);
  if (created == nullptr) {
    // No ControlObject exists to own the control yet, so it is destroyed by hand.
    vellumark_destroy(control);
    return VELLUMARK_E_OUTOFMEMORY;
  }
  // On success the count goes from 1 to 2 and back to 1. For an unsupported interface it stays at
  // 1, the Release below deletes the object together with its control, and the caller is left with
  // null.
  const vellumark_hresult hr = created->QueryInterface(iid, object);
  created->Release();  // the caller's reference from QueryInterface is the one left
  return hr;
}

}  // namespace vellumark::module
