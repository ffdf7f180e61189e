"""The C interface of libvellumark (vellumark.h) declared for ctypes."""
import ctypes
import os

from ctypes import (POINTER, Structure, Union, c_char, c_char_p, c_double, c_int, c_int16, c_int32, c_int64,
                    c_size_t, c_uint, c_uint8, c_uint16, c_void_p)

VT_EMPTY, VT_I2, VT_I4, VT_R8, VT_BSTR, VT_BOOL, VT_UNKNOWN, VT_BYTES = 0, 2, 3, 5, 8, 11, 13, 0x2011
METHOD, PROPERTYGET, PROPERTYPUT = 1, 2, 4
DISPID_UNKNOWN = -1

S_OK = 0
E_POINTER = -0x7FFFBFFD  # 0x80004003
E_FAIL = -0x7FFFBFFB  # 0x80004005
E_INVALIDARG = -0x7FF8FFA9  # 0x80070057
DISP_E_UNKNOWNNAME = -0x7FFDFFFA  # 0x80020006
DISP_E_MEMBERNOTFOUND = -0x7FFDFFFD  # 0x80020003


class Releasable:
    """An owner of a native handle that close() releases: a context manager,
    and released when collected."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


class _Str(Structure):
    _fields_ = [("data", c_void_p), ("size", c_size_t)]


class _Value(Union):
    _fields_ = [("i2", c_int16), ("i4", c_int32), ("r8", c_double), ("boolean", c_int32), ("str", _Str),
                ("bytes", _Str), ("object", c_void_p)]


class Variant(Structure):
    _fields_ = [("type", c_uint16), ("value", _Value)]


class Error(Structure):
    _fields_ = [("code", c_int32), ("arg_index", c_int32), ("message", c_char * 256)]


class MemberInfo(Structure):
    _fields_ = [("id", c_int32), ("name", c_char_p), ("is_property", c_int), ("result", c_int),
                ("param_count", c_size_t), ("help", c_char_p), ("result_help", c_char_p)]


class ParamInfo(Structure):
    _fields_ = [("name", c_char_p), ("type", c_int), ("help", c_char_p)]


class EnumInfo(Structure):
    _fields_ = [("name", c_char_p), ("guid", c_char_p), ("value_count", c_size_t)]


class ScrollInfo(Structure):
    _fields_ = [("visible", c_int), ("min", c_int), ("max", c_int), ("page", c_int), ("pos", c_int)]


class Property(Structure):
    _fields_ = [("name", c_void_p), ("value", Variant)]


EVENT_FN = ctypes.CFUNCTYPE(None, c_void_p, c_int32, c_char_p, POINTER(Variant), c_size_t)
NOTIFY_FN = ctypes.CFUNCTYPE(None, c_void_p, c_char_p, POINTER(c_char_p), c_size_t)


def library_path():
    """Where the library is: $VELLUMARK_LIBRARY, else the location recorded
    when the package was built or installed (relative paths are relative to
    this package), else the loader's search."""
    explicit = os.environ.get("VELLUMARK_LIBRARY")
    if explicit:
        return explicit
    try:
        from . import _location
    except ImportError:
        return "libvellumark.so.1"
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, _location.LIBRARY))


