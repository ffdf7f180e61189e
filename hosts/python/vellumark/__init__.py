"""Vellumark, the embeddable image control, for Python (ctypes over the C
interface of libvellumark; nothing is compiled against Python)."""
from ._native import library_path
from .control import GTK, HEADLESS, KEY_CONTROL, KEY_SHIFT, Control, Frame, ScrollBar
from .errors import UnknownMemberError, VellumarkError
from .field import Field
from .typeinfo import Member, dispid_of, enumerations, member, members
from . import _native

# The enumerations of the type library, as IntEnum classes.
TiffCompression, Appearance, ImageAlign, BackStyle = (enumerations()[n] for n in (
    "TiffCompression", "Appearance", "ImageAlign", "BackStyle"))


def version():
    """The library's version ("1.0.0")."""
    return _native.lib.vellumark_version(None, None, None).decode()


__all__ = ["Control", "Field", "Frame", "ScrollBar", "VellumarkError", "UnknownMemberError", "Member", "members",
           "member", "dispid_of", "enumerations", "version", "library_path", "HEADLESS", "GTK", "KEY_SHIFT",
           "KEY_CONTROL", "TiffCompression", "Appearance", "ImageAlign", "BackStyle"]
