"""The Python package against the real library: members through dispatch,
errors, events, hosting and persistence."""
import os
import sqlite3
import struct
import tempfile
import unittest
import zlib

import vellumark
from vellumark import _native

RED, CYAN = 0x0000FF, 0xFFFF00  # OLE colours 0x00BBGGRR


def pixel(frame, x, y):
    """(r, g, b) of a painted frame."""
    i = y * frame.stride + x * 4
    b, g, r = frame.pixels[i:i + 3]
    return r, g, b


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.ctl = vellumark.Control(120, 90)

    def tearDown(self):
        self.ctl.close()
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def test_load_effect_save_round_trip(self):
        self.ctl.NewImage(40, 30, 96, RED)
        self.ctl.Invert()
        self.assertTrue(self.ctl.SaveAsPng(self.path("inverted")))  # the control appends .png
        with vellumark.Control(120, 90) as other:
            other.LoadImage(self.path("inverted.png"))
            self.assertEqual((other.GetWidth(), other.GetHeight()), (40, 30))
            self.assertEqual(pixel(other.paint(), 60, 45), (0, 255, 255))  # centred by default (Align 4)

    def test_names_resolve_in_any_case_and_properties_write_through_dispatch(self):
        self.ctl.Align = 7
        self.assertEqual(self.ctl.Align, 7)
        self.assertEqual(self.ctl.align, 7)
        self.ctl.zoomvalue = 2
        self.assertEqual(self.ctl.ZoomValue, 2.0)
        self.assertEqual(self.ctl.getwidth(), 0)
        self.assertEqual(self.ctl.invoke("Align", _native.PROPERTYGET), 7)
        self.assertEqual(self.ctl.BlurGauss(Vertical=3, Horizontal=3), None)

    def test_refused_calls_raise_with_the_hresult(self):
        cases = [  # call, HRESULT, argument index
            (lambda c: c.BlurGauss("wide", 3), 0x80020005, 0),
            (lambda c: c.BlurGauss(3, 100000), 0x8002000A, 1),
            (lambda c: c.invoke("BlurGauss", _native.METHOD, 3), 0x8002000E, -1),
            (lambda c: c.NoSuchMember(), 0x80020006, -1),
            (lambda c: setattr(c, "NoSuchMember", 1), 0x80020006, -1),
        ]
        for call, code, arg in cases:
            with self.subTest(code=hex(code)), self.assertRaises(vellumark.VellumarkError) as caught:
                call(self.ctl)
            self.assertEqual((caught.exception.code, caught.exception.arg_index), (code, arg))
        self.assertFalse(hasattr(self.ctl, "NoSuchMember"))  # unknown names are AttributeErrors too
        with self.assertRaises(AttributeError):
            self.ctl.Invert = 1  # a method is not writable
        with self.assertRaisesRegex(vellumark.VellumarkError, "Type mismatch in argument Horizontal"):
            self.ctl.BlurGauss("wide", 3)

    def test_left_click_fires_down_up_click_in_order(self):
        seen = []
        self.ctl.connect("*", lambda name, *args: seen.append((name,) + args))
        clicks = []
        self.ctl.connect("click", lambda: clicks.append(1))
        self.ctl.click(10, 12)
        self.assertEqual(seen, [("MouseDown", 1, 0, 10, 12), ("MouseUp", 1, 0, 10, 12), ("Click",)])
        self.assertEqual(clicks, [1])

    def test_exception_in_a_handler_is_raised_after_the_call_and_only_once(self):
        def handler(*args):
            raise KeyError("from the handler")

        self.ctl.connect("MouseDown", handler)
        with self.assertRaisesRegex(KeyError, "from the handler"):
            self.ctl.mouse("down", 3, 3)
        self.ctl.disconnect("MouseDown", handler)
        self.ctl.mouse("up", 3, 3)  # nothing left pending
        self.assertEqual(self.ctl.GetWidth(), 0)

    def test_handler_may_call_the_control(self):
        widths = []
        self.ctl.NewImage(7, 5, 96, RED)
        self.ctl.connect("MouseUp", lambda *a: widths.append(self.ctl.GetWidth()))
        self.ctl.click(1, 1)
        self.assertEqual(widths, [7])

    def test_dialogs_of_a_headless_control_reach_the_notify_handler(self):
        seen = []

        @self.ctl.on_notify
        def noticed(title, texts):
            seen.append((title, texts, self.ctl.GetWidth()))

        self.ctl.AboutBox()
        self.ctl.show_property_page()
        self.assertEqual(seen, [
            ("About Vellumark Control",
             ["Vellumark Control, Version 2.1", "An embeddable image control for Linux", "OK"], 0),
            ("General", ["All Properties of Vellumark Control show on the Appliction Properties Window!"], 0),
        ])

        def failing(title, texts):
            raise RuntimeError("from the notify handler")

        self.ctl.on_notify(failing)
        with self.assertRaisesRegex(RuntimeError, "from the notify handler"):
            self.ctl.AboutBox()
        self.ctl.on_notify(None)
        self.ctl.AboutBox()  # silent, nothing pending
        self.assertEqual(len(seen), 2)

    def test_properties_round_trip_as_bag_and_stream(self):
        self.ctl.Align = 7
        self.ctl.TextFont = "DejaVu Sans"
        bag, stream = self.ctl.save_properties(), self.ctl.save_stream()
        self.assertEqual((bag["Align"], bag["TextFont"]), (7, "DejaVu Sans"))
        with vellumark.Control(50, 50) as a, vellumark.Control(50, 50) as b:
            a.load_properties({"Align": 7, "TextFont": "DejaVu Sans", "NoSuchProperty": 1})
            b.load_stream(stream)
            for c in (a, b):
                self.assertEqual((c.Align, c.TextFont), (7, "DejaVu Sans"))
            b.load_stream(stream[:3])  # a cut stream loads defaults
            self.assertEqual(b.Align, 4)

    def test_paint_png_resize_and_input(self):
        self.ctl.NewImage(20, 10, 96, CYAN)
        self.ctl.resize(60, 40)
        self.assertEqual(self.ctl.client_size, (60, 40))
        self.ctl.paint_png(self.path("window.png"))
        with open(self.path("window.png"), "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", data[16:24]), (60, 40))
        self.assertEqual(zlib.crc32(data[12:29]) & 0xFFFFFFFF, struct.unpack(">I", data[29:33])[0])
        with vellumark.Control(80, 80) as other:  # the control reads what the package wrote
            other.LoadImage(self.path("window.png"))
            self.assertEqual((other.GetWidth(), other.GetHeight()), (60, 40))
            self.assertEqual(pixel(other.paint(), 40, 40), (0, 255, 255))
        self.ctl.wheel(120, 30, 20)
        self.ctl.scroll("v", 1)
        self.assertIsInstance(self.ctl.scroll_bar("h").visible, bool)
        with self.assertRaises(vellumark.VellumarkError):
            self.ctl.resize(0, 10)
        with self.assertRaises(ValueError):
            self.ctl.mouse("sideways", 1, 1)

    def test_closed_control_and_bad_size(self):
        self.ctl.close()
        with self.assertRaises(ValueError):
            self.ctl.GetWidth()
        with self.assertRaises(vellumark.VellumarkError):
            vellumark.Control(0, 10)

    def test_dir_and_help_come_from_the_type_information(self):
        names = {m.name for m in vellumark.members()}
        self.assertGreater(len(names), 200)
        self.assertTrue(names <= set(dir(self.ctl)))
        doc = vellumark.Control.BlurGauss.__doc__
        self.assertIn("BlurGauss(short Horizontal, short Vertical)  [DISPID 109]", doc)
        self.assertIn(vellumark.member("blurgauss").help, doc)
        self.assertIn("Horizontal (short): radius in pixels, at least 2", doc)
        self.assertIn("Value:", vellumark.Control.Align.__doc__)
        self.assertEqual(vellumark.dispid_of("zoomtofit"), 59)
        self.assertIsNone(vellumark.dispid_of("ZoomToFat"))


