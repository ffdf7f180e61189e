"""Batch throughput: images per second through vellumark.batch with 1, 2
and 4 workers (a process pool; --scheduler ADDRESS uses a Dask cluster).

    PYTHONPATH=build/python python3 bench/batch_bench.py [--images N] [--size WxH] [--scheduler ADDRESS]
"""
import argparse
import os
import tempfile
import time

import vellumark
from vellumark import batch

SCRIPT = 'BlurGauss 4, 4\nSharp 30\nSaveAsJpg "{out}"\n'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--images", type=int, default=24)
    parser.add_argument("--size", default="1024x768")
    parser.add_argument("--scheduler")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        with vellumark.Control(64, 64) as c:
            for i in range(args.images):
                c.NewImage(width, height, 96, (i * 0x0A1B2C) & 0xFFFFFF)
                c.Noisy(40)
                c.SaveAsPng(os.path.join(tmp, "in%03d" % i))
                files.append(os.path.join(tmp, "in%03d.png" % i))
        client = None
        if args.scheduler:
            from distributed import Client
            client = Client(args.scheduler)
        for jobs in (1, 2, 4):
            out = os.path.join(tmp, "out%d" % jobs)
            start = time.perf_counter()
            results = batch.run_script(SCRIPT, files, out, jobs=jobs, client=client)
            elapsed = time.perf_counter() - start
            assert all(r.ok for r in results), [r.errors for r in results if not r.ok]
            print("%d worker%s: %.1f images/s (%d images of %dx%d in %.2f s)" %
                  (jobs, "" if jobs == 1 else "s", len(files) / elapsed, len(files), width, height, elapsed))
            if client is not None:
                break  # the cluster's size is the cluster's


if __name__ == "__main__":
    main()
