"""Hearing measurements, end to end through the real program (not asserted anywhere).

Every figure is taken for each channel read path of the page, side by side in one run with
one shell: "stream" (one response per channel whose body carries each message as it is
sent) and "batch" (one request per batch of queued messages, the path of a webview that
does not hand bodies over as they arrive; the page takes it when ReadableStream has no
getReader, so the measurement removes that for the batch figures).

latency  impulses played into the default sink (FLOAT32LE, 48000 Hz, stereo) by a playback
         client, and the time until the page's onmessage holds each one, beside parec
         recording the same monitor with the same 10 ms fragments (the shell's capture
         asks for 10 ms too): the time until parec's output holds it. Both sides read the
         system's real-time clock (time.time() here, performance.timeOrigin +
         performance.now() in the page). The playback stream (libpulse-simple) is fed in
         real time with a 20 ms target buffer, which is part of every figure.
         Reports median and 99th percentile over --impulses impulses, and the page's over
         parec's (goal: median at most 10 ms and p99 at most 25 ms over parec).
cpu      CPU time of the shell's UI process, its web process and its network process
         during --seconds of hearing while a tone plays, beside parec recording the same
         monitor (same format, 10 ms fragments) to /dev/null over the same interval.
         Reports each and the ratio of the three together to parec (goal: at most 2), the
         wake-ups per second of each (context switches of all its threads) and the busiest
         threads of the UI process with theirs.
flood    messages per second that one channel carries before the UI thread saturates:
         bench/channel_flood (a framework window with a synthetic sender) sends 1920-byte
         messages at rising rates, --flood-seconds each; reports per rate what the page
         received, the UI thread's CPU and the web process's CPU.
floor    what WebKitGTK alone costs for the same messages: the plain window of
         bench/hearing/floor_window.c (no shell code) whose page reads 50 messages/s of
         1920 bytes from one custom-scheme body with getReader() and makes an ArrayBuffer of
         each. "stream": WebKit reads a pipe that a thread of the program writes, so no code
         of the program runs per message on the UI thread; "handed": the UI thread answers
         WebKit's reads from a body of its own, each record posted to it by the thread; for
         reference "timer", a page with only a 20 ms timer, and "idle". Each for --seconds
         beside parec as in cpu; reports the same figures.

Measure an optimised build for figures a user would see: the dev preset is a Debug build,
whose per-sample loops run unoptimised. A build with the dev settings and optimisation:
  cmake --preset dev -B build/bench-opt -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/bench-opt --target velmo-desktop channel_flood hearing-floor-window

All run in one private session of the end-to-end harness (Xvfb, session bus, PulseAudio).
The CPU figure also shows the UI process's own CPU with the page loaded and no hearing
(--idle-seconds before the start), so that what the hearing adds stands apart. The load
average is printed at the start and the end: the machine may be shared.

Usage: /usr/bin/python3 bench/hearing/measure.py BUILD_DIR [latency|cpu|both|flood|floor|all]
           [--paths stream,batch] [--impulses N] [--seconds S] [--rates 1000,2000,...]
           [--floor-modes stream,handed,timer,idle]"""
import argparse
import ctypes
import json
import math
import os
import statistics
import struct
import subprocess
import sys
import threading
import time
from array import array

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
  const saved = ReadableStream.prototype.getReader;
  if (args.path === "batch") delete ReadableStream.prototype.getReader;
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
  try {
    return await window.velmoDesktop.invoke("call_sound_start", {onSound: channel});
  } finally {
    // The channel has chosen its read path once the call is answered.
    ReadableStream.prototype.getReader = saved;
  }