class FieldAndTypesTest(unittest.TestCase):
    """Database fields for the database members, and the declared types."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.tmp.name, "pics.db")
        with sqlite3.connect(self.db) as c:
            c.execute("CREATE TABLE pics(id INTEGER PRIMARY KEY, img BLOB)")
            c.execute("INSERT INTO pics VALUES (7, NULL)")
        self.ctl = vellumark.Control(80, 60)

    def tearDown(self):
        self.ctl.close()
        self.tmp.cleanup()

    def cell_length(self):
        with sqlite3.connect(self.db) as c:
            return c.execute("SELECT length(img) FROM pics WHERE id = 7").fetchone()[0]

    def test_an_image_goes_into_a_cell_and_comes_back(self):
        self.ctl.NewImage(12, 9, 96, 0x00FF00)
        bmp = os.path.join(self.tmp.name, "green")
        self.assertTrue(self.ctl.SaveAsBmp(bmp))
        with vellumark.Field(self.db, "pics", "img", 7) as cell:
            self.assertTrue(self.ctl.SaveImageToDb(bmp + ".bmp", cell))
        self.assertEqual(self.cell_length(), os.path.getsize(bmp + ".bmp"))
        self.ctl.ClearImage()
        with vellumark.Field(self.db, "pics", "img", 7) as cell:
            self.ctl.LoadImageFromDb(Field=cell)
        self.assertEqual((self.ctl.GetWidth(), self.ctl.GetHeight()), (12, 9))
        with self.assertRaises(ValueError):
            self.ctl.LoadImageFromDb(cell)  # closed
        with self.assertRaises(TypeError):
            self.ctl.LoadImageFromDb(object())

    def test_missing_cells_are_refused_and_names_are_never_sql(self):
        for table, column, row in [("nosuch", "img", 7), ("pics", "nosuch", 7), ("pics", "img", 8),
                                   ("pics; DROP TABLE pics", "img", 7)]:
            with self.assertRaises(vellumark.VellumarkError) as caught:
                vellumark.Field(self.db, table, column, row)
            self.assertEqual(caught.exception.code, 0x80004005)
            self.assertTrue(caught.exception.message)
        self.assertIsNone(self.cell_length())  # the table is still there, its cell untouched

    def test_enumerations_and_declared_types_in_values_and_help(self):
        self.assertEqual(sorted(vellumark.enumerations()), ["Appearance", "BackStyle", "ImageAlign", "TiffCompression"])
        self.assertEqual(len(vellumark.BackStyle), 54)
        self.assertEqual(vellumark.BackStyle.SolidDiamond, 53)
        self.assertEqual(vellumark.ImageAlign["None"], 0)
        self.ctl.Align = vellumark.ImageAlign.BottomRight
        self.assertIs(self.ctl.Align, vellumark.ImageAlign.BottomRight)
        self.assertIs(self.ctl.align, vellumark.ImageAlign.BottomRight)
        self.assertEqual(self.ctl.Align, 7)
        align = vellumark.Control.Align.__doc__
        self.assertIn("property ImageAlign Align  [DISPID 1]", align)
        self.assertIn("ImageAlign: 0 None, 1 Top, 2 TopLeft", align)
        self.assertIn("OLE_COLOR BackColor)", vellumark.Control.NewImage.__doc__)
        self.assertIn("Field (IUnknown)", vellumark.Control.LoadImageFromDb.__doc__)
        self.assertEqual(vellumark.member("TiffCompression").result_type_name, "TiffCompression")


if __name__ == "__main__":
    unittest.main()