def _declare(lib):
    h = c_int32
    ctl = c_void_p
    table = {
        "vellumark_hresult_text": (c_char_p, [h]),
        "vellumark_version": (c_char_p, [POINTER(c_int), POINTER(c_int), POINTER(c_int)]),
        "vellumark_variant_set_string": (h, [POINTER(Variant), c_void_p, c_size_t]),
        "vellumark_variant_set_bytes": (h, [POINTER(Variant), c_void_p, c_size_t]),
        "vellumark_variant_clear": (None, [POINTER(Variant)]),
        "vellumark_create": (ctl, [c_int, c_int, c_int]),
        "vellumark_destroy": (None, [ctl]),
        "vellumark_dispid_of": (c_int32, [c_char_p]),
        "vellumark_member_name": (c_char_p, [c_int32]),
        "vellumark_member_count": (c_size_t, []),
        "vellumark_member_at": (h, [c_size_t, POINTER(MemberInfo)]),
        "vellumark_member_info_of": (h, [c_int32, POINTER(MemberInfo)]),
        "vellumark_member_param": (h, [c_int32, c_size_t, POINTER(ParamInfo)]),
        "vellumark_invoke": (h, [ctl, c_int32, c_uint, POINTER(Variant), c_size_t, POINTER(Variant),
                                 POINTER(Error)]),
        "vellumark_set_event_handler": (h, [ctl, EVENT_FN, c_void_p]),
        "vellumark_set_notify_handler": (h, [ctl, NOTIFY_FN, c_void_p]),
        "vellumark_show_property_page": (h, [ctl]),
        "vellumark_resize": (h, [ctl, c_int, c_int]),
        "vellumark_client_size": (h, [ctl, POINTER(c_int), POINTER(c_int)]),
        "vellumark_update": (h, [ctl]),
        "vellumark_paint": (h, [ctl, c_void_p, c_int, c_int, c_int]),
        "vellumark_mouse": (h, [ctl, c_int, c_int, c_int, c_uint]),
        "vellumark_wheel": (h, [ctl, c_int, c_uint, c_int, c_int]),
        "vellumark_scroll": (h, [ctl, c_int, c_int, c_int]),
        "vellumark_scroll_bar": (h, [ctl, c_int, POINTER(ScrollInfo)]),
        "vellumark_get_cursor": (c_int, [ctl]),
        "vellumark_save_properties": (h, [ctl, POINTER(POINTER(Property)), POINTER(c_size_t)]),
        "vellumark_load_properties": (h, [ctl, POINTER(Property), c_size_t]),
        "vellumark_properties_free": (None, [POINTER(Property), c_size_t]),
        "vellumark_save_stream": (h, [ctl, POINTER(POINTER(c_uint8)), POINTER(c_size_t)]),
        "vellumark_load_stream": (h, [ctl, c_void_p, c_size_t]),
        "vellumark_bytes_free": (None, [c_void_p]),
        "vellumark_field_open_sqlite": (c_void_p, [c_char_p, c_char_p, c_char_p, c_int64, POINTER(Error)]),
        "vellumark_field_commit": (h, [c_void_p]),
        "vellumark_field_close": (None, [c_void_p]),
        "vellumark_member_type_name": (c_char_p, [c_int32, c_int]),
        "vellumark_enum_count": (c_size_t, []),
        "vellumark_enum_at": (h, [c_size_t, POINTER(EnumInfo)]),
        "vellumark_enum_value_name": (c_char_p, [c_size_t, c_int32]),
    }
    for name, (restype, argtypes) in table.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


lib = _declare(ctypes.CDLL(library_path()))


def hresult_text(hr):
    return lib.vellumark_hresult_text(hr).decode()


def hex_hresult(hr):
    return "0x%08X" % (hr & 0xFFFFFFFF)


def to_variant(value, out):
    """Fills the Variant `out` from a Python value; strings and bytes are
    copied by the library and must be cleared."""
    out.type = VT_EMPTY
    if value is None:
        return
    if isinstance(value, bool):
        out.type, out.value.boolean = VT_BOOL, 1 if value else 0
    elif isinstance(value, int):
        if -2**31 <= value < 2**31:
            out.type, out.value.i4 = VT_I4, value
        else:  # out of every integer type: the dispatch answers an overflow
            out.type, out.value.r8 = VT_R8, float(value)
    elif isinstance(value, float):
        out.type, out.value.r8 = VT_R8, value
    elif isinstance(value, str):
        data = value.encode("utf-8", "surrogateescape")
        _check(lib.vellumark_variant_set_string(ctypes.byref(out), data, len(data)))
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
        _check(lib.vellumark_variant_set_bytes(ctypes.byref(out), data, len(data)))
    elif isinstance(value, os.PathLike):
        to_variant(os.fspath(value), out)
    elif hasattr(value, "_field_handle"):  # a vellumark.Field, lent for the call
        out.type, out.value.object = VT_UNKNOWN, value._field_handle()
    else:
        raise TypeError("a %s has no automation form" % type(value).__name__)


def from_variant(v):
    t = v.type
    if t == VT_I2:
        return v.value.i2
    if t == VT_I4:
        return v.value.i4
    if t == VT_R8:
        return v.value.r8
    if t == VT_BOOL:
        return v.value.boolean != 0
    if t == VT_BSTR:
        return ctypes.string_at(v.value.str.data, v.value.str.size).decode("utf-8", "surrogateescape")
    if t == VT_BYTES:
        return ctypes.string_at(v.value.bytes.data, v.value.bytes.size) if v.value.bytes.size else b""
    return None


def _check(hr):
    if hr != S_OK:
        from .errors import VellumarkError
        raise VellumarkError(hr)
