"""Hearing the call end to end: the page starts a hearing on the shell's default output (a
null sink of the session's PulseAudio server), a known signal played into that sink by a
playback client reaches the page as exactly the PCM the conversion gives, in messages of
exactly one chunk, and the hearing ends on stop, on replacement, on a page load and when the
sink goes away."""
import base64
import os
import struct
import time
import unittest

from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until

# Keeps a channel and everything it receives in the page under window.__hearing[name].
START = """
  window.__hearing = window.__hearing || {};
  const record = {chunks: [], closed: false};
  record.channel = new window.velmoDesktop.Channel();
  record.channel.onmessage = (data) => record.chunks.push(new Uint8Array(data));
  record.channel.onclose = () => { record.closed = true; };
  window.__hearing[%(name)r] = record;
  try {
    return {outcome: "resolved", value: await window.velmoDesktop.invoke("call_sound_start", {onSound: record.channel})};
  } catch (error) {
    return {outcome: "rejected", error: error};
  }
"""

# What the channel has received: message sizes, the bytes of all of them (base64) and
# whether the end notification came.
COLLECTED = """
  const record = window.__hearing[%(name)r];
  const total = record.chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  const all = new Uint8Array(total);
  let at = 0;
  for (const chunk of record.chunks) { all.set(chunk, at); at += chunk.length; }
  let text = "";
  for (let i = 0; i < all.length; i += 0x8000) text += String.fromCharCode(...all.subarray(i, i + 0x8000));
  return {sizes: record.chunks.map((chunk) => chunk.length), pcm: btoa(text), closed: record.closed};
"""


# START for a page whose webview does not hand response bodies over as they arrive: the
# channel then takes batch reads (ReadableStream without getReader, removed until the start
# has been answered, by which time the channel has chosen how it reads).
START_WITHOUT_STREAMING = """
  const saved = ReadableStream.prototype.getReader;
  delete ReadableStream.prototype.getReader;
  try {
    %(start)s
  } finally {
    ReadableStream.prototype.getReader = saved;
  }
"""

# A page that stops reading: the first message that holds sound keeps the page's thread busy
# for %(seconds)d s, longer than the shell keeps messages unread; messages that arrive after
# the end notification are counted.
START_AND_STOP_READING = """
  window.__hearing = window.__hearing || {};
  const record = {chunks: [], closed: false, blocked: false, after_close: 0};
  record.channel = new window.velmoDesktop.Channel();
  record.channel.onmessage = (data) => {
    if (record.closed) record.after_close++;
    const chunk = new Uint8Array(data);
    record.chunks.push(chunk);
    if (!record.blocked && new Int16Array(data).some((value) => value !== 0)) {
      record.blocked = true;
      const until = performance.now() + %(seconds)d * 1000;
      while (performance.now() < until) {}
    }
  };
  record.channel.onclose = () => { record.closed = true; };
  window.__hearing[%(name)r] = record;
  return await window.velmoDesktop.invoke("call_sound_start", {onSound: record.channel});
"""


def f32(value):
    """Rounds to single precision, as the shell's float arithmetic does after every step."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def to_pcm16(samples, channels):
    """The shell's down-mix of interleaved float samples to mono signed 16-bit."""
    out = []
    for start in range(0, len(samples), channels):
        group = samples[start:start + channels]
        total = 0.0
        for value in group:
            total = f32(total + value)
        average = f32(total / len(group))
        average = max(-1.0, min(1.0, average))
        scaled = f32(average * (32768.0 if average < 0 else 32767.0))
        out.append(int(max(-32768.0, min(32767.0, scaled))))
    return out


def known_signal(frames):
    """Stereo 16-bit frames that no silence can fake: distinct non-zero values in a ramp."""
    samples = []
    for frame in range(frames):
        step = (frame % 3000) + 1
        samples += [step * 8, -step * 3]
    return samples


