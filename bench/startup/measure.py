"""Start-up measurement: time from process start to the first page-load-finished, and the
resident memory of the UI process, for velmo-desktop and for the minimal WebKitGTK window
program (startup-minimal-window), side by side in one run on the same page.

Both programs run in one private session of the end-to-end harness (Xvfb, session bus,
PulseAudio) and load the same agent page from the dev origin. The page posts to the server
from its load event; the time of that request, on the measuring process's monotonic clock,
is the load-finished time, observed identically for both. The resident memory is VmRSS of
the started process (the UI process; WebKit's web and network processes are not counted),
read at load-finished and again after a settling second. Rounds alternate the two programs;
the first round of each is a warm-up and is not counted.

Usage: /usr/bin/python3 bench/startup/measure.py BUILD_DIR [--rounds N]"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from velmo_e2e.config import Config  # noqa: E402
from velmo_e2e.device_app_server import Servers  # noqa: E402
from velmo_e2e.processes import wait_until  # noqa: E402
from velmo_e2e.session import Session  # noqa: E402
from velmo_e2e.shell import Program  # noqa: E402

TIME_GOAL_RATIO = 1.15
MEMORY_GOAL_MB = 10.0


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt; configure with the dev preset")


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as file:
        for line in file:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure_once(session, servers, argv, name):
    seen = len(servers.hub.requests)
    started = time.monotonic()
    program = Program(session, argv, session.unique_name(name))
    try:
        def loaded():
            for origin, method, path, at in servers.hub.requests[seen:]:
                if origin == servers.device_app.origin and method == "POST" and path == "/__e2e/loaded":
                    return at
            return None
        loaded_at = wait_until(loaded, timeout=120, interval=0.005, what=f"{name}'s page to load")
        rss_at_load = rss_kib(program.pid)
        time.sleep(1.0)
        rss_settled = rss_kib(program.pid)
        return loaded_at - started, rss_at_load, rss_settled
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    cert = cache_value(build, "VELMO_DEV_TRUSTED_CERT")
    config = Config(shell=os.path.join(build, "src", "velmo-desktop"),
                    minimal_window=os.path.join(build, "bench", "startup-minimal-window"),
                    cert=cert, key=os.path.join(os.path.dirname(cert), "key.pem"),
                    device_app_origin=cache_value(build, "VELMO_DEVICE_APP_ORIGIN"),
                    app_identifier=cache_value(build, "VELMO_APP_IDENTIFIER"),
                    artifacts_dir=os.path.join(build, "bench", "startup-artifacts"))
    address = config.device_app_origin + "/"
    programs = {
        "velmo-desktop": [config.shell],
        "minimal window": [config.minimal_window, address, config.cert, config.device_app_host],
    }
    results = {name: [] for name in programs}
    with Session("bench") as session, Servers(config) as servers:
        for round_number in range(options.rounds + 1):
            order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
            for name in order:
                sample = measure_once(session, servers, programs[name], name.replace(" ", "-"))
                if round_number > 0:
                    results[name].append(sample)

    print(f"{'program':<16}{'load-finished (s)':>20}{'RSS at load (MB)':>19}{'RSS settled (MB)':>19}")
    medians = {}
    for name, samples in results.items():
        seconds = statistics.median(sample[0] for sample in samples)
        at_load = statistics.median(sample[1] for sample in samples) / 1024
        settled = statistics.median(sample[2] for sample in samples) / 1024
        medians[name] = (seconds, at_load, settled)
        print(f"{name:<16}{seconds:>20.3f}{at_load:>19.1f}{settled:>19.1f}")
    shell, minimal = medians["velmo-desktop"], medians["minimal window"]
    ratio = shell[0] / minimal[0]
    extra = shell[2] - minimal[2]
    print(f"\nmedians of {options.rounds} rounds (after one warm-up round each)")
    print(f"time ratio velmo-desktop / minimal window: {ratio:.3f} (goal at most {TIME_GOAL_RATIO})"
          f" {'met' if ratio <= TIME_GOAL_RATIO else 'NOT met'}")
    print(f"memory above the minimal window (settled): {extra:+.1f} MB (goal at most {MEMORY_GOAL_MB:.0f} MB)"
          f" {'met' if extra <= MEMORY_GOAL_MB else 'NOT met'}")


if __name__ == "__main__":
    main()
