"""Hearing measurements, end to end through the real program (not asserted anywhere):

latency  impulses played into the default sink (FLOAT32LE, 48000 Hz, stereo) by a playback
         client, and the time until the page's onmessage holds each one. Both sides read the
         same clock (the system's real-time clock: time.time() here, performance.timeOrigin +
         performance.now() in the page). The playback stream (libpulse-simple) is fed in real
         time with a 20 ms target buffer, which is part of every figure.
         Reports median and 99th percentile over --impulses impulses (goal: 40 ms and 60 ms).
cpu      CPU time of the shell's UI process during --seconds of hearing while a tone plays,
         beside parec recording the same monitor (same format, 10 ms fragments) to /dev/null
         over the same interval. Reports both and the ratio (goal: at most 2).

Both run in one private session of the end-to-end harness (Xvfb, session bus, PulseAudio).

The CPU figure also shows the UI process's own CPU with the page loaded and no hearing
(--idle-seconds before the start), so that what the hearing adds stands apart.

Usage: /usr/bin/python3 bench/hearing/measure.py BUILD_DIR [latency|cpu|both] [--impulses N] [--seconds S]"""
import argparse
import ctypes
import math
import os
import statistics
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from velmo_e2e.config import Config  # noqa: E402
from velmo_e2e.device_app_server import Servers  # noqa: E402
from velmo_e2e.processes import wait_until  # noqa: E402
from velmo_e2e.session import Session  # noqa: E402
from velmo_e2e.shell import Program  # noqa: E402

RATE = 48000
SINK = "measure_sink"

