"""Batch work: one script or Python function applied to many images, each
in a fresh control, over a local process pool (or, given a Dask client, over
its cluster). One bad file never stops the batch: its failure is collected.

    from vellumark import batch
    results = batch.run_script('Invert\\nSaveAsPng "{out}"', files, "out", jobs=4)
    results = batch.apply(my_function, files, jobs=4)   # my_function(control, path)

Command line (also `vellumark batch ...`):

    python3 -m vellumark.batch SCRIPT FILES... --out DIR [--jobs N] [--scheduler ADDRESS]
"""
import argparse
import concurrent.futures
import multiprocessing
import os
import sys
from collections import namedtuple

Result = namedtuple("Result", "file ok value errors")
Result.__doc__ = ("The outcome for one file: ok, the task's value (script: its printed results) and, on "
                  "failure, the reasons (the CLI's error lines for a script).")

WIDTH, HEIGHT = 640, 480


def out_name(path, out_dir):
    """DIR/NAME, NAME being the file's name without its extension."""
    return os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0])


def _load(control, path):
    """Loads `path`; answers None, or why it was refused."""
    if not os.path.isfile(path):
        return "no such file"
    control.LoadImage(os.path.abspath(path))
    if control.GetWidth() > 0:
        return None
    from .script import _last_error
    return "cannot load: " + _last_error(control)


def script_task(script, path, out_dir, size=(WIDTH, HEIGHT)):
    """Loads `path` into a fresh control and runs `script` on it, `{out}` in
    string literals standing for DIR/NAME."""
    from .control import Control
    from .script import ScriptRun
    with Control(*size) as control:
        refused = _load(control, path)
        if refused:
            return Result(path, False, None, (refused,))
        run = ScriptRun(control, {"{out}": out_name(path, out_dir)})
        ok = run.run(script)
        return Result(path, ok, tuple(run.output), tuple(run.errors))


def function_task(function, path, size=(WIDTH, HEIGHT)):
    """Loads `path` into a fresh control and answers function(control, path)."""
    from .control import Control
    with Control(*size) as control:
        refused = _load(control, path)
        if refused:
            return Result(path, False, None, (refused,))
        return Result(path, True, function(control, path), ())


def _guarded(task, path, *args):
    # Runs in the worker: any exception becomes this file's failure.
    try:
        return task(*args)
    except Exception as exc:  # the task's own fault, reported per file
        return Result(path, False, None, ("%s: %s" % (type(exc).__name__, exc),))


def _pool(jobs):
    # Fresh interpreters: a worker shares no library state with the caller.
    return concurrent.futures.ProcessPoolExecutor(max_workers=jobs, mp_context=multiprocessing.get_context("spawn"))


def _run_local(calls, jobs, report):
    results = {}
    pending = dict(calls)
    while pending:
        broken = {}
        with _pool(jobs) as pool:
            futures = {pool.submit(_guarded, *call): path for path, call in pending.items()}
            for future in concurrent.futures.as_completed(futures):
                path = futures[future]
                try:
                    results[path] = future.result()
                    report(results[path])
                except concurrent.futures.process.BrokenProcessPool:
                    broken[path] = pending[path]
        if not broken:
            break
        if len(broken) == 1 or jobs == 1:
            # Alone in its own worker: a file that still kills it is refused.
            for path, call in broken.items():
                with _pool(1) as pool:
                    try:
                        results[path] = pool.submit(_guarded, *call).result()
                    except concurrent.futures.process.BrokenProcessPool:
                        results[path] = Result(path, False, None, ("the worker died on this file",))
                report(results[path])
            break
        pending, jobs = broken, 1
    return results


def _run_dask(calls, client, report):
    futures = {client.submit(_guarded, *call, pure=False): path for path, call in calls.items()}
    results = {}
    from distributed import as_completed
    for future in as_completed(list(futures)):
        path = futures[future]
        try:
            results[path] = future.result()
        except Exception as exc:  # a lost worker or task
            results[path] = Result(path, False, None, ("%s: %s" % (type(exc).__name__, exc),))
        report(results[path])
    return results


def _run(calls, jobs, client, progress):
    done = [0]

    def report(result):
        done[0] += 1
        if progress:
            progress(done[0], len(calls), result)

    results = _run_dask(calls, client, report) if client is not None else _run_local(calls, jobs or os.cpu_count(),
                                                                                     report)
    return [results[path] for path in calls]


def run_script(script, files, out_dir, jobs=None, client=None, progress=None, size=(WIDTH, HEIGHT)):
    """Runs `script` (the CLI's statement syntax) on every file; answers
    the Results in the order of `files`. `progress(done, total, result)` is
    called as files finish. With a Dask `client` the tasks run on its cluster."""
    os.makedirs(out_dir, exist_ok=True)
    calls = {path: (script_task, path, script, path, out_dir, size) for path in dict.fromkeys(files)}
    return _run(calls, jobs, client, progress)


def apply(function, files, jobs=None, client=None, progress=None, size=(WIDTH, HEIGHT)):
    """Answers function(control, path) for every file, each in a fresh
    control (`function` must be importable by the workers)."""
    calls = {path: (function_task, path, function, path, size) for path in dict.fromkeys(files)}
    return _run(calls, jobs, client, progress)


def _progress_bar(stream):
    def show(done, total, result):
        width = 30
        filled = width * done // total
        stream.write("\r[%s%s] %d/%d" % ("#" * filled, "." * (width - filled), done, total))
        if done == total:
            stream.write("\r\033[K")
        stream.flush()
    return show


def main(argv=None):
    parser = argparse.ArgumentParser(prog="vellumark batch",
                                     description="Loads each FILE into a fresh control and runs SCRIPT on it; "
                                                 "{out} in a string literal stands for DIR/NAME.")
    parser.add_argument("script", metavar="SCRIPT")
    parser.add_argument("files", metavar="FILES", nargs="+")
    parser.add_argument("--out", metavar="DIR", required=True)
    parser.add_argument("--jobs", metavar="N", type=int, default=None)
    parser.add_argument("--scheduler", metavar="ADDRESS", default=None)
    args = parser.parse_args(argv)
    if args.jobs is not None and args.jobs < 1:
        parser.error("--jobs must be 1 or more")
    try:
        with open(args.script, encoding="utf-8", errors="surrogateescape") as f:
            script = f.read()
    except OSError as exc:
        print("vellumark: cannot open %s: %s" % (args.script, exc.strerror), file=sys.stderr)
        return 2
    client = None
    if args.scheduler:
        try:
            from distributed import Client
        except ImportError:
            print("vellumark: --scheduler needs Dask (python3-distributed)", file=sys.stderr)
            return 2
        client = Client(args.scheduler)
    progress = _progress_bar(sys.stderr) if sys.stderr.isatty() else None
    try:
        results = run_script(script, args.files, args.out, jobs=args.jobs, client=client, progress=progress)
    finally:
        if client is not None:
            client.close()
    failed = [r for r in results if not r.ok]
    for r in failed:
        for reason in r.errors or ("failed",):
            print("%s: %s" % (r.file, reason), file=sys.stderr)
    print("%d done, %d failed" % (len(results) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
