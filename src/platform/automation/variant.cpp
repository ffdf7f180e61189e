// Variant conversions with the rules of automation.
#include "platform/automation/variant.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vellumark {

const char* DescribeHResult(HRESULT hr) {
  switch (hr) {
    case S_OK:
      return "Success";
    case DISP_E_MEMBERNOTFOUND:
      return "Member not found";
    case DISP_E_PARAMNOTFOUND:
      return "Parameter not found";
    case DISP_E_TYPEMISMATCH:
      return "Type mismatch";
    case DISP_E_UNKNOWNNAME:
      return "Unknown name";
    case DISP_E_BADVARTYPE:
      return "Bad variable type";
    case DISP_E_EXCEPTION:
      return "Exception occurred";
    case DISP_E_OVERFLOW:
      return "Out of present range";
    case DISP_E_BADINDEX:
      return "Invalid index";
    case DISP_E_BADPARAMCOUNT:
      return "Invalid number of parameters";
    case DISP_E_PARAMNOTOPTIONAL:
      return "Parameter not optional";
    case E_INVALIDARG:
      return "Invalid argument";
    case E_NOTIMPL:
      return "Not implemented";
    case E_OUTOFMEMORY:
      return "Out of memory";
    default:
      return "Unspecified error";
  }
}

bool ParseDecimalDouble(std::string_view text, double& out) {
  if (text.empty()) return false;
  // Only digits, one sign, a point and an exponent: no hex floats, no
  // "inf" or "nan" spelt out.
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
      return false;
  // from_chars accepts a leading minus but not a plus, so the plus is removed first.
  if (text.front() == '+') text.remove_prefix(1);
  double v;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // The whole text must be consumed: "1.5e" parses as 1.5 with "e" left over and is refused. out
  // is untouched on failure.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision argument to_chars writes the fewest digits that read back exactly, at most
  // 24 characters for a double, so the buffer is ample.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Variant::ToDisplayString() const {
  switch (type_) {
    case VT_EMPTY:
      return "";
    case VT_I2:
      return std::to_string(AsShort());
    case VT_I4:
      return std::to_string(AsLong());
    case VT_R8:
      return FormatDouble(AsDouble());
    case VT_BOOL:
      return AsBool() ? "True" : "False";
    case VT_BSTR:
      return AsString();
    case VT_UNKNOWN:
      return "[object]";
    case VT_BYTEARRAY:
      return "[" + std::to_string(AsBytes().size()) + " bytes]";
    default:
      return "";
  }
}

namespace {

// Parses an automation number: decimal, &H hex, &O octal, optional sign,
// surrounding blanks allowed.
bool ParseNumber(const std::string& s, double& out) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  // A blank string is not a number, so it ends as a type mismatch, whereas a VT_EMPTY value
  // converts to 0.
  if (b == e) return false;
  std::string t = s.substr(b, e - b);
  // At least one digit must follow the prefix. The length, prefix included, helps to choose the
  // width: "&HFFFF" has six characters and gives -1, while "&H0FFFF" has seven and gives 65535.
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    const int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    // Parsing into 64 bits lets a value beyond 32 bits be recognised and refused below instead of
    // being cut short.
    uint64_t v = 0;
    const auto r = std::from_chars(t.data() + 2, t.data() + t.size(), v, base);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    // Hex literals up to 16 bits are signed shorts, up to 32 bits signed longs.
    if (v <= 0xFFFF && t.size() <= 6)
      out = static_cast<int16_t>(v);
    else if (v <= 0xFFFFFFFFull)
      out = static_cast<int32_t>(static_cast<uint32_t>(v));
    else
      return false;
    return true;
  }
  double v;
  if (!ParseDecimalDouble(t, v)) return false;
  out = v;
  return true;
}

