"""A control driven through its automation interface, late-bound.

    ctl = vellumark.Control(640, 480)
    ctl.LoadImage("photo.jpg")
    ctl.BlurGauss(5, 5)
    ctl.Align = 7
    ctl.SaveAsPng("out")       # writes out.png
"""
import ctypes
import inspect
import os
import tempfile
from collections import namedtuple

from . import _native, png, typeinfo
from .errors import UnknownMemberError, VellumarkError

HEADLESS, GTK = 0, 1

# Input verbs as the CLI's .mouse directive names them: message, button
# flag the message adds to the key state, flag it removes.
KEY_LBUTTON, KEY_RBUTTON, KEY_SHIFT, KEY_CONTROL, KEY_MBUTTON = 0x1, 0x2, 0x4, 0x8, 0x10
_MOUSE = {"move": (0, 0, 0), "down": (1, KEY_LBUTTON, 0), "up": (2, 0, KEY_LBUTTON),
          "rdown": (3, KEY_RBUTTON, 0), "rup": (4, 0, KEY_RBUTTON), "mdown": (5, KEY_MBUTTON, 0),
          "mup": (6, 0, KEY_MBUTTON), "dblclick": (7, KEY_LBUTTON, 0)}
_SCROLL_BARS = {"h": 0, "horizontal": 0, "v": 1, "vertical": 1}
EVENTS = ("Click", "DblClick", "MouseDown", "MouseMove", "MouseUp")

Frame = namedtuple("Frame", "width height stride pixels")
Frame.__doc__ = "A painted client area: `height` rows of `stride` bytes of blue, green, red, unused."
ScrollBar = namedtuple("ScrollBar", "visible min max page pos")


