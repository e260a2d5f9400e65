"""Large call bodies, end to end through the real program (not asserted anywhere).

A foreign iframe in the device-app page posts --megabytes MiB to invoke/no_such_command; at
the same moment the device-app page starts calling call_sound_stop, one call after the
other. Reports how long the large call took to be answered, the longest wait of a small call
while it ran (how long the UI thread was held), and the peak resident memory of the shell's
UI process (VmHWM) before and after. Then the same body is posted to call_sound_stop from
the device-app page itself (a call that is allowed, so only the size limit stops it).

Runs in one private session of the end-to-end harness (Xvfb, session bus, PulseAudio).

Usage: /usr/bin/python3 bench/ipc/large_body.py BUILD_DIR [--megabytes N]"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from velmo_e2e.config import Config  # noqa: E402
from velmo_e2e.device_app_server import Servers  # noqa: E402
from velmo_e2e.session import Session  # noqa: E402
from velmo_e2e.shell import Program  # noqa: E402

# Small calls, one after the other, until window.__stop is set; records the longest wait.
SMALL_CALLS = """
window.__stop = false;
window.__longest = 0;
window.__calls = 0;
(async () => {
  while (!window.__stop) {
    const sent = performance.now();
    await window.velmoDesktop.invoke("call_sound_stop");
    window.__longest = Math.max(window.__longest, performance.now() - sent);
    window.__calls++;
  }
})();
return true;
"""

LARGE_CALL = """
const pad = "x".repeat(%d * 1024 * 1024);
const sent = performance.now();
let answer;
try {
  answer = await window.velmoDesktop.invoke(%s, {pad});
} catch (error) {
  answer = error;
}
return {ms: performance.now() - sent, answer};
"""

STOP_SMALL_CALLS = "window.__stop = true; return {longest: window.__longest, calls: window.__calls};"


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt; configure with the dev preset")


def peak_memory_mib(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as file:
        for line in file:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=60)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    cert = cache_value(build, "VELMO_DEV_TRUSTED_CERT")
    config = Config(shell=os.path.join(build, "src", "velmo-desktop"), minimal_window="",
                    cert=cert, key=os.path.join(os.path.dirname(cert), "key.pem"),
                    device_app_origin=cache_value(build, "VELMO_DEVICE_APP_ORIGIN"),
                    app_identifier=cache_value(build, "VELMO_APP_IDENTIFIER"),
                    artifacts_dir=os.path.join(build, "bench", "ipc-artifacts"))
    with Session("ipc-bench") as session, Servers(config) as servers:
        other = servers.https("localhost")
        shell = Program(session, [config.shell], session.unique_name("velmo-desktop"))
        try:
            page = servers.hub.wait_for_page(lambda p: p.top and p.origin == config.device_app_origin, timeout=120,
                                             what="the device-app page")
            page.run("add_iframe", src=other.url("/embedded"))
            frame = servers.hub.wait_for_page(lambda p: not p.top and p.origin == other.origin, timeout=60,
                                              what="the foreign frame")
            for caller, command in ((frame, "no_such_command"), (page, "call_sound_stop")):
                before = peak_memory_mib(shell.pid)
                page.evaluate(SMALL_CALLS)
                large = caller.evaluate(LARGE_CALL % (options.megabytes, json.dumps(command)), timeout=600)
                small = page.evaluate(STOP_SMALL_CALLS)
                after = peak_memory_mib(shell.pid)
                where = "foreign frame" if caller is frame else "device-app page"
                print(f"{options.megabytes} MiB to {command} from the {where}: answered after {large['ms']:.0f} ms "
                      f"with {large['answer']!r}; longest small call meanwhile {small['longest']:.0f} ms "
                      f"({small['calls']} calls); UI process peak memory {before:.0f} MiB before, {after:.0f} MiB after")
        finally:
            shell.stop()


if __name__ == "__main__":
    main()
