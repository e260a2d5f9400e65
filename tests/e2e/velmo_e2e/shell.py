"""Starting velmo-desktop (or another program) inside a session and watching it end."""
import subprocess

from .processes import wait_until
from . import x11


class Program:
    """A process started in the session, its stdout and stderr captured to files."""

    def __init__(self, session, argv, name, env=None):
        self.session = session
        self.name = name
        self.argv = argv
        self._stdout_path = session.path("logs", f"{name}.stdout")
        self._stderr_path = session.path("logs", f"{name}.stderr")
        with open(self._stdout_path, "wb") as stdout, open(self._stderr_path, "wb") as stderr:
            self.process = session.processes.start(argv, env={**session.env, **(env or {})}, cwd=session.path("home"),
                                                   stdout=stdout, stderr=stderr)
        self.pid = self.process.pid

    def wait(self, timeout=90):
        """The exit status; TimeoutError if the program is still running after timeout."""
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} (pid {self.pid}) still runs after {timeout} s") from None
        self.session.processes.forget_exited(self.process)
        return status

    def running(self):
        return self.process.poll() is None

    def stop(self):
        self.session.processes.stop(self.process)

    def stderr(self):
        with open(self._stderr_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def stdout(self):
        with open(self._stdout_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    # The program's window -----------------------------------------------------------------
    def window(self, timeout=90):
        return x11.wait_for_window_of(self.session, self.pid, timeout)

    def close_window(self, timeout=90):
        x11.request_close(self.session, self.window(timeout))


def start_shell(session, config, *args, name=None, env=None):
    """Starts velmo-desktop with the given arguments after the program path (and `env` added
    to the session's environment)."""
    return Program(session, [config.shell, *args], name or session.unique_name("velmo-desktop"), env)


def wait_for_bus_name(session, name, timeout=90):
    """Waits until name is owned on the session's bus (the running instance's application id)."""
    return wait_until(lambda: session.bus_name_has_owner(name), timeout, interval=0.2,
                      what=f"{name} on the session bus")