// A double as automation writes it into a string: 15 significant digits,
// an exponent of at least two digits past 1E+15 and below 1E-04.
std::string DoubleToAutomationString(double v) {
  if (!std::isfinite(v)) return FormatDouble(v);
  // Also catches negative zero, which would otherwise come out as "-0".
  if (v == 0) return "0";
  char buf[64];
  // General format drops trailing zeros and picks the notation by size: 0.00001 becomes 1e-05 and
  // 1000000000000000 becomes 1e+15, before the exponent letter is raised.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);  // %.15g, any locale
  std::string s(buf, r.ptr);
  // Infinity and NaN have already returned, so the only letter that can occur is the exponent
  // mark.
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

HRESULT ToDouble(const Variant& in, double& out) {
  switch (in.Type()) {
    case VT_EMPTY:
      out = 0;
      return S_OK;
    case VT_I2:
      out = in.AsShort();
      return S_OK;
    case VT_I4:
      out = in.AsLong();
      return S_OK;
    case VT_R8:
      out = in.AsDouble();
      return S_OK;
    case VT_BOOL:
      // True is -1 in automation, so it also becomes -1 when converted to an integer type through
      // ToInteger.
      out = in.AsBool() ? -1 : 0;
      return S_OK;
    case VT_BSTR:
      return ParseNumber(in.AsString(), out) ? S_OK : DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Rounds half to even, as automation converts doubles to integers.
HRESULT ToInteger(const Variant& in, int64_t lo, int64_t hi, int64_t& out) {
  // Integers skip the detour through double and meet only the range test at the end. That path
  // sets out even when it reports overflow, so callers must check the result before using it.
  if (in.Type() == VT_I2)
    out = in.AsShort();
  else if (in.Type() == VT_I4)
    out = in.AsLong();
  else {
    double d;
    const HRESULT hr = ToDouble(in, d);
    if (hr != S_OK) return hr;
    // Rounding precedes the range test: 2.5 gives 2 and 3.5 gives 4, while for a Short -32768.5
    // rounds to -32768 and fits, but 32767.5 rounds to 32768 and overflows.
    const double r = std::nearbyint(d);  // default rounding mode: half to even
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // too. The cast below would be undefined for a value outside the range of int64_t.
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi))) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(r);
    return S_OK;
  }
  return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
}

}  // namespace

HRESULT ChangeType(const Variant& in, VarType to, Variant& out) {
  // Handles objects and byte arrays as well, which is why their cases below can refuse outright.
  // In the other branches the result is complete before out is assigned, so in and out may be the
  // same variant.
  if (in.Type() == to) {
    out = in;
    return S_OK;
  }
  switch (to) {
    case VT_I2: {
      int64_t v;
      const HRESULT hr = ToInteger(in, INT16_MIN, INT16_MAX, v);
      if (hr == S_OK) out = Variant::Short(static_cast<int16_t>(v));
      return hr;
    }
    case VT_I4: {
      int64_t v;
      const HRESULT hr = ToInteger(in, INT32_MIN, INT32_MAX, v);
      if (hr == S_OK) out = Variant::Long(static_cast<int32_t>(v));
      return hr;
    }
    case VT_R8: {
      double v;
      const HRESULT hr = ToDouble(in, v);
      if (hr == S_OK) out = Variant::Double(v);
      return hr;
    }
    case VT_BOOL: {
      if (in.Type() == VT_BSTR) {
        const std::string& s = in.AsString();
        if (strcasecmp(s.c_str(), "true") == 0 || strcasecmp(s.c_str(), "#true#") == 0) {
          out = Variant::Bool(true);
          return S_OK;
        }
        if (strcasecmp(s.c_str(), "false") == 0 || strcasecmp(s.c_str(), "#false#") == 0) {
          out = Variant::Bool(false);
          return S_OK;
        }
      }
      double v;
      const HRESULT hr = ToDouble(in, v);
      // The double is compared without rounding, so 0.4 is true although it would convert to the
      // integer 0.
      if (hr == S_OK) out = Variant::Bool(v != 0);
      return hr;
    }
    case VT_BSTR:
      switch (in.Type()) {
        case VT_EMPTY:
          out = Variant::String("");
          return S_OK;
        case VT_I2:
        case VT_I4:
          // For integers the display form and the automation form are the same, so the text is
          // shared.
          out = Variant::String(in.ToDisplayString());
          return S_OK;
        case VT_R8:
          out = Variant::String(DoubleToAutomationString(in.AsDouble()));
          return S_OK;
        // Without an alphabetic-boolean request automation writes a
        // boolean as the number it stands for.
        case VT_BOOL:
          out = Variant::String(in.AsBool() ? "-1" : "0");
          return S_OK;
        default:
          return DISP_E_TYPEMISMATCH;
      }
    case VT_UNKNOWN:
      return DISP_E_TYPEMISMATCH;  // only an object is an object
    case VT_BYTEARRAY:
      return DISP_E_TYPEMISMATCH;
    default:
      // Reached by targets with no conversion here, including VT_EMPTY when the source is not
      // itself empty.
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace vellumark
