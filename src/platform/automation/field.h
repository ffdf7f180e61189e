// Field: the binary field of a database record, as a host passes it to the
// control (an object argument). Reads go forward from the start in chunks;
// appends add to the stored value.
#pragma once

#include <cstdint>

#include "platform/automation/variant.h"

namespace vellumark {

class Field : public AutomationObject {
 public:
  // Number of bytes stored; 0 for a NULL value, -1 when the source cannot
  // tell.
  virtual HRESULT GetActualSize(int64_t& size) = 0;
  // The next `length` bytes as a byte array (VT_ARRAY | VT_UI1); fewer at
  // the end, an empty variant after it.
  virtual HRESULT GetChunk(int32_t length, Variant& chunk) = 0;
  // Appends the bytes of a byte-array variant to the value; anything else
  // is DISP_E_TYPEMISMATCH.
  virtual HRESULT AppendChunk(const Variant& data) = 0;
};

}  // namespace vellumark
