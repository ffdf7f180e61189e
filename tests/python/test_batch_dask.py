"""vellumark.batch over a Dask cluster: a 2-worker LocalCluster on loopback
gives the serial run's output files and refused files."""
import os
import shutil
import tempfile
import unittest

import vellumark
from vellumark import batch

try:
    from distributed import Client, LocalCluster
except ImportError:  # Debian's python3-distributed serves /usr/bin/python3 only
    LocalCluster = None

def read(path):
    with open(path, "rb") as f:
        return f.read()


SCRIPT = 'Invert\nMosaic 3\nSaveAsPng "{out}"\n'


@unittest.skipIf(LocalCluster is None, "Dask (distributed) is not installed for this interpreter")
class DaskBatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.files = []
        with vellumark.Control(64, 64) as c:
            for i, (w, h) in enumerate([(30, 20), (7, 40), (64, 3)]):
                c.NewImage(w, h, 96, 0x204060 + i * 0x100)
                c.SaveAsPng(os.path.join(cls.tmp, "img%d" % i))
                cls.files.append(os.path.join(cls.tmp, "img%d.png" % i))
        for name, data in (("cut.png", read(cls.files[0])[:50]), ("text.tif", b"II*\0 nope")):
            with open(os.path.join(cls.tmp, name), "wb") as f:
                f.write(data)
            cls.files.insert(1, os.path.join(cls.tmp, name))
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                   dashboard_address=None)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.tmp)

    def outputs(self, out):
        return {n: read(os.path.join(out, n)) for n in sorted(os.listdir(out))}

    def test_cluster_gives_the_serial_outputs_and_refused_files(self):
        serial, dask = os.path.join(self.tmp, "serial"), os.path.join(self.tmp, "dask")
        expected = batch.run_script(SCRIPT, self.files, serial, jobs=1)
        progress = []
        got = batch.run_script(SCRIPT, self.files, dask, client=self.client,
                               progress=lambda done, total, r: progress.append((done, total)))
        self.assertEqual([(r.file, r.ok, r.errors) for r in got], [(r.file, r.ok, r.errors) for r in expected])
        self.assertEqual(self.outputs(dask), self.outputs(serial))
        self.assertEqual(sorted(self.outputs(dask)), ["img0.png", "img1.png", "img2.png"])
        refused = [os.path.basename(r.file) for r in got if not r.ok]
        self.assertEqual(sorted(refused), ["cut.png", "text.tif"])
        self.assertEqual(progress[-1], (len(self.files), len(self.files)))

    def test_cli_runs_on_a_scheduler_address(self):
        out = os.path.join(self.tmp, "cli")
        script = os.path.join(self.tmp, "s.vm")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.assertEqual(batch.main([script, *self.files, "--out", out, "--scheduler", self.cluster.scheduler_address]),
                         1)
        self.assertEqual(sorted(os.listdir(out)), ["img0.png", "img1.png", "img2.png"])


if __name__ == "__main__":
    unittest.main()
