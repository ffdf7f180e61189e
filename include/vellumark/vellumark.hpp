// vellumark.hpp: a small C++20 wrapper over the C interface of vellumark.h.
//
//   vellumark::Control control(640, 480);
//   if (!control.call("LoadImage", "photo.jpg").to_bool()) ...  // members answer False on failure
//   control.call("BlurGauss", 5, 5);
//   control.set("Align", 7);
//   int width = control.get("Width").to_long();
//
// The contract of vellumark.h holds (ownership, threading, units, limits).
// Here, in addition: a refused call throws vellumark::Error with its
// HRESULT; a Control owns its handle (move-only) and a Value its contents
// (copyable); an event handler that throws has its exception rethrown from
// the call that fired the event, once that call has returned.
#ifndef VELLUMARK_VELLUMARK_HPP
#define VELLUMARK_VELLUMARK_HPP

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "vellumark.hpp needs C++20 (-std=c++20; the CMake target Vellumark::vellumark asks for it)"
#endif

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vellumark/vellumark.h"

namespace vellumark {
inline namespace api {

// A refused call: the HRESULT, the offending argument (-1 when none) and the
// library's message.
class Error : public std::runtime_error {
 public:
  Error(vellumark_hresult code, int argument, const std::string& message)
      : std::runtime_error(message), code_(code), argument_(argument) {}
  vellumark_hresult code() const noexcept { return code_; }
  int argument() const noexcept { return argument_; }

 private:
  vellumark_hresult code_;
  int argument_;
};

namespace detail {
inline void check(vellumark_hresult hr) {
  if (hr != VELLUMARK_S_OK) throw Error(hr, -1, vellumark_hresult_text(hr));
}
inline void check(vellumark_hresult hr, const vellumark_error& e) {
  if (hr != VELLUMARK_S_OK) throw Error(hr, e.arg_index, e.message[0] != '\0' ? e.message : vellumark_hresult_text(hr));
}
}  // namespace detail

// An automation value: empty, short, long, double, bool, string or bytes.
class Value {
 public:
  Value() noexcept : v_(vellumark_variant_empty()) {}
  Value(int16_t x) noexcept : v_(vellumark_variant_short(x)) {}
  Value(int32_t x) noexcept : v_(vellumark_variant_long(x)) {}
  // Unsigned values (OLE colours 0x00BBGGRR) travel as longs, bit for bit.
  Value(uint32_t x) noexcept : v_(vellumark_variant_long(static_cast<int32_t>(x))) {}
  Value(double x) noexcept : v_(vellumark_variant_double(x)) {}
  Value(bool x) noexcept : v_(vellumark_variant_bool(x)) {}
  Value(std::string_view s) : Value() { detail::check(vellumark_variant_set_string(&v_, s.data(), s.size())); }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}
  static Value bytes(std::span<const uint8_t> data) {
    Value v;
    detail::check(vellumark_variant_set_bytes(&v.v_, data.data(), data.size()));
    return v;
  }
  // Takes over a variant the library filled.
  static Value adopt(vellumark_variant& v) noexcept {
    Value out;
    out.v_ = v;
    v = vellumark_variant_empty();
    return out;
  }

  Value(const Value& other) : Value() { *this = other; }
  Value(Value&& other) noexcept : v_(other.v_) { other.v_ = vellumark_variant_empty(); }
  Value& operator=(const Value& other) {
    if (this == &other) return *this;
    Value copy;
    if (other.v_.type == VELLUMARK_VT_BSTR)
      detail::check(vellumark_variant_set_string(&copy.v_, other.v_.value.str.data, other.v_.value.str.size));
    else if (other.v_.type == VELLUMARK_VT_BYTES)
      detail::check(vellumark_variant_set_bytes(&copy.v_, other.v_.value.bytes.data, other.v_.value.bytes.size));
    else
      copy.v_ = other.v_;
    return *this = std::move(copy);
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      vellumark_variant_clear(&v_);
      v_ = other.v_;
      other.v_ = vellumark_variant_empty();
    }
    return *this;
  }
  ~Value() { vellumark_variant_clear(&v_); }

