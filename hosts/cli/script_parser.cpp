// Statement and literal parsing for control scripts.
#include "script_parser.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace vellumark::cli {

namespace {

// Turns one script line into a Statement without touching any control. ParseLine decides between
// blank, directive, assignment and call by the first characters, then passes values to
// ParseLiteral, which tries a string, a boolean, an integer and a decimal number in that order.
// Call arguments are first cut at commas with their quotes kept, so the literal parser still sees
// whole strings. Object references become empty placeholders for the runner to fill. Errors come
// back as text in ParseResult.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The cast matters because isalnum is undefined for negative char values, which UTF-8 bytes can
// be.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits an argument list at commas outside string literals.
bool SplitArguments(const std::string& text, std::vector<std::string>& out) {
  std::string current;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A doubled quote inside a string is copied whole and skipped, so it does not end the
      // string: `"a"",b"` remains one argument.
      if (inString && i + 1 < text.size() && text[i + 1] == '"') {
        current += "\"\"";
        ++i;
        continue;
      }
      inString = !inString;
    }
    if (c == ',' && !inString) {
      out.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (inString) return false;
  const std::string last = Trim(current);
  // Empty text gives no arguments, but `1,` gives `1` and an empty part, which ParseLiteral later
  // refuses.
  if (!last.empty() || !out.empty()) out.push_back(last);
  return true;
}

// Needs non-empty text, which ParseLiteral ensures. On failure out is left alone, so the caller
// can try a decimal number next.
bool ParseInteger(const std::string& t, Variant& out) {
  bool negative = false;
  size_t i = 0;
  if (t[i] == '-' || t[i] == '+') negative = t[i++] == '-';
  int base = 10;
  if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0 || t.compare(i, 2, "&H") == 0 ||
      t.compare(i, 2, "&h") == 0) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  uint64_t v = 0;
  const auto r = std::from_chars(t.data() + i, t.data() + t.size(), v, base);
  // The whole text must be used: `1.5` stops at the point and is refused here.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  int64_t value;
  if (base == 16) {
    // Hexadecimal literals name 32-bit patterns (0x80000005 is a system colour).
    if (v > 0xFFFFFFFFull) return false;
    // The pattern is read as signed, so 0xFFFFFFFF gives -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
  } else {
    // Larger decimals do not fit int64_t and are left to the decimal parser.
    if (v > 0x7FFFFFFFFFFFFFFFull) return false;
    value = static_cast<int64_t>(v);
  }
  // The sign applies after the hexadecimal conversion, so -0x10 gives -16.
  if (negative) value = -value;
  // The range is tested with the sign applied: -2147483648 stays a Long, while 2147483648 becomes
  // a Double.
  if (value >= INT32_MIN && value <= INT32_MAX)
    out = Variant::Long(static_cast<int32_t>(value));
  else
    out = Variant::Double(static_cast<double>(value));
  return true;
}

}  // namespace

bool ParseLiteral(const std::string& raw, Variant& out) {
  const std::string t = Trim(raw);
  if (t.empty()) return false;
  if (t.front() == '"') {
    // A lone quote is both first and last character, hence the length test.
    if (t.size() < 2 || t.back() != '"') return false;
    std::string s;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      if (t[i] == '"') {
        // The bound keeps the closing quote from serving as half of a pair, so `"""` is refused.
        if (i + 2 < t.size() && t[i + 1] == '"') {
          s += '"';
          ++i;
        } else {
          return false;
        }
      } else {
        s += t[i];
      }
    }
    out = Variant::String(std::move(s));
    return true;
  }
  if (strcasecmp(t.c_str(), "true") == 0) {
    out = Variant::Bool(true);
    return true;
  }
  if (strcasecmp(t.c_str(), "false") == 0) {
    out = Variant::Bool(false);
    return true;
  }
  // Tried before the decimal form, so `5` is a Long and `5.0` a Double.
  if (ParseInteger(t, out)) return true;
  double d;
  if (!ParseDecimalDouble(t, d)) return false;
  out = Variant::Double(d);
  return true;
}

namespace {
// "@NAME": an object the script made with a directive.
bool IsObjectReference(const std::string& raw) {
  // A bare `@` is no reference and then fails as a literal.
  const std::string t = Trim(raw);
  return t.size() >= 2 && t[0] == '@' && std::all_of(t.begin() + 1, t.end(), [](char c) { return IsNameChar(c); });
}
}  // namespace

ParseResult ParseLine(const std::string& line) {
  ParseResult r;
  const std::string t = Trim(line);
  if (t.empty() || t[0] == '\'' || t[0] == '#') return r;

  Statement& s = r.statement;
  if (t[0] == '.') {
    s.kind = Statement::Kind::Directive;
    size_t i = 1;
    while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    s.name = t.substr(1, i - 1);
    // The inner spacing is kept for .expect, whereas words are cut at whitespace with no regard to
    // quotes.
    s.rest = Trim(t.substr(i));
    size_t p = 0;
    while (p < s.rest.size()) {
      while (p < s.rest.size() && std::isspace(static_cast<unsigned char>(s.rest[p]))) ++p;
      size_t q = p;
      while (q < s.rest.size() && !std::isspace(static_cast<unsigned char>(s.rest[q]))) ++q;
      if (q > p) s.words.push_back(s.rest.substr(p, q - p));
      p = q;
    }
    return r;
  }

  size_t i = 0;
  while (i < t.size() && IsNameChar(t[i])) ++i;
  s.name = t.substr(0, i);
  if (s.name.empty()) {
    r.ok = false;
    r.error = "Expected a member name";
    return r;
  }
  std::string rest = Trim(t.substr(i));
  // An assignment takes exactly one literal; an @NAME value is refused as invalid.
  if (!rest.empty() && rest[0] == '=') {
    s.kind = Statement::Kind::Assign;
    Variant v;
    if (!ParseLiteral(rest.substr(1), v)) {
      r.ok = false;
      r.error = "Invalid value";
      return r;
    }
    s.args.push_back(std::move(v));
    return r;
  }
  s.kind = Statement::Kind::Call;
  // Arguments may be written bare or in one pair of parentheses.
  if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') rest = Trim(rest.substr(1, rest.size() - 2));
  std::vector<std::string> parts;
  if (!SplitArguments(rest, parts)) {
    r.ok = false;
    r.error = "Unterminated string";
    return r;
  }
  for (const std::string& p : parts) {
    Variant v;
    if (IsObjectReference(p)) {
      // The index is read before the placeholder is added, so both agree: in `1, @F` the name F is
      // paired with index 1.
      s.objectArgs.emplace_back(s.args.size(), Trim(p).substr(1));
      s.args.emplace_back();
      continue;
    }
    if (!ParseLiteral(p, v)) {
      r.ok = false;
      r.error = "Invalid argument '" + p + "'";
      return r;
    }
    s.args.push_back(std::move(v));
  }
  return r;
}

bool ParseIntWord(const std::string& word, int& out) {
  Variant v;
  // The type test refuses 1.5, True and integers beyond 32 bits; out then keeps its value.
  if (!ParseLiteral(word, v) || v.Type() != VT_I4) return false;
  out = v.AsLong();
  return true;
}

std::string ExpectedText(const Statement& expect) {
  Variant quoted;
  // Quotes let a script expect leading or trailing spaces, which trimming would remove. Text such
  // as `"a" b` is not one literal and is compared as written.
  if (expect.rest.size() >= 2 && expect.rest.front() == '"' && ParseLiteral(expect.rest, quoted))
    return quoted.AsString();
  return expect.rest;
}

}  // namespace vellumark::cli
