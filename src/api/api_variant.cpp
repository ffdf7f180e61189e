// C variants: construction, release and conversion, and their translation
// to and from the variants of the dispatch interface.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/api_support.h"

namespace vellumark::api {

namespace {
// A malloc'ed copy of `size` bytes with a NUL after them (strings), which C
// callers release through vellumark_variant_clear.
void* CopyBytes(const void* data, size_t size) {
  // The extra byte also keeps the request above zero, so an empty string or array still gets a
  // real block. It has to come from malloc because vellumark_variant_clear releases it with free.
  auto* copy = static_cast<char*>(std::malloc(size + 1));
  if (copy == nullptr) throw std::bad_alloc();
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (size != 0) std::memcpy(copy, data, size);
  copy[size] = '\0';
  return copy;
}
}  // namespace

// Copies strings and bytes, so the C caller keeps its own buffers. On false, `out` is left as it
// was.
bool FromC(const vellumark_variant& in, Variant& out) {
  switch (in.type) {
    case VELLUMARK_VT_EMPTY:
      out = Variant();
      return true;
    case VELLUMARK_VT_I2:
      out = Variant::Short(in.value.i2);
      return true;
    case VELLUMARK_VT_I4:
      out = Variant::Long(in.value.i4);
      return true;
    case VELLUMARK_VT_R8:
      out = Variant::Double(in.value.r8);
      return true;
    case VELLUMARK_VT_BOOL:
      out = Variant::Bool(in.value.boolean != 0);
      return true;
    case VELLUMARK_VT_BSTR:
      // A null pointer is accepted with size 0, which gives an empty string, and refused with any
      // other size.
      if (in.value.str.data == nullptr && in.value.str.size != 0) return false;
      // The length comes from size and not from a terminator, so NUL bytes inside the text
      // survive.
      out = Variant::String(in.value.str.size == 0 ? std::string() : std::string(in.value.str.data, in.value.str.size));
      return true;
    case VELLUMARK_VT_BYTES: {
      if (in.value.bytes.data == nullptr && in.value.bytes.size != 0) return false;
      const uint8_t* p = in.value.bytes.data;
      out = Variant::Bytes(p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + in.value.bytes.size));
      return true;
    }
    case VELLUMARK_VT_UNKNOWN: {
      // The one object a C host can pass: a live database field.
      std::shared_ptr<AutomationObject> field = FieldObject(in.value.object);
      if (!field) return false;
      out = Variant::Object(std::move(field));
      return true;
    }
    default:
      return false;
  }
}

// Overwrites `out` without freeing what it held, so the caller clears a filled variant first. A
// type without a case below comes out as the empty variant.
void ToC(const Variant& in, vellumark_variant& out) {
  out = vellumark_variant_empty();
  switch (in.Type()) {
    case VT_I2:
      out = vellumark_variant_short(in.AsShort());
      break;
    case VT_I4:
      out = vellumark_variant_long(in.AsLong());
      break;
    case VT_R8:
      out = vellumark_variant_double(in.AsDouble());
      break;
    case VT_BOOL:
      out = vellumark_variant_bool(in.AsBool());
      break;
    case VT_BSTR: {
      const std::string& s = in.AsString();
      out.value.str.data = static_cast<char*>(CopyBytes(s.data(), s.size()));
      out.value.str.size = s.size();
      // The type is set after the copy: if CopyBytes throws, `out` is still the empty variant and
      // clearing it frees nothing.
      out.type = VELLUMARK_VT_BSTR;
      break;
    }
    case VT_BYTEARRAY: {
      const std::vector<uint8_t>& b = in.AsBytes();
      out.value.bytes.data = static_cast<uint8_t*>(CopyBytes(b.data(), b.size()));
      out.value.bytes.size = b.size();
      out.type = VELLUMARK_VT_BYTES;
      break;
    }
    default:
      break;
  }
}