  vellumark_vartype type() const noexcept { return static_cast<vellumark_vartype>(v_.type); }
  bool empty() const noexcept { return v_.type == VELLUMARK_VT_EMPTY; }
  const vellumark_variant& c_variant() const noexcept { return v_; }

  // The value converted with the automation rules; Error when it does not
  // convert (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW).
  int16_t to_short() const { return converted(VELLUMARK_VT_I2).v_.value.i2; }
  int32_t to_long() const { return converted(VELLUMARK_VT_I4).v_.value.i4; }
  double to_double() const { return converted(VELLUMARK_VT_R8).v_.value.r8; }
  bool to_bool() const { return converted(VELLUMARK_VT_BOOL).v_.value.boolean != 0; }
  std::string to_string() const {
    const Value s = converted(VELLUMARK_VT_BSTR);
    return std::string(s.v_.value.str.data, s.v_.value.str.size);
  }
  std::vector<uint8_t> to_bytes() const {
    if (v_.type != VELLUMARK_VT_BYTES) throw Error(VELLUMARK_DISP_E_TYPEMISMATCH, -1, "Type mismatch");
    const uint8_t* p = v_.value.bytes.data;
    return std::vector<uint8_t>(p, p + v_.value.bytes.size);
  }

 private:
  Value converted(vellumark_vartype type) const {
    Value out;
    detail::check(vellumark_variant_convert(&v_, type, &out.v_));
    return out;
  }
  vellumark_variant v_;
};

// One event of the control: its DISPID, its name ("MouseDown") and its
// arguments (Button, Shift, X, Y for the mouse events).
struct Event {
  vellumark_dispid id;
  std::string_view name;
  std::span<const Value> args;
};
using EventHandler = std::function<void(const Event&)>;
// What a dialog of a headless control shows: its title, lines and buttons.
using NotifyHandler = std::function<void(const std::string& title, const std::vector<std::string>& texts)>;

// A copy of the painted client area: `height` rows of `stride` bytes.
struct Frame {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
};

using Properties = std::vector<std::pair<std::string, Value>>;

class Control {
 public:
  // A control with a window of `width` x `height` pixels; Error
  // (E_INVALIDARG) when it cannot be made.
  explicit Control(int width, int height, vellumark_backend backend = VELLUMARK_BACKEND_HEADLESS)
      : state_(std::make_unique<State>()) {
    state_->handle = vellumark_create(width, height, backend);
    if (state_->handle == nullptr) throw Error(VELLUMARK_E_INVALIDARG, -1, "Cannot create the control");
  }
  // A moved-from Control may only be assigned to or destroyed.
  Control(Control&&) noexcept = default;
  Control& operator=(Control&&) noexcept = default;

  vellumark_control* handle() const noexcept { return state_->handle; }

  // Member DISPID, VELLUMARK_DISPID_UNKNOWN when there is none.
  static vellumark_dispid dispid_of(const std::string& name) noexcept { return vellumark_dispid_of(name.c_str()); }

  // Every member, in the order of `vellumark members`.
  static std::vector<vellumark_member_info> members() {
    std::vector<vellumark_member_info> out(vellumark_member_count());
    for (size_t i = 0; i < out.size(); ++i) detail::check(vellumark_member_at(i, &out[i]));
    return out;
  }