def chunk_size(rate):
    return max(rate * 20 // 1000, 1) * 2


class Hearing(E2ECase):
    def start(self, page, name):
        return page.evaluate(START % {"name": name})

    def collected(self, page, name):
        result = page.evaluate(COLLECTED % {"name": name})
        pcm = base64.b64decode(result["pcm"])
        result["samples"] = list(struct.unpack("<%dh" % (len(pcm) // 2), pcm))
        return result

    def wait_closed(self, page, name, timeout=60):
        wait_until(lambda: page.evaluate("return window.__hearing[%r].closed;" % name), timeout=timeout,
                   interval=0.2, what=f"the end notification of {name}")

    def add_sink(self, name, sample_format, rate):
        module = self.session.pactl("load-module", "module-null-sink", f"sink_name={name}",
                                    f"format={sample_format}", f"rate={rate}", "channels=2").stdout.strip()
        self.session.pactl("set-default-sink", name)
        return module

    def play(self, sink, sample_format, rate, samples):
        """Plays interleaved stereo 16-bit values (as float32le when the sink is float)."""
        path = self.session.path("signal.raw")
        with open(path, "wb") as file:
            if sample_format == "float32le":
                file.write(struct.pack("<%df" % len(samples), *[value / 32768.0 for value in samples]))
            else:
                file.write(struct.pack("<%dh" % len(samples), *samples))
        self.session.run(["pacat", "--playback", "--raw", f"--device={sink}", f"--format={sample_format}",
                          f"--rate={rate}", "--channels=2", path], timeout=60)

    def record_streams(self):
        return [line for line in self.session.pactl("list", "short", "source-outputs").stdout.splitlines() if line]

    def test_played_signal_reaches_the_page_as_its_pcm(self):
        shell, page = self.start_shell_on_device_app()
        for sample_format, rate in (("float32le", 48000), ("s16le", 44100)):
            with self.subTest(sink=f"{sample_format} {rate} Hz stereo"):
                sink = f"hearing_{sample_format}"
                self.add_sink(sink, sample_format, rate)
                name = f"sound_{sample_format}"
                self.assertEqual(self.start(page, name), {"outcome": "resolved", "value": rate})

                signal = known_signal(rate // 2)
                self.play(sink, sample_format, rate, signal)
                time.sleep(0.5)  # the monitor hands the tail over after the playback ends
                self.assertEqual(page.invoke("call_sound_stop")["outcome"], "resolved")
                self.wait_closed(page, name)

                got = self.collected(page, name)
                self.assertTrue(got["sizes"], "no sound message arrived")
                self.assertEqual(set(got["sizes"]), {chunk_size(rate)}, "every message is exactly one chunk")

                # The server may cut the first milliseconds of a playback that starts on an idle
                # sink, so the comparison starts at the first sound the page received; from
                # there on every sample must be exactly what the conversion gives.
                expected = to_pcm16([value / 32768.0 for value in signal], 2)
                samples = got["samples"]
                first = next((i for i, value in enumerate(samples) if value != 0), None)
                self.assertIsNotNone(first, "only silence arrived")
                self.assertIn(samples[first], expected[:len(expected) // 2], "the signal's start is missing")
                offset = expected.index(samples[first])
                received = samples[first:first + len(expected) - offset]
                self.assertGreaterEqual(len(received), len(expected) // 2)
                self.assertEqual(received, expected[offset:offset + len(received)])

    def test_batch_reads_carry_the_same_pcm(self):
        shell, page = self.start_shell_on_device_app()
        self.add_sink("hearing_batch", "float32le", 48000)
        start = START % {"name": "batch"}
        self.assertEqual(page.evaluate(START_WITHOUT_STREAMING % {"start": start}),
                         {"outcome": "resolved", "value": 48000})
        signal = known_signal(24000)
        self.play("hearing_batch", "float32le", 48000, signal)
        time.sleep(0.5)
        self.assertEqual(page.invoke("call_sound_stop")["outcome"], "resolved")
        self.wait_closed(page, "batch")
        got = self.collected(page, "batch")
        self.assertTrue(got["sizes"], "no sound message arrived")
        self.assertEqual(set(got["sizes"]), {chunk_size(48000)})
        expected = to_pcm16([value / 32768.0 for value in signal], 2)
        samples = got["samples"]
        first = next((i for i, value in enumerate(samples) if value != 0), None)
        self.assertIsNotNone(first, "only silence arrived")
        offset = expected.index(samples[first])
        received = samples[first:first + len(expected) - offset]
        self.assertGreaterEqual(len(received), len(expected) // 2)
        self.assertEqual(received, expected[offset:offset + len(received)])

    def test_page_that_stops_reading_gets_the_end_after_what_it_left_unread(self):
        shell, page = self.start_shell_on_device_app()
        self.add_sink("hearing_unread", "float32le", 48000)
        self.assertEqual(page.evaluate(START_AND_STOP_READING % {"name": "unread", "seconds": 16}), 48000)
        # 24 s of sound: the page stops reading at its start, for longer than the shell keeps
        # messages unread; the hearing itself goes on.
        period = 3000
        seconds = 24
        signal = known_signal(48000 * seconds)
        self.play("hearing_unread", "float32le", 48000, signal)
        self.wait_closed(page, "unread")
        got = self.collected(page, "unread")
        self.assertEqual(page.evaluate("return window.__hearing.unread.after_close;"), 0,
                         "a message came after the end notification")
        self.assertEqual(set(got["sizes"]), {chunk_size(48000)})
        # What arrived is one unbroken run of the signal, shorter than what was played:
        # the channel ended instead of dropping messages in between.
        one_period = to_pcm16([value / 32768.0 for value in known_signal(period)], 2)
        samples = got["samples"]
        first = next((i for i, value in enumerate(samples) if value != 0), None)
        self.assertIsNotNone(first, "only silence arrived")
        offset = one_period.index(samples[first])
        received = samples[first:]
        self.assertGreater(len(received), 48000, "the page got less than a second before the end")
        self.assertLess(len(received), len(signal) // 2 - 48000, "the channel did not end early")
        mismatch = next((i for i, value in enumerate(received) if value != one_period[(offset + i) % period]), None)
        self.assertIsNone(mismatch, "the run of sound is broken")
        self.assertEqual(len(self.record_streams()), 1, "the hearing itself goes on")
        self.assertEqual(page.invoke("call_sound_stop")["outcome"], "resolved")

    def test_start_replace_sink_removal_and_page_load(self):
        shell, page = self.start_shell_on_device_app()
        self.add_sink("hearing_a", "float32le", 48000)
        self.assertEqual(self.start(page, "first"), {"outcome": "resolved", "value": 48000})
        with self.subTest("a second start replaces the first"):
            self.assertEqual(self.start(page, "second"), {"outcome": "resolved", "value": 48000})
            self.wait_closed(page, "first")
            wait_until(lambda: len(self.record_streams()) == 1, timeout=60, interval=0.2,
                       what="one record stream left")
            before = len(self.collected(page, "first")["sizes"])
            self.play("hearing_a", "float32le", 48000, known_signal(4800))
            time.sleep(0.3)
            self.assertEqual(len(self.collected(page, "first")["sizes"]), before, "the old channel got sound")
            self.assertGreater(len(self.collected(page, "second")["sizes"]), 0, "the new channel got no sound")

        with self.subTest("the sink going away closes the channel; stop still answers null"):
            self.add_sink("hearing_b", "s16le", 44100)  # the new default
            modules = self.session.pactl("list", "short", "modules").stdout.splitlines()
            module_a = next(line.split("\t")[0] for line in modules if "sink_name=hearing_a" in line)
            self.session.pactl("unload-module", module_a)
            self.wait_closed(page, "second")
            self.assertEqual(page.invoke("call_sound_stop"), {"outcome": "resolved", "value": None,
                                                                "type": "object", "channels": {}})
            self.assertEqual(self.start(page, "third"), {"outcome": "resolved", "value": 44100},
                             "a new start uses the new default")

        with self.subTest("a page load stops the hearing"):
            self.assertEqual(len(self.record_streams()), 1)
            page.run("navigate", href=self.device_app.url("/reloaded"))
            self.wait_for_device_app_page(after=page)
            wait_until(lambda: not self.record_streams(), timeout=60, interval=0.2,
                       what="the hearing's record stream to end")


if __name__ == "__main__":
    unittest.main()
