"""Large call bodies, end to end through the real program (not asserted anywhere).

Three cases, each with --megabytes MiB (512 by default) of arguments:
- a foreign iframe in the device-app page posts them to invoke/call_sound_start, from a
  worker of its own (off the page's thread, which the device app's frames share);
- a foreign top-level page in the window posts two such bodies at once the same way (a
  device-app frame inside it keeps calling, refused by the access check but answered by
  the UI thread);
- the device-app page itself calls call_sound_stop with them through its API (allowed, so
  only the size limit stops it; its small calls also wait for its own thread, which makes
  the call's text).
While each runs, the device app calls call_sound_stop, one call after the other. Reports how
long the large call took to be settled and how, the longest wait of a small call meanwhile
(how long the UI thread was held), and the growth of the shell's UI process: its peak
resident memory (VmHWM, reset before each case through /proc/PID/clear_refs) over its
resident memory before. Goals: foreign bodies cost the UI process less than 64 MiB and hold
a concurrent call less than 200 ms.

Runs in one private session of the end-to-end harness (Xvfb, session bus, PulseAudio). Use
an optimised build with the dev settings:
  cmake --preset dev -B build/bench-opt -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/bench-opt --target velmo-desktop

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
# A refused call is answered too, so it measures the UI thread as well.
SMALL_CALLS = """
window.__stop = false;
window.__longest = 0;
window.__calls = 0;
(async () => {
  while (!window.__stop) {
    const sent = performance.now();
    try {
      await window.velmoDesktop.invoke("call_sound_stop");
    } catch (error) {
    }
    window.__longest = Math.max(window.__longest, performance.now() - sent);
    window.__calls++;
  }
})();
return true;
"""

# The arguments, made before the small calls start.
MAKE_PAD = 'window.__pad = "x".repeat(%d * 1024 * 1024); return true;'

# `count` calls at once with the same arguments; how long until all were settled, and how.
LARGE_CALLS = """
const pad = window.__pad;
window.__pad = null;
const sent = performance.now();
const answers = await Promise.all(Array.from({length: %d}, () =>
  window.velmoDesktop.invoke(%s, {pad}).then((value) => ({value}), (error) => ({error: String(error)}))));
return {ms: performance.now() - sent, answers};
"""

# The same from a dedicated worker of the page, posting to the command scheme as any script
# may: the body is made and sent off the page's thread, which the device app's frames share
# with it, so the small calls measure the shell, not the page's own work.
WORKER_CALLS = """
const source = `onmessage = async (event) => {
  const [address, megabytes, count] = event.data;
  const body = JSON.stringify({pad: "x".repeat(megabytes * 1024 * 1024)});
  const sent = performance.now();
  const answers = await Promise.all(Array.from({length: count}, () =>
    fetch(address, {method: "POST", body}).then(async (response) => ({value: await response.text()}),
                                                (error) => ({error: String(error)}))));
  postMessage({ms: performance.now() - sent, answers});
};`;
const worker = new Worker(URL.createObjectURL(new Blob([source], {type: "text/javascript"})));
const settled = new Promise((resolve) => { worker.onmessage = (event) => resolve(event.data); });
worker.postMessage([%s, %d, %d]);
return await settled;
"""

STOP_SMALL_CALLS = "window.__stop = true; return {longest: window.__longest, calls: window.__calls};"


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt; configure with the dev preset")


def memory_mib(pid, field):
    with open(f"/proc/{pid}/status", encoding="utf-8") as file:
        for line in file:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def reset_peak_memory(pid):
    with open(f"/proc/{pid}/clear_refs", "w", encoding="ascii") as file:
        file.write("5")


def run_case(shell, what, caller, small_caller, command, megabytes, count, from_worker):
    reset_peak_memory(shell.pid)
    before = memory_mib(shell.pid, "VmRSS")
    if from_worker:
        small_caller.evaluate(SMALL_CALLS)
        address = json.dumps(f"velmo-ipc://localhost/invoke/{command}")
        large = caller.evaluate(WORKER_CALLS % (address, megabytes, count), timeout=900)
    else:
        caller.evaluate(MAKE_PAD % megabytes, timeout=300)
        small_caller.evaluate(SMALL_CALLS)
        large = caller.evaluate(LARGE_CALLS % (count, json.dumps(command)), timeout=900)
    small = small_caller.evaluate(STOP_SMALL_CALLS)
    peak = memory_mib(shell.pid, "VmHWM")
    answers = sorted({json.dumps(answer) for answer in large["answers"]})
    print(f"{count} x {megabytes} MiB to {command} from {what}: settled after {large['ms']:.0f} ms with "
          f"{', '.join(answers)}; longest small call meanwhile {small['longest']:.0f} ms ({small['calls']} calls); "
          f"UI process {before:.0f} MiB before, peak {peak:.0f} MiB, growth {max(peak - before, 0):.0f} MiB", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--megabytes", type=int, default=512)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    cert = cache_value(build, "VELMO_DEV_TRUSTED_CERT")
    config = Config(shell=os.path.join(build, "src", "velmo-desktop"), minimal_window="",
                    cert=cert, key=os.path.join(os.path.dirname(cert), "key.pem"),
                    device_app_origin=cache_value(build, "VELMO_DEVICE_APP_ORIGIN"),
                    app_identifier=cache_value(build, "VELMO_APP_IDENTIFIER"),
                    artifacts_dir=os.path.join(build, "bench", "ipc-artifacts"))
    megabytes = options.megabytes
    with Session("ipc-bench") as session, Servers(config) as servers:
        other = servers.https("localhost")
        hub = servers.hub
        shell = Program(session, [config.shell], session.unique_name("velmo-desktop"))
        try:
            page = hub.wait_for_page(lambda p: p.top and p.origin == config.device_app_origin, timeout=120,
                                     what="the device-app page")
            page.run("add_iframe", src=other.url("/embedded"))
            frame = hub.wait_for_page(lambda p: not p.top and p.origin == other.origin, timeout=60,
                                      what="the foreign frame")
            run_case(shell, "a foreign frame's worker", frame, page, "call_sound_start", megabytes, 1, True)

            page.run("navigate", href=other.url("/elsewhere"))
            foreign = hub.wait_for_page(lambda p: p.top and p.origin == other.origin, timeout=60,
                                        what="the foreign page")
            foreign.run("add_iframe", src=servers.device_app.url("/framed"))
            framed = hub.wait_for_page(lambda p: not p.top and p.href.endswith("/framed"), timeout=60,
                                       what="the device-app frame in the foreign page")
            run_case(shell, "a foreign top-level page's worker", foreign, framed, "call_sound_start", megabytes, 2, True)

            foreign.run("navigate", href=servers.device_app.url("/again"))
            again = hub.wait_for_page(lambda p: p.top and p.href.endswith("/again"), timeout=60,
                                      what="the device-app page again")
            run_case(shell, "the device-app page", again, again, "call_sound_stop", megabytes, 1, False)
        finally:
            shell.stop()


if __name__ == "__main__":
    main()
