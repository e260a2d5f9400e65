"""The dev origin's port is fixed, so only one run at a time can serve it. Within one ctest
run the RESOURCE_LOCK orders the cases; this lock file orders every user of the port on the
machine (other build trees' cases, the benchmarks), so they queue instead of failing to bind."""
import fcntl
import os
import tempfile
import time


class PortLock:
    def __init__(self, port, timeout=480):
        self._path = os.path.join(tempfile.gettempdir(), f"velmo-e2e-port-{port}.lock")
        self._timeout = timeout
        self._fd = None

    def __enter__(self):
        fd = os.open(self._path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        deadline = time.monotonic() + self._timeout
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() >= deadline:
                    os.close(fd)
                    raise TimeoutError(f"{self._path} stayed locked for {self._timeout} s") from None
                time.sleep(0.2)
        self._fd = fd
        return self

    def __exit__(self, *exc):
        self.release()

    def release(self):
        if self._fd is not None:
            os.close(self._fd)  # closing the descriptor releases the lock
            self._fd = None