  // Calls a method or reads a property: control.call("BlurGauss", 5, 5).
  template <class... Args>
  Value call(const std::string& name, Args&&... args) {
    const Value values[] = {Value(std::forward<Args>(args))..., Value()};
    return invoke_name(name, VELLUMARK_INVOKE_METHOD | VELLUMARK_INVOKE_PROPERTYGET,
                       std::span<const Value>(values, sizeof...(Args)));
  }
  Value call(const std::string& name, std::span<const Value> args) {
    return invoke_name(name, VELLUMARK_INVOKE_METHOD | VELLUMARK_INVOKE_PROPERTYGET, args);
  }
  Value get(const std::string& name) { return invoke_name(name, VELLUMARK_INVOKE_PROPERTYGET, {}); }
  void set(const std::string& name, const Value& value) {
    invoke_name(name, VELLUMARK_INVOKE_PROPERTYPUT, std::span<const Value>(&value, 1));
  }
  Value invoke(vellumark_dispid id, unsigned flags, std::span<const Value> args) {
    return run([&](vellumark_variant* result, vellumark_error* error, const vellumark_variant* a,
                   size_t n) { return vellumark_invoke(handle(), id, flags, a, n, result, error); },
               args);
  }

  // Host side: size, painting and input.
  void resize(int width, int height) { checked(vellumark_resize(handle(), width, height)); }
  std::pair<int, int> client_size() const {
    int w = 0, h = 0;
    detail::check(vellumark_client_size(handle(), &w, &h));
    return {w, h};
  }
  void update() { checked(vellumark_update(handle())); }
  void paint(std::span<uint8_t> pixels, int width, int height, int stride) {
    if (pixels.size() < static_cast<size_t>(height) * static_cast<size_t>(stride))
      throw Error(VELLUMARK_E_INVALIDARG, -1, "Buffer smaller than height x stride");
    checked(vellumark_paint(handle(), pixels.data(), width, height, stride));
  }
  Frame paint() {
    update();
    Frame f;
    std::tie(f.width, f.height) = client_size();
    f.stride = f.width * 4;
    f.pixels.resize(static_cast<size_t>(f.stride) * f.height);
    paint(f.pixels, f.width, f.height, f.stride);
    return f;
  }
  void mouse(vellumark_mouse_message message, int x, int y, unsigned keys = 0) {
    checked(vellumark_mouse(handle(), message, x, y, keys));
  }
  void wheel(int delta, int x, int y, unsigned keys = 0) { checked(vellumark_wheel(handle(), delta, keys, x, y)); }
  void scroll(vellumark_scroll_bar_id bar, vellumark_scroll_code code, int pos = 0) {
    checked(vellumark_scroll(handle(), bar, code, pos));
  }
  vellumark_scroll_info scroll_bar(vellumark_scroll_bar_id bar) const {
    vellumark_scroll_info info{};
    detail::check(vellumark_scroll_bar(handle(), bar, &info));
    return info;
  }
  vellumark_cursor cursor() const noexcept { return vellumark_get_cursor(handle()); }
  // The GtkWidget* of the GTK backend's top-level window, or null.
  void* gtk_window() const noexcept { return vellumark_gtk_window(handle()); }
  void* gtk_box() const noexcept { return vellumark_gtk_box(handle()); }
  // Moves the control's widgets into a GtkContainer* of the host's window.
  void gtk_place_in(void* gtk_container) { checked(vellumark_gtk_place_in(handle(), gtk_container)); }

  // Events: one handler (an empty one removes it).
  void on_event(EventHandler handler) {
    state_->handler = std::move(handler);
    detail::check(
        vellumark_set_event_handler(handle(), state_->handler ? &Control::trampoline : nullptr, state_.get()));
  }

  // Notices of the dialogs a headless control cannot show (the About box,
  // the property page): one handler (an empty one removes it). A handler
  // that throws has its exception rethrown once the call has returned.
  void on_notify(NotifyHandler handler) {
    state_->notify = std::move(handler);
    detail::check(
        vellumark_set_notify_handler(handle(), state_->notify ? &Control::notify_trampoline : nullptr, state_.get()));
  }
  void show_property_page() { checked(vellumark_show_property_page(handle())); }

