"""Refused calls as exceptions."""
from . import _native


class VellumarkError(Exception):
    """A call the control refused: `hresult` is the automation error code
    (negative, as a signed 32-bit value), `arg_index` the 0-based offending
    argument or -1, `message` the control's text."""

    def __init__(self, hresult, message=None, arg_index=-1, member=None):
        self.hresult = hresult
        self.arg_index = arg_index
        self.member = member
        self.message = message or _native.hresult_text(hresult)
        text = "%s (%s)" % (self.message, _native.hex_hresult(hresult))
        super().__init__("%s: %s" % (member, text) if member else text)

    @property
    def code(self):
        """The HRESULT as an unsigned 32-bit number (0x80020005)."""
        return self.hresult & 0xFFFFFFFF


class UnknownMemberError(VellumarkError, AttributeError):
    """No member of that name (DISP_E_UNKNOWNNAME); also an AttributeError,
    so hasattr() and getattr() with a default work."""

    def __init__(self, name):
        VellumarkError.__init__(self, _native.DISP_E_UNKNOWNNAME, member=name)
        self.name = name
