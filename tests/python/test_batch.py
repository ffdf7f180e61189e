"""vellumark.batch and `vellumark batch`: the same outputs serially and over
a pool, refused files collected, the CLI's report and exit status."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import vellumark
from vellumark import batch, script

import batch_tasks

SCRIPT = 'Invert\nBlurBox 2, False\nGetWidth\nSaveAsPng "{out}"\n'
GOOD = {"wide": (40, 10), "tall": (9, 31), "dot": (1, 1)}


class BatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        with vellumark.Control(64, 64) as c:
            for i, (name, (w, h)) in enumerate(GOOD.items()):
                c.NewImage(w, h, 96, 0x102030 * (i + 1))
                c.SaveAsPng(cls.path(name))
        with open(cls.path("wide.png"), "rb") as f:
            head = f.read(60)
        cls.write("cut.png", head)  # a PNG cut short
        cls.write("text.jpg", b"not an image")
        cls.write("empty.bmp", b"")
        cls.good = [cls.path(n + ".png") for n in GOOD]
        cls.bad = [cls.path(n) for n in ("cut.png", "text.jpg", "empty.bmp", "missing.gif")]
        cls.files = cls.good[:2] + cls.bad[:2] + cls.good[2:] + cls.bad[2:]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp, name)

    @classmethod
    def write(cls, name, data):
        with open(cls.path(name), "wb") as f:
            f.write(data)

    def outputs(self, out):
        found = {}
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                found[name] = f.read()
        return found

    def test_pool_gives_the_serial_outputs_and_lists_the_refused_files(self):
        runs = {}
        for jobs in (1, 2):
            out = tempfile.mkdtemp(dir=self.tmp)
            seen = []
            results = batch.run_script(SCRIPT, self.files, out, jobs=jobs, progress=lambda d, t, r: seen.append(d))
            self.assertEqual([r.file for r in results], self.files)  # in the order given
            self.assertEqual(sorted(seen), list(range(1, len(self.files) + 1)))
            runs[jobs] = (self.outputs(out), [(r.file, r.ok) for r in results])
            ok = {r.file: r for r in results if r.ok}
            self.assertEqual(set(ok), set(self.good))
            self.assertEqual(ok[self.good[0]].value, ("40", "True"))
        self.assertEqual(runs[1], runs[2])
        self.assertEqual(sorted(runs[1][0]), ["dot.png", "tall.png", "wide.png"])
        with vellumark.Control(64, 64) as c:  # the effect was applied
            c.LoadImage(os.path.join(out, "tall.png"))
            self.assertEqual((c.GetWidth(), c.GetHeight()), (9, 31))

    def test_statement_errors_and_failed_saves_fail_the_file(self):
        out = tempfile.mkdtemp(dir=self.tmp)
        cases = [  # script, expected error line
            ("Invert\nNoSuchMember 1\n", "error: 2: NoSuchMember: Unknown name (0x80020006)"),
            ('BlurGauss "x", 2\n', "error: 1: BlurGauss: Type mismatch in argument Horizontal (0x80020005)"),
            ('SaveAsPng "%s/no/such/folder/x"\n' % out, "error: 1: SaveAsPng: not written: "),
            ("GetWidth\n.expect 41\n", "error: 2: .expect: expected '41', got '40'"),
            ('Invert "unterminated\n', "error: 1: Invert: Unterminated string (0x800A03EA)"),
        ]
        for text, error in cases:
            with self.subTest(script=text):
                [result] = batch.run_script(text, self.good[:1], out, jobs=1)
                self.assertFalse(result.ok)
                self.assertTrue(result.errors[0].startswith(error), result.errors)

    def test_function_tasks_collect_values_and_survive_failing_and_dying_workers(self):
        doomed = self.path("die.png")
        raising = self.path("raise.png")
        for name in (doomed, raising):
            shutil.copy(self.good[0], name)
        results = batch.apply(batch_tasks.width_or_die, [self.good[1], doomed, raising, self.good[0]], jobs=2)
        self.assertEqual([(r.ok, r.value) for r in results], [(True, 9), (False, None), (False, None), (True, 40)])
        self.assertIn("worker died", results[1].errors[0])
        self.assertEqual(results[2].errors, ("RuntimeError: refused by the task",))

    def test_literals_parse_as_the_cli_reads_them(self):
        cases = [("12", 12), ("-12", -12), ("0x1F", 31), ("&H80000005", -2147483643), ("1.5", 1.5),
                 ("-2e3", -2000.0), ("3000000000", 3e9), ("true", True), ("False", False),
                 ('"a ""b"", {out}"', 'a "b", /o/x')]
        for text, value in cases:
            with self.subTest(text=text):
                self.assertEqual(script.parse_literal(text, {"{out}": "/o/x"}), value)
        for text in ("", "0x", "&H1FFFFFFFF", '"open', '"a"b"', "1.2.3", "ten"):
            with self.subTest(bad=text), self.assertRaises(script.ScriptSyntaxError):
                script.parse_literal(text)
        self.assertEqual(script.parse_line('DrawText(1, 2, "x, y")'), ("call", "DrawText", [1, 2, "x, y"]))
        self.assertEqual(script.parse_line("Align = 7"), ("assign", "Align", [7]))
        self.assertEqual(script.parse_line("  ' note"), (None, "", []))


class BatchCommandTest(unittest.TestCase):
    """`vellumark batch` through the CLI program (VELLUMARK_CLI)."""

    def setUp(self):
        self.cli = os.environ.get("VELLUMARK_CLI")
        if not self.cli:
            self.skipTest("VELLUMARK_CLI names no vellumark program")
        self.tmp = tempfile.mkdtemp()
        with vellumark.Control(32, 32) as c:
            c.NewImage(5, 4, 96, 0xFF)
            c.SaveAsPng(os.path.join(self.tmp, "a"))
        with open(os.path.join(self.tmp, "b.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n broken")
        self.script = os.path.join(self.tmp, "s.vm")
        with open(self.script, "w") as f:
            f.write('Rotate90\nSaveAsBmp "{out}"\n')

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def batch(self, *files, jobs="2"):
        env = dict(os.environ, VELLUMARK_PYTHON=sys.executable)
        return subprocess.run([self.cli, "batch", self.script, *files, "--out", os.path.join(self.tmp, "out"),
                               "--jobs", jobs], capture_output=True, text=True, env=env, timeout=120)

    def test_report_refused_files_and_exit_status(self):
        a, b = os.path.join(self.tmp, "a.png"), os.path.join(self.tmp, "b.png")
        mixed = self.batch(a, b)
        self.assertEqual(mixed.returncode, 1, mixed.stderr)
        self.assertEqual(mixed.stdout.splitlines()[-1], "1 done, 1 failed")
        self.assertIn(b + ": cannot load", mixed.stderr)
        self.assertNotIn(a, mixed.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, "out", "a.bmp")))
        clean = self.batch(a, jobs="1")
        self.assertEqual((clean.returncode, clean.stdout.splitlines()[-1]), (0, "1 done, 0 failed"))
        self.assertEqual(self.batch(a, jobs="0").returncode, 2)


if __name__ == "__main__":
    unittest.main()
