"""CPU at rest: the share of one core used by velmo-desktop's processes (the program and its
descendants: WebKit's web and network processes) during a quiet period with a page open,
beside the minimal WebKitGTK window program (startup-minimal-window) on the same pages, in
one run:

  demo page    the bundled demo device app (tools/demo-device-app/serve.py), after it loaded
               and painted, with nothing happening (hearing stopped, no input)
  static page  bench/at_rest/static.html (no script, no animation), from the same origin

Every program runs in one private session of the end-to-end harness (Xvfb, session bus,
PulseAudio), with the harness's environment (WebKit's default rendering: without a GPU, Mesa's
software OpenGL). Pages are served on the dev origin, the only one the shell opens, under
the harness's machine-wide lock for that port. Each sample: start the program, wait until the
server saw the page's load (the demo page's "loaded" report; the static page's request), let
it settle, then sum utime and stime of the process tree over the measured period (from
/proc/PID/stat). Rounds alternate the order of the programs; the median of the rounds is
reported.

Goal: velmo-desktop on the demo page at rest within 0.1 percentage points of a core of
velmo-desktop on the static page.

Usage: /usr/bin/python3 bench/at_rest/measure.py BUILD_DIR [--seconds 30] [--settle 5] [--rounds 1]
       [--env NAME=VALUE ...]   (for example --env WEBKIT_DISABLE_DMABUF_RENDERER=1)"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo-device-app"))

from tls_server import TlsServer, bind_waiting, server_context  # noqa: E402
from velmo_e2e.port_lock import PortLock  # noqa: E402
from velmo_e2e.processes import wait_until  # noqa: E402
from velmo_e2e.session import Session  # noqa: E402
from velmo_e2e.shell import Program  # noqa: E402

GOAL_POINTS = 0.1
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt; configure with the dev preset")


# Process trees ------------------------------------------------------------------------------
def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (field 3 onwards), or None."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as file:
            text = file.read()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()


def process_tree(root):
    """root and all of its descendants that run now."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = _stat_fields(entry)
            if fields:
                children.setdefault(int(fields[1]), []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def cpu_ticks(pids):
    """{pid: utime + stime} of the processes that still run."""
    ticks = {}
    for pid in pids:
        fields = _stat_fields(pid)
        if fields:
            ticks[pid] = int(fields[11]) + int(fields[12])
    return ticks


def tree_cpu_percent(root, seconds):
    """The share of one core (percent) that root's process tree used over the next `seconds`."""
    before = cpu_ticks(process_tree(root))
    started = time.monotonic()
    time.sleep(seconds)
    after = cpu_ticks(process_tree(root))
    elapsed = time.monotonic() - started
    used = sum(after[pid] - before.get(pid, 0) for pid in after)
    return 100.0 * used / CLOCK_TICKS / elapsed, len(after)


# Servers ------------------------------------------------------------------------------------
class DemoServer:
    """tools/demo-device-app/serve.py on the dev origin; loaded() counts its "loaded" reports."""

    def __init__(self, host, port, cert, key):
        self._lines = []
        self._process = subprocess.Popen(
            ["/usr/bin/python3", "-I", "-B", os.path.join(ROOT, "tools", "demo-device-app", "serve.py"), host,
             str(port), cert, key], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: any(line.startswith("serving") for line in self._lines), timeout=300, interval=0.1,
                   what="the demo server")

    def _read(self):
        for line in self._process.stdout:
            self._lines.append(line.rstrip("\n"))

    def loads(self):
        return sum(1 for line in self._lines if line.startswith("loaded "))

    def close(self):
        self._process.terminate()
        self._process.wait(timeout=30)


class StaticServer:
    """static.html at / of the dev origin; loads() counts its requests."""

    def __init__(self, host, port, cert, key):
        with open(os.path.join(HERE, "static.html"), "rb") as file:
            page = file.read()
        owner = self
        self._loads = 0

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, format, *args):  # noqa: A002 - the base class's name
                pass

            def do_GET(self):
                found = self.path == "/"
                body = page if found else b"Not found\n"
                self.send_response(200 if found else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8" if found else "text/plain")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                if found:
                    owner._loads += 1

        tls = server_context(cert, key)
        self._server = bind_waiting(lambda address: TlsServer(address, tls, Handler), host, port)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def loads(self):
        return self._loads

    def close(self):
        self._server.shutdown()
        self._server.server_close()


# Measuring ----------------------------------------------------------------------------------
def measure_once(session, server, argv, name, settle, seconds):
    seen = server.loads()
    program = Program(session, argv, session.unique_name(name))
    try:
        wait_until(lambda: server.loads() > seen, timeout=120, interval=0.05, what=f"{name}'s page to load")
        time.sleep(settle)
        if not program.running():
            raise SystemExit(f"{name} ended early:\n{program.stderr()}")
        return tree_cpu_percent(program.pid, seconds)
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=30.0, help="the measured period of each sample")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds between the load and the measurement")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the measured programs")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    cert = cache_value(build, "VELMO_DEV_TRUSTED_CERT")
    key = os.path.join(os.path.dirname(cert), "key.pem")
    origin = cache_value(build, "VELMO_DEVICE_APP_ORIGIN")
    host_port = origin.split("://", 1)[1]
    host, _, port_text = host_port.partition(":")
    port = int(port_text or 443)
    programs = {
        "velmo-desktop": [os.path.join(build, "src", "velmo-desktop")],
        "minimal window": [os.path.join(build, "bench", "startup-minimal-window"), origin + "/", cert, host],
    }
    pages = {"demo page": DemoServer, "static page": StaticServer}
    results = {(page, name): [] for page in pages for name in programs}
    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}", flush=True)
    with PortLock(port), Session("bench-at-rest") as session:
        for assignment in options.env:
            variable, _, value = assignment.partition("=")
            session.env[variable] = value
        for page, server_type in pages.items():
            server = server_type(host, port, cert, key)
            try:
                for round_number in range(options.rounds):
                    order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
                    for name in order:
                        percent, processes = measure_once(session, server, programs[name], name.replace(" ", "-"),
                                                          options.settle, options.seconds)
                        results[(page, name)].append(percent)
                        print(f"  {page:<12} {name:<15} {percent:7.2f} % of a core ({processes} processes)",
                              flush=True)
            finally:
                server.close()
    print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")

    print(f"\n{'page':<14}{'velmo-desktop (% of a core)':>30}{'minimal window (% of a core)':>31}")
    medians = {}
    for page in pages:
        row = [statistics.median(results[(page, name)]) for name in programs]
        medians[page] = row
        print(f"{page:<14}{row[0]:>30.2f}{row[1]:>31.2f}")
    difference = round(medians["demo page"][0] - medians["static page"][0], 2) + 0.0  # never "-0.00"
    print(f"\nmedians of {options.rounds} round(s) of {options.seconds:.0f} s at rest")
    print(f"velmo-desktop, demo page minus static page: {difference:+.2f} percentage points of a core"
          f" (goal at most {GOAL_POINTS}) {'met' if difference <= GOAL_POINTS else 'NOT met'}")


if __name__ == "__main__":
    main()