# Records, for each message that holds an impulse (a sample beyond half scale), the time the
# handler saw it; messages within 100 ms of the previous impulse belong to the same one.
START_LISTENING = """
  window.__impulses = [];
  window.__messages = 0;
  let last = -1e9;
  const channel = new window.velmoDesktop.Channel();
  channel.onmessage = (data) => {
    const now = performance.timeOrigin + performance.now();
    window.__messages++;
    const samples = new Int16Array(data);
    for (let i = 0; i < samples.length; i++) {
      if (samples[i] > 16384 || samples[i] < -16384) {
        if (now - last > 100) window.__impulses.push(now);
        last = now;
        break;
      }
    }
  };
  window.__channel = channel;
  return await window.velmoDesktop.invoke("call_sound_start", {onSound: channel});
"""


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt; configure with the dev preset")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="utf-8") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu_seconds(pid):
    """CPU seconds per thread of pid: {(tid, name): seconds}."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat", encoding="utf-8") as file:
                text = file.read()
        except FileNotFoundError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        result[(tid, name)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return result


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, math.ceil(fraction * len(ordered)) - 1)]


class SimplePlayback:
    """A playback stream through libpulse-simple (ctypes, so no extra package) with a 20 ms
    target buffer: fed in real time, the sound waits at most that long before the sink."""

    class _SampleSpec(ctypes.Structure):
        _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]

    class _BufferAttr(ctypes.Structure):
        _fields_ = [(name, ctypes.c_uint32) for name in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]

    def __init__(self, server, sink):
        os.environ["PULSE_SERVER"] = server  # read by libpulse in this process only
        self._lib = ctypes.CDLL("libpulse-simple.so.0")
        self._lib.pa_simple_new.restype = ctypes.c_void_p
        self._lib.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                              ctypes.POINTER(ctypes.c_int)]
        self._lib.pa_simple_free.argtypes = [ctypes.c_void_p]
        spec = self._SampleSpec(5, RATE, 2)  # PA_SAMPLE_FLOAT32LE
        unset = 0xFFFFFFFF
        attr = self._BufferAttr(unset, RATE // 50 * 8, unset, RATE // 200 * 8, unset)
        error = ctypes.c_int()
        self._stream = self._lib.pa_simple_new(None, b"hearing-measure", 1, sink.encode(), b"impulses",
                                               ctypes.byref(spec), None, ctypes.byref(attr), ctypes.byref(error))
        if not self._stream:
            raise SystemExit(f"cannot open the playback stream (libpulse error {error.value})")

    def write(self, data):
        error = ctypes.c_int()
        if self._lib.pa_simple_write(self._stream, data, len(data), ctypes.byref(error)) < 0:
            raise SystemExit(f"playback failed (libpulse error {error.value})")

    def close(self):
        self._lib.pa_simple_free(self._stream)


def feed_impulses(playback, count, spacing):
    """Writes silence in real time, 5 ms at a time, with an impulse every `spacing` seconds;
    returns the times the impulses were written."""
    block_frames = RATE // 200
    silence = struct.pack("<%df" % (block_frames * 2), *([0.0] * block_frames * 2))
    impulse = struct.pack("<%df" % (block_frames * 2), *([0.9] * block_frames * 2))
    sent = []
    blocks_per_impulse = round(spacing * 200)
    # A second of silence first, so that the stream runs before the first impulse.
    total_blocks = 200 + count * blocks_per_impulse
    start = time.monotonic()
    for block in range(total_blocks):
        delay = start + block / 200 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        is_impulse = block >= 200 and (block - 200) % blocks_per_impulse == 0
        if is_impulse:
            sent.append(time.time() * 1000)
        playback.write(impulse if is_impulse else silence)
    return sent


def measure_latency(session, page, count):
    playback = SimplePlayback(session.env["PULSE_SERVER"], SINK)
    try:
        sent = feed_impulses(playback, count, spacing=0.25)
        time.sleep(1.0)
    finally:
        playback.close()
    seen = page.evaluate("return window.__impulses;")
    latencies = []
    for sent_at in sent:
        after = [at for at in seen if at >= sent_at and at - sent_at < 1000]
        if after:
            latencies.append(after[0] - sent_at)
    print(f"impulses played {len(sent)}, seen by the page {len(latencies)}")
    if latencies:
        median, p99 = statistics.median(latencies), percentile(latencies, 0.99)
        print(f"latency median {median:.1f} ms (goal <= 40) {'met' if median <= 40 else 'NOT met'}; "
              f"p99 {p99:.1f} ms (goal <= 60) {'met' if p99 <= 60 else 'NOT met'}; "
              f"min {min(latencies):.1f} ms, max {max(latencies):.1f} ms")


def measure_cpu(session, shell, seconds, idle_share):
    tone = subprocess.Popen(["pacat", "--playback", "--raw", f"--device={SINK}", "--format=float32le",
                             f"--rate={RATE}", "--channels=2"], stdin=subprocess.PIPE, env=session.env)
    frames = RATE
    one_second = struct.pack("<%df" % (frames * 2),
                             *[0.5 * math.sin(2 * math.pi * 440 * (i // 2) / RATE) for i in range(frames * 2)])
    stop = threading.Event()

    def play():
        while not stop.is_set():
            try:
                tone.stdin.write(one_second)
                tone.stdin.flush()
            except BrokenPipeError:
                return

    player = threading.Thread(target=play, daemon=True)
    player.start()
    parec = subprocess.Popen(["parec", f"--device={SINK}.monitor", "--format=float32le", f"--rate={RATE}",
                              "--channels=2", "--latency-msec=10"], stdout=subprocess.DEVNULL, env=session.env)
    try:
        time.sleep(2.0)  # both settled
        shell_before, parec_before = cpu_seconds(shell.pid), cpu_seconds(parec.pid)
        threads_before = thread_cpu_seconds(shell.pid)
        time.sleep(seconds)
        shell_used, parec_used = cpu_seconds(shell.pid) - shell_before, cpu_seconds(parec.pid) - parec_before
        threads_after = thread_cpu_seconds(shell.pid)
    finally:
        parec.terminate()
        parec.wait(timeout=30)
        stop.set()
        tone.stdin.close()
        tone.terminate()
        tone.wait(timeout=30)
    print(f"CPU over {seconds} s: velmo-desktop UI process {shell_used:.2f} s ({100 * shell_used / seconds:.2f} %), "
          f"parec {parec_used:.2f} s ({100 * parec_used / seconds:.2f} %)")
    busiest = sorted(((after - threads_before.get(key, 0.0), key) for key, after in threads_after.items()),
                     reverse=True)[:4]
    print("busiest threads of the UI process: " +
          ", ".join(f"{name} {100 * used / seconds:.2f} %" for used, (_, name) in busiest))
    if idle_share is not None:
        print(f"velmo-desktop UI process with the page loaded and no hearing: {100 * idle_share:.2f} %; "
              f"the hearing adds {100 * (shell_used / seconds - idle_share):.2f} %")
    if parec_used > 0:
        ratio = shell_used / parec_used
        print(f"ratio velmo-desktop / parec: {ratio:.2f} (goal at most 2) {'met' if ratio <= 2 else 'NOT met'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("what", nargs="?", default="both", choices=("latency", "cpu", "both"))
    parser.add_argument("--impulses", type=int, default=220)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--idle-seconds", type=int, default=20)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    cert = cache_value(build, "VELMO_DEV_TRUSTED_CERT")
    config = Config(shell=os.path.join(build, "src", "velmo-desktop"), minimal_window="",
                    cert=cert, key=os.path.join(os.path.dirname(cert), "key.pem"),
                    device_app_origin=cache_value(build, "VELMO_DEVICE_APP_ORIGIN"),
                    app_identifier=cache_value(build, "VELMO_APP_IDENTIFIER"),
                    artifacts_dir=os.path.join(build, "bench", "hearing-artifacts"))
    with Session("hearing-bench") as session, Servers(config) as servers:
        session.pactl("load-module", "module-null-sink", f"sink_name={SINK}", "format=float32le",
                      f"rate={RATE}", "channels=2")
        session.pactl("set-default-sink", SINK)
        shell = Program(session, [config.shell], session.unique_name("velmo-desktop"))
        try:
            page = servers.hub.wait_for_page(lambda p: p.top and p.origin == config.device_app_origin, timeout=120,
                                             what="the device-app page")
            idle = None
            if options.what in ("cpu", "both"):
                # The UI process's own CPU with the page loaded and no hearing, for comparison.
                time.sleep(2.0)
                before = cpu_seconds(shell.pid)
                time.sleep(options.idle_seconds)
                idle = (cpu_seconds(shell.pid) - before) / options.idle_seconds
            started = page.evaluate(START_LISTENING)
            if started != RATE:
                raise SystemExit(f"call_sound_start answered {started!r}")
            if options.what in ("latency", "both"):
                measure_latency(session, page, options.impulses)
            if options.what in ("cpu", "both"):
                measure_cpu(session, shell, options.seconds, idle)
        finally:
            shell.stop()


if __name__ == "__main__":
    main()
