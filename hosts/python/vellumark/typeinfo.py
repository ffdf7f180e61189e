"""The automation interface as the library describes it: every member with
its DISPID, arguments, types and help texts."""
import ctypes
import enum
from collections import namedtuple

from . import _native

TYPE_NAMES = {_native.VT_EMPTY: "void", _native.VT_I2: "short", _native.VT_I4: "long", _native.VT_R8: "double",
              _native.VT_BSTR: "string", _native.VT_BOOL: "bool", _native.VT_UNKNOWN: "IUnknown",
              _native.VT_BYTES: "bytes"}

class Param(namedtuple("Param", "name type help type_name")):
    """One argument: its name, variant type, help text and declared type
    ("short", "OLE_COLOR", "ImageAlign", ...)."""


def _enum_values(type_name):
    e = enumerations().get(type_name)
    return ", ".join("%d %s" % (v.value, v.name) for v in e) if e else ""


class Member(namedtuple("Member", "dispid name is_property result params help result_help result_type_name")):
    """One method or property of the interface; result_type_name is the
    declared type of its answer or property value."""

    @property
    def result_type(self):
        return TYPE_NAMES.get(self.result, str(self.result))

    def signature(self):
        args = ", ".join("%s %s" % (p.type_name, p.name) for p in self.params)
        if self.is_property:
            return "property %s %s" % (self.result_type_name, self.name)
        return "%s %s(%s)" % (self.result_type_name, self.name, args)

    def doc(self):
        """The member's text: what it does, each argument with its declared
        type, unit and range (the values of an enumeration), and the answer."""
        lines = [self.signature() + "  [DISPID %d]" % self.dispid, ""]
        if self.help:
            lines += [self.help, ""]
        for p in self.params:
            text = "  %s (%s)" % (p.name, p.type_name)
            lines.append(text + (": " + p.help if p.help else ""))
            if _enum_values(p.type_name):
                lines.append("    %s: %s" % (p.type_name, _enum_values(p.type_name)))
        if self.params:
            lines.append("")
        if self.result_help:
            lines.append(("Value: " if self.is_property else "Returns: ") + self.result_help)
        if _enum_values(self.result_type_name):
            lines.append("%s: %s" % (self.result_type_name, _enum_values(self.result_type_name)))
        return "\n".join(lines).rstrip() + "\n"


def _text(p):
    return p.decode("utf-8", "replace") if p else ""


def _type_name(dispid, index, vartype):
    name = _native.lib.vellumark_member_type_name(dispid, index)
    return name.decode() if name else TYPE_NAMES.get(vartype, str(vartype))


def _member(info):
    params = []
    for i in range(info.param_count):
        p = _native.ParamInfo()
        if _native.lib.vellumark_member_param(info.id, i, ctypes.byref(p)) == _native.S_OK:
            params.append(Param(_text(p.name), p.type, _text(p.help), _type_name(info.id, i, p.type)))
    return Member(info.id, _text(info.name), bool(info.is_property), info.result, tuple(params), _text(info.help),
                  _text(info.result_help), _type_name(info.id, -1, info.result))


_ENUMERATIONS = None


def enumerations():
    """The type library's enumerations as IntEnum classes by name:
    TiffCompression, Appearance, ImageAlign, BackStyle."""
    global _ENUMERATIONS
    if _ENUMERATIONS is None:
        found = {}
        for i in range(_native.lib.vellumark_enum_count()):
            info = _native.EnumInfo()
            if _native.lib.vellumark_enum_at(i, ctypes.byref(info)) != _native.S_OK:
                continue
            names = [_text(_native.lib.vellumark_enum_value_name(i, v)) for v in range(info.value_count)]
            e = enum.IntEnum(_text(info.name), [(n, v) for v, n in enumerate(names)], module=__package__)
            e.__doc__ = "The type library's enumeration %s {%s}." % (_text(info.name), _text(info.guid))
            e.guid = _text(info.guid)
            found[e.__name__] = e
        _ENUMERATIONS = found
    return _ENUMERATIONS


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
