"""Owns every process the harness starts: each runs in a process group of its own, and
stopping it stops the whole group (a shell's WebKit children, a bus's activated services)."""
import ctypes
import os
import signal
import subprocess
import time


class ProcessGroups:
    def __init__(self):
        self._running = []

    def start(self, argv, *, env, cwd=None, stdin=subprocess.DEVNULL, stdout=None, stderr=None, pass_fds=()):
        process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
                                   pass_fds=pass_fds, start_new_session=True, preexec_fn=_die_with_parent)
        self._running.append(process)
        return process

    def stop(self, process, grace_seconds=5.0):
        """Ends the process and everything left in its group: SIGTERM, then SIGKILL after the grace time."""
        self._signal_group(process, signal.SIGTERM)
        try:
            process.wait(timeout=grace_seconds)
        except subprocess.TimeoutExpired:
            self._signal_group(process, signal.SIGKILL)
            process.wait()
        # The leader may have ended on its own while children of its group live on.
        self._signal_group(process, signal.SIGKILL)
        if process in self._running:
            self._running.remove(process)

    def forget_exited(self, process):
        """Kills what is left of the group of a process that has ended by itself."""
        self._signal_group(process, signal.SIGKILL)
        if process in self._running:
            self._running.remove(process)

    def stop_all(self):
        for process in reversed(list(self._running)):
            self.stop(process)

    @staticmethod
    def _signal_group(process, signal_number):
        try:
            os.killpg(process.pid, signal_number)
        except (ProcessLookupError, PermissionError):
            pass


def pids_running(program):
    """Processes whose executable is `program`: the harness finds programs it did not start
    itself this way (a desktop's opener or an installer started them)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == program:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def pids_with_argument(argument):
    """Processes with `argument` on their command line (a script run by its interpreter)."""
    found = []
    wanted = os.fsencode(argument)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as file:
                    if wanted in file.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
    return found


_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in the child before exec: if the harness itself is killed (a ctest time-out, a
    kill), the kernel ends this child too, so no display, bus or audio server is left behind."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Polls predicate until it returns a true value, which is returned; TimeoutError after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)
