"""Call hearing through the real engine and a real PulseAudio server: what the device app
receives on its channel while something plays, and how the hearing ends."""
import math
import struct
import unittest
import wave

from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until
from velmo_e2e.session import NULL_SINK


class CallSound(E2ECase):
    def sink_rate(self):
        for line in self.session.pactl("list", "short", "sinks").stdout.splitlines():
            fields = line.split()
            if fields[1] == NULL_SINK:
                return int(fields[-2].removesuffix("Hz"))
        raise AssertionError(f"{NULL_SINK} is not listed")

    def capture_streams(self):
        return self.session.pactl("list", "short", "source-outputs").stdout.splitlines()

    def play_tone(self, rate, seconds=20):
        path = self.session.path("tone.wav")
        with wave.open(path, "wb") as file:
            file.setnchannels(2)
            file.setsampwidth(2)
            file.setframerate(rate)
            frames = bytearray()
            for index in range(rate * seconds):
                sample = int(12000 * math.sin(2 * math.pi * 440 * index / rate))
                frames += struct.pack("<hh", sample, sample)
            file.writeframes(bytes(frames))
        self.start_program(["paplay", path], name="paplay")
        wait_until(lambda: self.session.pactl("list", "short", "sink-inputs").stdout.strip(), timeout=60,
                   what="paplay's stream")

    def test_messages_arrive_as_20_ms_chunks_and_onclose_comes_last(self):
        rate = self.sink_rate()
        self.play_tone(rate)
        shell, page = self.start_shell_on_device_app()
        started = page.invoke("call_sound_start", channels=("onSound",))
        self.assertEqual((started["outcome"], started["value"], started["type"]), ("resolved", rate, "number"))
        self.assertEqual(len(self.capture_streams()), 1)
        wait_until(lambda: len(page.channel_log("onSound")) >= 25, timeout=60, interval=0.2,
                   what="25 sound messages")
        self.assertEqual(page.invoke("call_sound_stop")["outcome"], "resolved")
        events = page.channel_log("onSound", wait_for_close_ms=30000)
        self.assertEqual(events[-1], {"type": "close"})
        messages = events[:-1]
        chunk = rate // 50 * 2  # 20 ms of mono signed 16-bit samples
        self.assertEqual({(m["type"], m["kind"], m["byteLength"]) for m in messages}, {("message", "ArrayBuffer", chunk)})
        self.assertTrue(any(m["head"] != "00" * 8 for m in messages), "only silence arrived while a tone played")
        wait_until(lambda: not self.capture_streams(), timeout=30, what="the capture stream to end")
        # Nothing follows the end.
        self.assertEqual(len(page.channel_log("onSound")), len(events))

    def test_a_page_load_ends_the_hearing(self):
        shell, page = self.start_shell_on_device_app()
        self.assertEqual(page.invoke("call_sound_start", channels=("onSound",))["outcome"], "resolved")
        self.assertEqual(len(self.capture_streams()), 1)
        page.run("navigate", href=self.device_app.url("/reloaded"))
        reloaded = self.wait_for_device_app_page(after=page)
        wait_until(lambda: not self.capture_streams(), timeout=30, what="the capture stream to end")
        # The new page can start hearing again.
        self.assertEqual(reloaded.invoke("call_sound_start", channels=("onSound",))["outcome"], "resolved")
        self.assertEqual(len(self.capture_streams()), 1)


if __name__ == "__main__":
    unittest.main()
