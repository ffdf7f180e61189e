"""Control scripts as `vellumark run` reads them: one statement a line,
`Name arg1, arg2` calls a member, `Name = value` writes a property, ' or #
starts a comment, `.directive words` drives the host. Literals: integers
(-12, 0x1F, &H1F), doubles (1.5, -2e3), strings in double quotes with ""
for a quote, True, False."""
import re

from . import _native, typeinfo
from .errors import VellumarkError

SYNTAX_ERROR = -0x7FF5FC16  # 0x800A03EA, as the CLI reports it
_NAME = re.compile(r"[A-Za-z0-9_]+")
_DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


class ScriptSyntaxError(ValueError):
    pass


def parse_literal(text, substitutions=None):
    """A literal's value; `substitutions` maps texts to replace inside
    string literals ({"{out}": "/tmp/out/a"})."""
    t = text.strip()
    if not t:
        raise ScriptSyntaxError("empty literal")
    if t[0] == '"':
        if len(t) < 2 or t[-1] != '"' or re.search(r'(?<!")"(?!")', t[1:-1].replace('""', "")):
            raise ScriptSyntaxError("bad string literal")
        s = t[1:-1].replace('""', '"')
        for key, value in (substitutions or {}).items():
            s = s.replace(key, value)
        return s
    if t.lower() in ("true", "false"):
        return t.lower() == "true"
    m = re.fullmatch(r"([+-]?)(0[xX]|&[hH])([0-9A-Fa-f]+)", t)
    if m:
        v = int(m.group(3), 16)
        if v > 0xFFFFFFFF:
            raise ScriptSyntaxError("hexadecimal literal beyond 32 bits")
        v = v - (1 << 32) if v >= 1 << 31 else v  # a 32-bit pattern (0x80000005 is a system colour)
        return -v if m.group(1) == "-" else v
    if re.fullmatch(r"[+-]?\d+", t):
        v = int(t)
        return v if -2**31 <= v < 2**31 else float(v)
    if _DECIMAL.match(t):
        return float(t)
    raise ScriptSyntaxError("bad literal")


def _split_arguments(text):
    parts, current, in_string, i = [], "", False, 0
    while i < len(text):
        c = text[i]
        if c == '"':
            if in_string and text[i + 1:i + 2] == '"':
                current += '""'
                i += 2
                continue
            in_string = not in_string
        if c == "," and not in_string:
            parts.append(current.strip())
            current = ""
        else:
            current += c
        i += 1
    if in_string:
        raise ScriptSyntaxError("Unterminated string")
    if current.strip() or parts:
        parts.append(current.strip())
    return parts


def parse_line(line, substitutions=None):
    """(kind, name, values) with kind None (blank), "call", "assign" or
    "directive" (values: the words after the name)."""
    t = line.strip()
    if not t or t[0] in "'#":
        return None, "", []
    if t[0] == ".":
        words = t[1:].split()
        return "directive", words[0] if words else "", words[1:]
    m = _NAME.match(t)
    if not m:
        raise ScriptSyntaxError("Expected a member name")
    name, rest = m.group(0), t[m.end():].strip()
    if rest.startswith("="):
        try:
            return "assign", name, [parse_literal(rest[1:], substitutions)]
        except ScriptSyntaxError:
            raise ScriptSyntaxError("Invalid value") from None
    if len(rest) >= 2 and rest[0] == "(" and rest[-1] == ")":
        rest = rest[1:-1].strip()
    values = []
    for p in _split_arguments(rest):
        try:
            values.append(parse_literal(p, substitutions))
        except ScriptSyntaxError:
            raise ScriptSyntaxError("Invalid argument '%s'" % p) from None
    return "call", name, values


class ScriptRun:
    """Runs script lines against one control; `output` collects printed
    results, `errors` the CLI's "error: LINE: NAME: MESSAGE (0x...)" lines."""

    def __init__(self, control, substitutions=None):
        self.control = control
        self.substitutions = substitutions or {}
        self.output, self.errors = [], []

    def fail(self, line, name, message, hr):
        self.errors.append("error: %d: %s: %s (%s)" % (line, name, message, _native.hex_hresult(hr)))

    def run(self, text):
        """Runs every line; answers True when no statement failed."""
        for number, line in enumerate(text.splitlines(), 1):
            if number == 1 and line.startswith("\ufeff"):
                line = line[1:]
            self.run_line(line, number)
            self.control.update()
        return not self.errors

    def run_line(self, line, number):
        try:
            kind, name, values = parse_line(line, self.substitutions)
        except ScriptSyntaxError as exc:
            lead = _NAME.match(line.strip())
            return self.fail(number, lead.group(0) if lead else "", str(exc), SYNTAX_ERROR)
        if kind is None:
            return
        if kind == "directive":
            return self.directive(name, values, number)
        member = self.control.invoke
        try:
            if kind == "assign":
                member(name, _native.PROPERTYPUT, *values)
            else:
                result = member(name, _native.METHOD | _native.PROPERTYGET, *values)
                declared = typeinfo.member(name)
                if declared.is_property or declared.result != _native.VT_EMPTY:
                    self.output.append(_display(result))
                if result is False and re.match(r"(?i)(save|convert|export)", name):
                    self.fail(number, name, "not written: %s" % _last_error(self.control), _native.E_FAIL)
        except VellumarkError as exc:
            self.fail(number, exc.member or name, exc.message, exc.hresult)

    def directive(self, name, words, number):
        c = self.control
        try:
            if name == "expect":
                got = self.output[-1] if self.output else ""
                expected = " ".join(words)
                if expected.startswith('"'):
                    expected = parse_literal(expected)
                if got != expected:
                    self.fail(number, ".expect", "expected '%s', got '%s'" % (expected, got), _native.E_FAIL)
            elif name == "size" and len(words) == 2:
                c.resize(int(parse_literal(words[0])), int(parse_literal(words[1])))
            elif name == "paint" and not words:
                c.update()
            elif name == "snapshot" and len(words) == 1:
                c.paint_png(parse_literal('"%s"' % words[0], self.substitutions))
            elif name == "mouse" and len(words) in (3, 4):
                c.mouse(words[0], *(int(parse_literal(w)) for w in words[1:]))
            elif name == "wheel" and len(words) in (1, 2):
                c.wheel(int(parse_literal(words[0])), keys=int(parse_literal(words[1])) if len(words) == 2 else 0)
            else:
                self.fail(number, "." + name, "Unknown directive", SYNTAX_ERROR)
        except (ValueError, TypeError, OSError, VellumarkError) as exc:
            self.fail(number, "." + name, str(exc), getattr(exc, "hresult", _native.E_INVALIDARG))


def _display(value):
    if value is True:
        return "True"
    if value is False:
        return "False"
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(value) if value != int(value) else str(int(value))
    return str(value)


def _last_error(control):
    try:
        return control.invoke(216, _native.PROPERTYGET) or "no reason given"
    except VellumarkError:
        return "no reason given"