class Control(_native.Releasable):
    """One image control with a window of `width` x `height` pixels.

    Every automation member is an attribute: methods are called
    (ctl.LoadImage(path)), properties read and written (ctl.Align = 7).
    Names resolve through the control's dispatch, in any case. A refused
    call raises VellumarkError with the HRESULT. help(Control.NAME) documents
    a member; dir() lists them all."""

    def __init__(self, width=640, height=480, backend=HEADLESS):
        handle = _native.lib.vellumark_create(width, height, backend)
        if not handle:
            raise VellumarkError(_native.E_INVALIDARG, "cannot create a control of %dx%d" % (width, height))
        object.__setattr__(self, "_handle", handle)
        object.__setattr__(self, "_handlers", {})
        object.__setattr__(self, "_pending", None)
        object.__setattr__(self, "_event_fn", _native.EVENT_FN(self._on_event))
        _native.lib.vellumark_set_event_handler(handle, self._event_fn, None)

    # ---- lifetime
    def close(self):
        """Releases the control and its window; later calls raise ValueError."""
        handle = self.__dict__.get("_handle")
        if handle:
            _native.lib.vellumark_destroy(handle)
            object.__setattr__(self, "_handle", None)

    def _h(self):
        if not self._handle:
            raise ValueError("the control is closed")
        return self._handle

    # ---- members
    def invoke(self, member, flags, *args):
        """Invokes a member by name or DISPID with _native.METHOD,
        PROPERTYGET or PROPERTYPUT flags; answers its result."""
        dispid = typeinfo.dispid_of(member) if isinstance(member, str) else member
        if dispid is None:
            raise UnknownMemberError(member)
        if len(args) > 64:
            raise VellumarkError(-0x7FFDFFF2, member=str(member))  # DISP_E_BADPARAMCOUNT
        argv = (_native.Variant * max(1, len(args)))()
        result, error = _native.Variant(), _native.Error()
        try:
            for i, a in enumerate(args):
                _native.to_variant(a, argv[i])
            hr = _native.lib.vellumark_invoke(self._h(), dispid, flags, argv, len(args), ctypes.byref(result),
                                              ctypes.byref(error))
            value = _native.from_variant(result)
        finally:
            for i in range(len(args)):
                _native.lib.vellumark_variant_clear(ctypes.byref(argv[i]))
            _native.lib.vellumark_variant_clear(ctypes.byref(result))
        self._raise_pending()
        if hr != _native.S_OK:
            name = _native.lib.vellumark_member_name(dispid)
            raise VellumarkError(hr, error.message.decode("utf-8", "replace") or None, error.arg_index,
                                 name.decode() if name else str(member))
        return value

    def __getattr__(self, name):
        # Reached for names the class does not define: other spellings of
        # a member ("loadimage"), resolved through the dispatch.
        if name.startswith("_"):
            raise AttributeError(name)
        m = typeinfo.member(name)
        if m is None:
            raise UnknownMemberError(name)
        return getattr(self, m.name)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            return object.__setattr__(self, name, value)
        m = typeinfo.member(name)
        if m is None:
            raise UnknownMemberError(name)
        if not m.is_property:
            raise AttributeError("%s is a method, not a property" % m.name)
        self.invoke(m.dispid, _native.PROPERTYPUT, value)

    def __dir__(self):
        return sorted(set(object.__dir__(self)) | {m.name for m in typeinfo.members()})

    # ---- events
    def connect(self, event, handler):
        """Calls handler(*args) on `event` ("Click", "MouseDown", ...; "*"
        for every event, called as handler(name, *args)). An exception the
        handler raises is raised again when the call that fired it returns."""
        key = "*" if event == "*" else _event_key(event)
        self._handlers.setdefault(key, []).append(handler)
        return handler

    def disconnect(self, event, handler):
        key = "*" if event == "*" else _event_key(event)
        self._handlers.get(key, []).remove(handler)

    def on(self, event):
        """Decorator form of connect."""
        return lambda handler: self.connect(event, handler)

    # ---- notices
    def on_notify(self, handler):
        """Calls handler(title, texts) for each dialog the control shows where
        it has no screen (AboutBox, show_property_page, PrintImage without a
        printer): the dialog's title, and its lines followed by its buttons,
        as the CLI's `notify:` line prints them. None removes the handler. An
        exception it raises is raised again when the call that showed the
        dialog returns. Returns the handler, so it also serves as a decorator."""
        fn = _native.NOTIFY_FN(self._on_notify) if handler is not None else _native.NOTIFY_FN()
        object.__setattr__(self, "_notify", handler)
        hr = _native.lib.vellumark_set_notify_handler(self._h(), fn, None)
        if hr != _native.S_OK:
            raise VellumarkError(hr, member="on_notify")
        object.__setattr__(self, "_notify_fn", fn)  # kept alive while the library holds it
        return handler

    def show_property_page(self):
        """Shows the property page (a notice without a screen)."""
        self._call(_native.lib.vellumark_show_property_page)

    def _on_notify(self, user, title, texts, count):
        try:
            self._notify(title.decode(), [texts[i].decode() for i in range(count)])
        except BaseException as exc:  # carried out of the C call, raised after it
            if self._pending is None:
                object.__setattr__(self, "_pending", exc)

    def _on_event(self, user, dispid, name, args, argc):
        try:
            event = name.decode()
            values = [_native.from_variant(args[i]) for i in range(argc)]
            for handler in list(self._handlers.get(event.lower(), ())):
                handler(*values)
            for handler in list(self._handlers.get("*", ())):
                handler(event, *values)
        except BaseException as exc:  # carried out of the C call, raised after it
            if self._pending is None:
                object.__setattr__(self, "_pending", exc)

    def _raise_pending(self):
        exc = self._pending
        if exc is not None:
            object.__setattr__(self, "_pending", None)
            raise exc

    def _call(self, fn, *args):
        hr = fn(self._h(), *args)
        self._raise_pending()
        if hr != _native.S_OK:
            raise VellumarkError(hr, member=fn.__name__)

    # ---- hosting
    def resize(self, width, height):
        """New outer window size, scroll bars included."""
        self._call(_native.lib.vellumark_resize, width, height)

    @property
    def client_size(self):
        """(width, height) of the client area (less the shown scroll bars)."""
        w, h = ctypes.c_int(), ctypes.c_int()
        self._call(_native.lib.vellumark_client_size, ctypes.byref(w), ctypes.byref(h))
        return w.value, h.value

    def update(self):
        """Delivers a pending paint."""
        self._call(_native.lib.vellumark_update)

    def paint(self):
        """Paints and answers the client area as a Frame (bytes, 32-bit BGRX)."""
        width, height = self.client_size
        stride = width * 4
        buffer = ctypes.create_string_buffer(stride * height)
        self._call(_native.lib.vellumark_paint, buffer, width, height, stride)
        return Frame(width, height, stride, buffer.raw)

    def paint_png(self, path):
        """Paints and writes the client area to the PNG file `path`."""
        frame = self.paint()
        data = png.encode_bgrx(frame.pixels, frame.width, frame.height, frame.stride)
        directory = os.path.dirname(os.path.abspath(path))
        fd, temporary = tempfile.mkstemp(dir=directory, prefix=".vellumark-", suffix=".png")
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(data)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise

    def mouse(self, verb, x, y, keys=0):
        """A mouse message at client point (x, y): verb "move", "down", "up",
        "rdown", "rup", "mdown", "mup" or "dblclick"; `keys` adds KEY_SHIFT,
        KEY_CONTROL (the button flags follow from the verb)."""
        try:
            message, add, remove = _MOUSE[verb]
        except KeyError:
            raise ValueError("unknown mouse verb %r" % (verb,)) from None
        self._call(_native.lib.vellumark_mouse, message, x, y, (keys | add) & ~remove)

    def click(self, x, y, keys=0):
        """A left button press and release at (x, y)."""
        self.mouse("down", x, y, keys)
        self.mouse("up", x, y, keys)

    def wheel(self, delta, x=0, y=0, keys=0):
        """A wheel turn of `delta` 1/120 notches (positive away from the user)."""
        self._call(_native.lib.vellumark_wheel, delta, keys, x, y)

    def scroll(self, bar, code, pos=0):
        """A scroll-bar request: bar "h" or "v", code 0..8 as vellumark.h's
        vellumark_scroll_code."""
        self._call(_native.lib.vellumark_scroll, _SCROLL_BARS[bar], code, pos)

    def scroll_bar(self, bar):
        info = _native.ScrollInfo()
        self._call(_native.lib.vellumark_scroll_bar, _SCROLL_BARS[bar], ctypes.byref(info))
        return ScrollBar(bool(info.visible), info.min, info.max, info.page, info.pos)

    @property
    def cursor(self):
        return ("arrow", "hand", "sizeall")[_native.lib.vellumark_get_cursor(self._h())]

    # ---- persistence
    def save_properties(self):
        """The persisted properties as a dict name -> value."""
        array, count = ctypes.POINTER(_native.Property)(), ctypes.c_size_t()
        self._call(_native.lib.vellumark_save_properties, ctypes.byref(array), ctypes.byref(count))
        try:
            return {ctypes.string_at(array[i].name).decode(): _native.from_variant(array[i].value)
                    for i in range(count.value)}
        finally:
            _native.lib.vellumark_properties_free(array, count)

    def load_properties(self, properties):
        """Loads persisted properties by name (a dict); missing ones take
        their defaults, unknown names are ignored, no change action runs."""
        items = list(properties.items())
        array = (_native.Property * max(1, len(items)))()
        names = [str(k).encode() for k, _ in items]
        try:
            for i, (_, value) in enumerate(items):
                array[i].name = ctypes.cast(ctypes.c_char_p(names[i]), ctypes.c_void_p)
                _native.to_variant(value, array[i].value)
            self._call(_native.lib.vellumark_load_properties, array, len(items))
        finally:
            for i in range(len(items)):
                _native.lib.vellumark_variant_clear(ctypes.byref(array[i].value))

    def save_stream(self):
        """The persisted properties as one binary stream (bytes)."""
        data, size = ctypes.POINTER(ctypes.c_uint8)(), ctypes.c_size_t()
        self._call(_native.lib.vellumark_save_stream, ctypes.byref(data), ctypes.byref(size))
        try:
            return ctypes.string_at(data, size.value)
        finally:
            _native.lib.vellumark_bytes_free(data)

    def load_stream(self, data):
        data = bytes(data)
        self._call(_native.lib.vellumark_load_stream, data, len(data))


