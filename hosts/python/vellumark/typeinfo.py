"""The automation interface as the library describes it: every member with
its DISPID, arguments, types and help texts."""
import ctypes
from collections import namedtuple

from . import _native

TYPE_NAMES = {_native.VT_EMPTY: "void", _native.VT_I2: "short", _native.VT_I4: "long", _native.VT_R8: "double",
              _native.VT_BSTR: "string", _native.VT_BOOL: "bool", _native.VT_UNKNOWN: "IUnknown",
              _native.VT_BYTES: "bytes"}

Param = namedtuple("Param", "name type help")


class Member(namedtuple("Member", "dispid name is_property result params help result_help")):
    """One method or property of the interface."""

    @property
    def result_type(self):
        return TYPE_NAMES.get(self.result, str(self.result))

    def signature(self):
        args = ", ".join("%s %s" % (TYPE_NAMES.get(p.type, p.type), p.name) for p in self.params)
        if self.is_property:
            return "property %s %s" % (self.result_type, self.name)
        return "%s %s(%s)" % (self.result_type, self.name, args)

    def doc(self):
        """The member's text: what it does, each argument with its unit and
        range, and the answer."""
        lines = [self.signature() + "  [DISPID %d]" % self.dispid, ""]
        if self.help:
            lines += [self.help, ""]
        for p in self.params:
            text = "  %s (%s)" % (p.name, TYPE_NAMES.get(p.type, p.type))
            lines.append(text + (": " + p.help if p.help else ""))
        if self.params:
            lines.append("")
        if self.result_help:
            lines.append(("Value: " if self.is_property else "Returns: ") + self.result_help)
        return "\n".join(lines).rstrip() + "\n"


def _text(p):
    return p.decode("utf-8", "replace") if p else ""


def _member(info):
    params = []
    for i in range(info.param_count):
        p = _native.ParamInfo()
        if _native.lib.vellumark_member_param(info.id, i, ctypes.byref(p)) == _native.S_OK:
            params.append(Param(_text(p.name), p.type, _text(p.help)))
    return Member(info.id, _text(info.name), bool(info.is_property), info.result, tuple(params), _text(info.help),
                  _text(info.result_help))


def members():
    """Every member in the order of `vellumark members`."""
    out = []
    for i in range(_native.lib.vellumark_member_count()):
        info = _native.MemberInfo()
        if _native.lib.vellumark_member_at(i, ctypes.byref(info)) == _native.S_OK:
            out.append(_member(info))
    return out


def dispid_of(name):
    """The DISPID of a member name (any case), or None."""
    dispid = _native.lib.vellumark_dispid_of(name.encode())
    return None if dispid == _native.DISPID_UNKNOWN else dispid


def member(name_or_dispid):
    """The member by name (any case) or DISPID, or None."""
    dispid = dispid_of(name_or_dispid) if isinstance(name_or_dispid, str) else name_or_dispid
    if dispid is None:
        return None
    info = _native.MemberInfo()
    if _native.lib.vellumark_member_info_of(dispid, ctypes.byref(info)) != _native.S_OK:
        return None
    return _member(info)