  // Persistence.
  Properties save_properties() {
    vellumark_property* props = nullptr;
    size_t count = 0;
    detail::check(vellumark_save_properties(handle(), &props, &count));
    std::unique_ptr<vellumark_property, Freer> owner(props, Freer{count});
    Properties out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.emplace_back(props[i].name, Value::adopt(props[i].value));
    return out;
  }
  void load_properties(const Properties& properties) {
    std::vector<vellumark_property> c;
    c.reserve(properties.size());
    for (const auto& [name, value] : properties) c.push_back({const_cast<char*>(name.c_str()), value.c_variant()});
    checked(vellumark_load_properties(handle(), c.data(), c.size()));
  }
  std::vector<uint8_t> save_stream() {
    uint8_t* data = nullptr;
    size_t size = 0;
    detail::check(vellumark_save_stream(handle(), &data, &size));
    std::vector<uint8_t> out(data, data + size);
    vellumark_bytes_free(data);
    return out;
  }
  void load_stream(std::span<const uint8_t> data) {
    checked(vellumark_load_stream(handle(), data.data(), data.size()));
  }

 private:
  struct State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { vellumark_destroy(handle); }
    vellumark_control* handle = nullptr;
    EventHandler handler;
    NotifyHandler notify;
    std::exception_ptr pending;  // thrown by the handler, rethrown after the call
  };
  struct Freer {
    size_t count;
    void operator()(vellumark_property* p) const noexcept { vellumark_properties_free(p, count); }
  };

  static void trampoline(void* user, vellumark_dispid id, const char* name, const vellumark_variant* args,
                         size_t argc) noexcept {
    auto* state = static_cast<State*>(user);
    if (state->pending) return;
    try {
      std::vector<Value> values;
      values.reserve(argc);
      for (size_t i = 0; i < argc; ++i) {
        vellumark_variant copy = args[i];
        if (copy.type == VELLUMARK_VT_BSTR || copy.type == VELLUMARK_VT_BYTES) {
          // Lent: copy the contents.
          values.push_back(copy.type == VELLUMARK_VT_BSTR
                               ? Value(std::string_view(copy.value.str.data, copy.value.str.size))
                               : Value::bytes({copy.value.bytes.data, copy.value.bytes.size}));
        } else {
          values.push_back(Value::adopt(copy));
        }
      }
      state->handler(Event{id, name, values});
    } catch (...) {
      state->pending = std::current_exception();
    }
  }

  static void notify_trampoline(void* user, const char* title, const char* const* texts, size_t count) noexcept {
    auto* state = static_cast<State*>(user);
    if (state->pending) return;
    try {
      state->notify(title, std::vector<std::string>(texts, texts + count));
    } catch (...) {
      state->pending = std::current_exception();
    }
  }

  // Rethrows what an event handler threw during the last call, then checks `hr`.
  void checked(vellumark_hresult hr) {
    rethrow_pending();
    detail::check(hr);
  }
  void rethrow_pending() {
    if (std::exception_ptr e = std::exchange(state_->pending, nullptr)) std::rethrow_exception(e);
  }

  template <class Invoke>
  Value run(Invoke&& invokeFn, std::span<const Value> args) {
    std::vector<vellumark_variant> c;
    c.reserve(args.size());
    for (const Value& v : args) c.push_back(v.c_variant());  // lent, not copied
    vellumark_variant result = vellumark_variant_empty();
    vellumark_error error{};
    const vellumark_hresult hr = invokeFn(&result, &error, c.data(), c.size());
    Value out = Value::adopt(result);
    rethrow_pending();
    detail::check(hr, error);
    return out;
  }
  Value invoke_name(const std::string& name, unsigned flags, std::span<const Value> args) {
    return run([&](vellumark_variant* result, vellumark_error* error, const vellumark_variant* a,
                   size_t n) { return vellumark_invoke_name(handle(), name.c_str(), flags, a, n, result, error); },
               args);
  }

  std::unique_ptr<State> state_;
};

// The library's version ("1.0.0").
inline std::string version() { return vellumark_version(nullptr, nullptr, nullptr); }

}  // namespace api
}  // namespace vellumark

#endif  // VELLUMARK_VELLUMARK_HPP
