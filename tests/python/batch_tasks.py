"""Python-function tasks for test_batch (importable by the pool's workers)."""
import os
import signal


def width_or_die(control, path):
    if "die" in os.path.basename(path):
        os.kill(os.getpid(), signal.SIGKILL)  # a worker lost mid-batch
    if "raise" in os.path.basename(path):
        raise RuntimeError("refused by the task")
    return control.GetWidth()