"""

# A channel for the synthetic sender: counts what arrives and when the last message came.
START_FLOOD = """
  const saved = ReadableStream.prototype.getReader;
  if (args.path === "batch") delete ReadableStream.prototype.getReader;
  const record = {count: 0, bytes: 0, closed: false, first: 0, last: 0};
  window.__flood = record;
  const channel = new window.velmoDesktop.Channel();
  channel.onmessage = (data) => {
    const now = performance.now();
    if (record.count === 0) record.first = now;
    record.last = now;
    record.count++;
    record.bytes += data.byteLength;
  };
  channel.onclose = () => { record.closed = true; };
  try {
    await window.velmoDesktop.invoke("call_sound_start",
                                     {onSound: channel, rate: args.rate, seconds: args.seconds, size: args.size});
  } finally {
    ReadableStream.prototype.getReader = saved;
  }
  return null;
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
    """CPU seconds and context switches (its wake-ups) per thread of pid:
    {(tid, name): (seconds, switches)}."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat", encoding="utf-8") as file:
                text = file.read()
            with open(f"/proc/{pid}/task/{tid}/status", encoding="utf-8") as file:
                switches = sum(int(line.split()[1]) for line in file if "ctxt_switches" in line)
        except FileNotFoundError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        result[(tid, name)] = ((int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), switches)
    return result


def process_switches(pid):
    """Context switches of every thread of pid together."""
    return sum(switches for _, switches in thread_cpu_seconds(pid).values())


def evaluate_with(page, body, **args):
    """Runs body in the page with `args` bound to these values."""
    return page.evaluate(f"const args = {json.dumps(args)};\n{body}")


def descendants(pid):
    """{pid: command name} of every process below pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as file:
                text = file.read()
        except (FileNotFoundError, ProcessLookupError):
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text.rsplit(")", 1)[1].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    found = {}
    todo = [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            found[child] = name
            todo.append(child)
    return found


def webkit_processes(pid):
    """The web and network processes of the program pid: {"web": pid, "network": pid}."""
    found = {}
    for child, name in descendants(pid).items():
        if name.startswith("WebKitWebProces"):
            found["web"] = child
        elif name.startswith("WebKitNetworkPr"):
            found["network"] = child
    return found


def load_average():
    with open("/proc/loadavg", encoding="utf-8") as file:
        return " ".join(file.read().split()[:3])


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

    def __init__(self, session_env, sink):
        # libpulse reads these in this process: the session's server, and the session's home
        # and runtime folders for its cookie and state, so nothing lands in the user's home.
        for key in ("PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME", "XDG_CONFIG_HOME",
                    "XDG_RUNTIME_DIR"):
            os.environ[key] = session_env[key]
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


class ParecImpulses:
    """parec on the monitor with 10 ms fragments, its output read as it comes: the times at
    which a read held an impulse (a sample beyond half scale), grouped as the page does."""

    def __init__(self, session):
        self.times = []
        self._process = subprocess.Popen(["parec", f"--device={SINK}.monitor", "--format=float32le",
                                          f"--rate={RATE}", "--channels=2", "--latency-msec=10", "--raw"],
                                         stdout=subprocess.PIPE, env=session.env)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        last = -1e9
        rest = b""
        fd = self._process.stdout.fileno()
        while True:
            data = os.read(fd, 65536)
            now = time.time() * 1000
            if not data:
                return
            data = rest + data
            whole = len(data) - len(data) % 4
            rest = data[whole:]
            samples = array("f")
            samples.frombytes(data[:whole])
            if samples and max(max(samples), -min(samples)) > 0.5:
                if now - last > 100:
                    self.times.append(now)
                last = now

    def close(self):
        self._process.terminate()
        self._process.wait(timeout=30)
        self._thread.join(timeout=30)


def latencies_of(sent, seen):
    result = []
    for sent_at in sent:
        after = [at for at in seen if at >= sent_at and at - sent_at < 1000]
        if after:
            result.append(after[0] - sent_at)
    return result


def summary(values):
    return statistics.median(values), percentile(values, 0.99)


def measure_latency(session, page, count):
    """Returns (page median, page p99, parec median, parec p99)."""
    parec = ParecImpulses(session)
    playback = SimplePlayback(session.env, SINK)
    try:
        time.sleep(0.5)
        sent = feed_impulses(playback, count, spacing=0.25)
        time.sleep(1.0)
    finally:
        playback.close()
        parec.close()
    page_latencies = latencies_of(sent, page.evaluate("return window.__impulses;"))
    parec_latencies = latencies_of(sent, parec.times)
    print(f"  impulses played {len(sent)}, seen by the page {len(page_latencies)}, by parec {len(parec_latencies)}")
    if not page_latencies or not parec_latencies:
        return None
    (median, p99), (parec_median, parec_p99) = summary(page_latencies), summary(parec_latencies)
    print(f"  page:  median {median:.1f} ms, p99 {p99:.1f} ms, min {min(page_latencies):.1f}, "
          f"max {max(page_latencies):.1f}")
    print(f"  parec: median {parec_median:.1f} ms, p99 {parec_p99:.1f} ms, min {min(parec_latencies):.1f}, "
          f"max {max(parec_latencies):.1f}")
    over_median, over_p99 = median - parec_median, p99 - parec_p99
    print(f"  over parec: median {over_median:+.1f} ms (goal <= 10) {'met' if over_median <= 10 else 'NOT met'}; "
          f"p99 {over_p99:+.1f} ms (goal <= 25) {'met' if over_p99 <= 25 else 'NOT met'}")
    return median, p99, parec_median, parec_p99


class ToneAndParec:
    """A 440 Hz tone played into the sink, and parec recording its monitor (same format, 10 ms
    fragments) to /dev/null, for as long as the `with` block runs."""

    def __init__(self, session):
        self._session = session

    def __enter__(self):
        session = self._session
        self._tone = subprocess.Popen(["pacat", "--playback", "--raw", f"--device={SINK}", "--format=float32le",
                                       f"--rate={RATE}", "--channels=2"], stdin=subprocess.PIPE, env=session.env)
        frames = RATE
        one_second = struct.pack("<%df" % (frames * 2),
                                 *[0.5 * math.sin(2 * math.pi * 440 * (i // 2) / RATE) for i in range(frames * 2)])
        self._stop = threading.Event()

        def play():
            while not self._stop.is_set():
                try:
                    self._tone.stdin.write(one_second)
                    self._tone.stdin.flush()
                except BrokenPipeError:
                    return

        threading.Thread(target=play, daemon=True).start()
        self.parec = subprocess.Popen(["parec", f"--device={SINK}.monitor", "--format=float32le", f"--rate={RATE}",
                                       "--channels=2", "--latency-msec=10"], stdout=subprocess.DEVNULL,
                                      env=session.env)
        return self

    def __exit__(self, *exc):
        self.parec.terminate()
        self.parec.wait(timeout=30)
        self._stop.set()
        self._tone.stdin.close()
        self._tone.terminate()
        self._tone.wait(timeout=30)


def measure_shares(pids, seconds, threads_of=None):
    """CPU shares of one core of each process in pids and its wake-ups per second over
    `seconds`, and the same of the busiest threads of the process threads_of:
    ({name: share}, {name: wake-ups/s}, [(share, wake-ups/s, thread name)])."""
    time.sleep(2.0)  # everything settled
    before = {name: (cpu_seconds(pid), process_switches(pid)) for name, pid in pids.items()}
    threads_before = thread_cpu_seconds(threads_of) if threads_of else {}
    time.sleep(seconds)
    after = {name: (cpu_seconds(pid), process_switches(pid)) for name, pid in pids.items()}
    threads_after = thread_cpu_seconds(threads_of) if threads_of else {}
    shares = {name: (after[name][0] - before[name][0]) / seconds for name in pids}
    # A thread that ends during the interval takes its count along: never below zero.
    wakeups = {name: max(0, after[name][1] - before[name][1]) / seconds for name in pids}
    busiest = sorted(((cpu - threads_before.get(key, (0.0, 0))[0]) / seconds,
                      (switches - threads_before.get(key, (0.0, 0))[1]) / seconds, key[1])
                     for key, (cpu, switches) in threads_after.items())
    return shares, wakeups, list(reversed(busiest))[:4]


def threads_text(busiest):
    return ", ".join(f"{name} {100 * share:.2f} % ({rate:.0f} wake-ups/s)" for share, rate, name in busiest)


def measure_cpu(session, shell, seconds, idle_share):
    """Returns {"ui": share, "web": share, "network": share, "parec": share} of one core."""
    with ToneAndParec(session) as sound:
        pids = {"ui": shell.pid, **webkit_processes(shell.pid), "parec": sound.parec.pid}
        shares, wakeups, busiest = measure_shares(pids, seconds, threads_of=shell.pid)
    print(f"  CPU over {seconds} s (% of one core): UI process {100 * shares['ui']:.2f}, "
          f"web process {100 * shares.get('web', 0):.2f}, network process {100 * shares.get('network', 0):.2f}, "
          f"parec {100 * shares['parec']:.2f}")
    print("  wake-ups per second: " + ", ".join(f"{name} {rate:.0f}" for name, rate in wakeups.items()))
    print("  busiest threads of the UI process: " + threads_text(busiest))
    if idle_share is not None:
        print(f"  UI process with the page loaded and no hearing: {100 * idle_share:.2f} %; "
              f"the hearing adds {100 * (shares['ui'] - idle_share):.2f} %")
    together = shares["ui"] + shares.get("web", 0) + shares.get("network", 0)
    if shares["parec"] > 0:
        ratio = together / shares["parec"]
        print(f"  shell processes together {100 * together:.2f} %, {ratio:.2f} times parec (goal at most 2) "
              f"{'met' if ratio <= 2 else 'NOT met'}; UI process alone {shares['ui'] / shares['parec']:.2f} times")
    return shares


def measure_floor(session, program, modes, seconds):
    """The plain WebKitGTK window of bench/hearing/floor_window.c in each mode, each beside
    parec on the monitor of a playing tone: what WebKitGTK alone costs for 50 messages of
    1920 bytes a second read by WebKit from a pipe ("stream") or handed to WebKit's reads by
    the UI thread ("handed"), for a page with a 20 ms timer ("timer") and for an idle page
    ("idle")."""
    print(f"floor: a plain WebKitGTK window, 50 messages/s of 1920 bytes (load {load_average()}):")
    for mode in modes:
        window = Program(session, [program, mode, str(seconds + 8)], session.unique_name(f"floor-{mode}"))
        try:
            wait_until(lambda: "web" in webkit_processes(window.pid), 60, interval=0.2, what="the floor's web process")
            time.sleep(3.0)  # the page loaded and its body flowing
            with ToneAndParec(session) as sound:
                pids = {"ui": window.pid, **webkit_processes(window.pid), "parec": sound.parec.pid}
                shares, wakeups, busiest = measure_shares(pids, seconds, threads_of=window.pid)
            window.wait(timeout=60)
            received = json.loads(window.stdout().strip().splitlines()[-1])
        finally:
            if window.running():
                window.stop()
        parec = shares["parec"]
        together = shares["ui"] + shares.get("web", 0) + shares.get("network", 0)
        print(f"  {mode:>6}: UI process {100 * shares['ui']:.2f} %, web process {100 * shares.get('web', 0):.2f} %, "
              f"network process {100 * shares.get('network', 0):.2f} %, parec {100 * parec:.2f} % "
              f"(together {together / parec if parec else float('inf'):.2f} times parec, web process alone "
              f"{shares.get('web', 0) / parec if parec else float('inf'):.2f} times); page saw {received}")
        print("          wake-ups per second: " + ", ".join(f"{name} {rate:.0f}" for name, rate in wakeups.items()))
        print("          busiest threads of the UI process: " + threads_text(busiest))


def thread_seconds(pid, tid):
    with open(f"/proc/{pid}/task/{tid}/stat", encoding="utf-8") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure_flood(config, flood_program, session, servers, paths, rates, seconds, size, after=None):
    flood = Program(session, [flood_program, config.device_app_origin + "/"], session.unique_name("channel-flood"))
    try:
        try:
            page = servers.hub.wait_for_page(lambda p: p.top and p.origin == config.device_app_origin, timeout=120,
                                             after=after, what="the flood page")
        except TimeoutError:
            print(f"channel_flood's standard error:\n{flood.stderr()}")
            raise
        time.sleep(2.0)
        web = webkit_processes(flood.pid).get("web")
        results = {}
        for path in paths:
            print(f"flood, {path} reads, {size}-byte messages, {seconds} s per rate (load {load_average()}):")
            for rate in rates:
                ui_before, web_before = thread_seconds(flood.pid, flood.pid), cpu_seconds(web) if web else 0
                started = time.monotonic()
                evaluate_with(page, START_FLOOD, path=path, rate=rate, seconds=seconds, size=size)
                time.sleep(seconds + 1.0)
                elapsed = time.monotonic() - started
                record = page.evaluate("return window.__flood;")
                ui_share = (thread_seconds(flood.pid, flood.pid) - ui_before) / elapsed
                web_share = ((cpu_seconds(web) - web_before) / elapsed) if web else 0
                offered = int(rate * seconds)
                span = max((record["last"] - record["first"]) / 1000, 1e-3)
                received_rate = record["count"] / span if record["count"] > 1 else 0
                ended = " (the channel ended: backlog past the unread limit)" if record["closed"] and \
                    record["count"] < offered else ""
                print(f"  offered {rate:>6} msg/s: received {record['count']:>7}/{offered} "
                      f"({received_rate:8.0f} msg/s), UI thread {100 * ui_share:5.1f} %, "
                      f"web process {100 * web_share:5.1f} %{ended}")
                results.setdefault(path, []).append((rate, record["count"], offered, ui_share))
                # Whatever is still queued drains before the next rate.
                wait_until(lambda: page.evaluate("return window.__flood.closed;"), 120, interval=0.5)
        return results
    finally:
        flood.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("what", nargs="?", default="all",
                        choices=("latency", "cpu", "both", "flood", "floor", "all"))
    parser.add_argument("--floor-modes", default="stream,handed,timer,idle")
    parser.add_argument("--paths", default="stream,batch")
    parser.add_argument("--impulses", type=int, default=220)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--idle-seconds", type=int, default=20)
    parser.add_argument("--rates", default="500,1000,2000,5000,10000,20000,40000")
    parser.add_argument("--flood-seconds", type=float, default=4.0)
    parser.add_argument("--flood-size", type=int, default=1920)
    options = parser.parse_args()
    paths = [path for path in options.paths.split(",") if path]
    build = os.path.abspath(options.build)
    cert = cache_value(build, "VELMO_DEV_TRUSTED_CERT")
    config = Config(shell=os.path.join(build, "src", "velmo-desktop"), minimal_window="",
                    cert=cert, key=os.path.join(os.path.dirname(cert), "key.pem"),
                    device_app_origin=cache_value(build, "VELMO_DEVICE_APP_ORIGIN"),
                    app_identifier=cache_value(build, "VELMO_APP_IDENTIFIER"),
                    artifacts_dir=os.path.join(build, "bench", "hearing-artifacts"))
    flood_program = os.path.join(build, "bench", "channel_flood")
    hearing = options.what not in ("flood", "floor")
    print(f"load average at the start: {load_average()} ({os.cpu_count()} cores)")
    with Session("hearing-bench") as session, Servers(config) as servers:
        session.pactl("load-module", "module-null-sink", f"sink_name={SINK}", "format=float32le",
                      f"rate={RATE}", "channels=2")
        session.pactl("set-default-sink", SINK)
        page = None
        if hearing:
            shell = Program(session, [config.shell], session.unique_name("velmo-desktop"))
            try:
                page = servers.hub.wait_for_page(lambda p: p.top and p.origin == config.device_app_origin,
                                                 timeout=120, what="the device-app page")
                idle = None
                if options.what in ("cpu", "both", "all"):
                    time.sleep(2.0)
                    before = cpu_seconds(shell.pid)
                    time.sleep(options.idle_seconds)
                    idle = (cpu_seconds(shell.pid) - before) / options.idle_seconds
                for path in paths:
                    print(f"hearing, {path} reads (load {load_average()}):")
                    started = evaluate_with(page, START_LISTENING, path=path)
                    if started != RATE:
                        raise SystemExit(f"call_sound_start answered {started!r}")
                    if options.what in ("latency", "both", "all"):
                        measure_latency(session, page, options.impulses)
                    if options.what in ("cpu", "both", "all"):
                        measure_cpu(session, shell, options.seconds, idle)
                    page.evaluate('return await window.velmoDesktop.invoke("call_sound_stop");')
            finally:
                shell.stop()
        if options.what in ("flood", "all"):
            rates = [int(rate) for rate in options.rates.split(",") if rate]
            measure_flood(config, flood_program, session, servers, paths, rates, options.flood_seconds, options.flood_size,
                          after=page)
        if options.what in ("floor", "all"):
            modes = [mode for mode in options.floor_modes.split(",") if mode]
            measure_floor(session, os.path.join(build, "bench", "hearing-floor-window"), modes, options.seconds)
    print(f"load average at the end: {load_average()}")


if __name__ == "__main__":
    main()
