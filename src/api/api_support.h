// Shared pieces of the C interface: the control handle, variant conversion
// between the C form and ours, error reporting, and the guard that keeps
// every C++ exception inside the library.
#pragma once

#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "control/vellumark_ctrl.h"
#include "platform/automation/variant.h"
#include "vellumark/vellumark.h"

// The object behind a vellumark_control*: the control and the host's event
// and notice callbacks.
struct vellumark_control final : vellumark::EventSink {
  std::unique_ptr<vellumark::CVellumarkCtrl> Control;
  vellumark_event_fn EventFn = nullptr;
  void* EventUser = nullptr;
  vellumark_notify_fn NotifyFn = nullptr;
  void* NotifyUser = nullptr;

  void OnEvent(vellumark::DISPID id, const char* name, std::span<const vellumark::Variant> args) override;
};

namespace vellumark::api {

constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);

// Fills `error` (when given) and answers `code`.
HRESULT Fail(vellumark_error* error, HRESULT code, const std::string& message, int argIndex = -1);
// Fills `error` with "no error" (when given).
void ClearError(vellumark_error* error);

// Our variant from the C form; false (and `out` untouched) for a type that
// has no C form or is unknown.
bool FromC(const vellumark_variant& in, Variant& out);
// The C form of ours, with copies the caller owns. Objects have no C form
// and become empty. May throw std::bad_alloc.
void ToC(const Variant& in, vellumark_variant& out);

// The field behind a vellumark_field handle that is open now, else null
// (a pointer that is no open field is never read).
std::shared_ptr<AutomationObject> FieldObject(const void* handle);

// The window of a control handle, or null.
MessageWindow* WindowOf(vellumark_control* control);

// Runs `body` (answering an HRESULT) and turns any exception it lets out
// into an HRESULT with its message.
template <class Body>
HRESULT Guarded(vellumark_error* error, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(error, E_OUTOFMEMORY, "Out of memory");
  } catch (const std::exception& e) {
    return Fail(error, DISP_E_EXCEPTION, e.what());
  } catch (...) {
    return Fail(error, E_UNEXPECTED, "Unexpected failure");
  }
}

}  // namespace vellumark::api