def _event_key(event):
    for name in EVENTS:
        if name.lower() == str(event).lower():
            return name.lower()
    raise ValueError("no event named %r (events: %s)" % (event, ", ".join(EVENTS)))


def _make_method(m):
    params = [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    params += [inspect.Parameter(p.name, inspect.Parameter.POSITIONAL_OR_KEYWORD) for p in m.params]
    signature = inspect.Signature(params)
    dispid = m.dispid

    def method(self, *args, **kwargs):
        bound = signature.bind(self, *args, **kwargs)
        return self.invoke(dispid, _native.METHOD | _native.PROPERTYGET, *bound.args[1:])

    method.__name__ = method.__qualname__ = m.name
    method.__qualname__ = "Control." + m.name
    method.__doc__ = m.doc()
    method.__signature__ = signature
    return method


def _make_property(m):
    dispid = m.dispid
    kind = typeinfo.enumerations().get(m.result_type_name)

    def get(self):
        value = self.invoke(dispid, _native.PROPERTYGET)
        # An enumeration-typed property answers its named value (an int).
        try:
            return kind(value) if kind is not None else value
        except ValueError:
            return value

    return property(get, lambda self, value: self.invoke(dispid, _native.PROPERTYPUT, value), None, m.doc())


def _bind_members():
    # The type information is read once, when the package is imported; the
    # calls themselves go through the dispatch by DISPID.
    for m in typeinfo.members():
        if hasattr(Control, m.name):
            continue  # a host operation of the same name wins; the member stays reachable by invoke()
        setattr(Control, m.name, _make_property(m) if m.is_property else _make_method(m))


_bind_members()