// Returns `code` unchanged so that a caller can report and return in one statement. A null `error`
// just skips the report.
HRESULT Fail(vellumark_error* error, HRESULT code, const std::string& message, int argIndex) {
  if (error != nullptr) {
    error->code = code;
    error->arg_index = argIndex;
    // One byte is kept for the NUL, so a longer message is cut: an array of 8 would hold 7 bytes
    // of text.
    const size_t n = std::min(message.size(), sizeof error->message - 1);
    std::memcpy(error->message, message.data(), n);
    error->message[n] = '\0';
  }
  return code;
}

void ClearError(vellumark_error* error) {
  if (error == nullptr) return;
  error->code = S_OK;
  // Argument indexes count from 0, so -1 marks that no argument is meant.
  error->arg_index = -1;
  error->message[0] = '\0';
}

}  // namespace vellumark::api

using namespace vellumark;
using namespace vellumark::api;

extern "C" {

vellumark_hresult vellumark_variant_set_string(vellumark_variant* v, const char* text, size_t size) noexcept {
  // A null text passes only with size 0 and then gives an empty string, which is not the same as
  // the empty variant. On E_POINTER *v is untouched; otherwise its old contents are overwritten
  // without being freed.
  if (v == nullptr || (text == nullptr && size != 0)) return E_POINTER;
  *v = vellumark_variant_empty();
  return Guarded(nullptr, [&] {
    // A size of (size_t)-1 asks for the length to be measured up to the NUL.
    if (size == static_cast<size_t>(-1)) size = text == nullptr ? 0 : std::strlen(text);
    ToC(Variant::String(std::string(text == nullptr ? "" : text, size)), *v);
    return S_OK;
  });
}

vellumark_hresult vellumark_variant_set_bytes(vellumark_variant* v, const uint8_t* data, size_t size) noexcept {
  if (v == nullptr || (data == nullptr && size != 0)) return E_POINTER;
  *v = vellumark_variant_empty();
  return Guarded(nullptr, [&] {
    // The bytes are copied twice, into the Variant and then into the malloc'ed block, so `data`
    // need not outlive the call.
    ToC(Variant::Bytes(data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size)), *v);
    return S_OK;
  });
}

void vellumark_variant_clear(vellumark_variant* v) noexcept {
  if (v == nullptr) return;
  // Just these two types own memory. The reset to empty that follows makes a second clear do
  // nothing.
  if (v->type == VELLUMARK_VT_BSTR) std::free(v->value.str.data);
  if (v->type == VELLUMARK_VT_BYTES) std::free(v->value.bytes.data);
  *v = vellumark_variant_empty();
}

vellumark_hresult vellumark_variant_convert(const vellumark_variant* in, vellumark_vartype type,
                                            vellumark_variant* out) noexcept {
  if (in == nullptr || out == nullptr) return E_POINTER;
  return Guarded(nullptr, [&] {
    Variant from, to;
    if (!FromC(*in, from)) {
      *out = vellumark_variant_empty();
      return DISP_E_BADVARTYPE;
    }
    // The cast relies on vellumark_vartype and VarType using the same numbers for the same types.
    const VarType target = static_cast<VarType>(type);
    HRESULT hr = S_OK;
    if (target == VT_EMPTY) {
      // Any input that FromC can read converts to empty, without asking ChangeType.
      to = Variant();
    } else if (target == VT_UNKNOWN) {
      // ToC has no case for objects, so letting this through would return S_OK with an empty
      // result.
      hr = DISP_E_BADVARTYPE;
    } else {
      hr = ChangeType(from, target, to);
    }
    *out = vellumark_variant_empty();
    // On any other code the caller gets the empty variant along with the error.
    if (hr == S_OK) ToC(to, *out);
    return hr;
  });
}

const char* vellumark_hresult_text(vellumark_hresult hr) noexcept {
  // These codes are worded here; the rest take their text from DescribeHResult.
  switch (hr) {
    case S_OK:
      return "Success";
    case E_POINTER:
      return "Invalid pointer";
    case E_OUTOFMEMORY:
      return "Out of memory";
    case E_UNEXPECTED:
      return "Unexpected failure";
    default:
      return DescribeHResult(hr);
  }
}

}  // extern "C"
