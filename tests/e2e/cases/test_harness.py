"""The harness's own fixtures, exercised through a plain WebKitGTK window (the start-up
benchmark's minimal program) so that a fault in them shows up apart from the shell's."""
import time
import unittest

from velmo_e2e.case import E2ECase
from velmo_e2e.session import NULL_SINK


class HarnessFixtures(E2ECase):
    def start_plain_window(self, address):
        if not self.config.minimal_window:
            self.skipTest("startup-minimal-window is not built (benchmarks are off in this preset)")
        return self.start_program([self.config.minimal_window, address, self.config.cert, "localhost"],
                                  name="minimal-window")

    def test_page_runs_steps_in_top_frame_and_cross_origin_frame(self):
        other = self.servers.https("localhost")
        self.start_plain_window(self.device_app.url("/start?x=1"))
        top = self.wait_for_device_app_page()
        self.assertEqual(top.href, self.device_app.url("/start?x=1"))
        self.assertEqual(top.evaluate("return 6 * 7"), 42)
        # Without the shell no API and no flags exist; the page reports exactly that.
        self.assertEqual(top.invoke("call_sound_stop")["outcome"], "no_api")
        self.assertEqual(top.hello["atStart"], {"signIn": "undefined", "share": "undefined", "api": "undefined"})

        self.assertEqual(top.run("add_iframe", src=other.url("/frame")), {"loaded": True})
        frame = self.hub.wait_for_page(lambda page: not page.top and page.origin == other.origin, what="the frame")
        self.assertEqual(frame.state()["href"], other.url("/frame"))

        self.assertEqual(top.run("click_link", href=other.url("/next")), {"clicked": other.url("/next")})
        following = self.hub.wait_for_page(lambda page: page.top and page.origin == other.origin, after=frame,
                                           what="the page the link leads to")
        self.assertEqual(following.href, other.url("/next"))

    def test_fake_browser_records_and_plays_the_identity_provider(self):
        import socket
        import threading
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        received = []

        def serve_one():
            connection, _ = listener.accept()
            with connection:
                received.append(connection.recv(8192).decode())
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        server = threading.Thread(target=serve_one, daemon=True)
        server.start()
        self.addCleanup(listener.close)

        self.session.browser.play_identity_provider(["GET /velmo/sign-in?state={state}&code=c1 HTTP/1.1\r\n"])
        authorize = "https://accounts.example/auth?client_id=a&state=S123"
        from urllib.parse import urlencode
        address = self.device_app.url("/app/windows-sign-in?" + urlencode({"port": port, "authorize": authorize}))
        self.session.run(["gio", "open", address])
        server.join(60)
        self.assertEqual(received, ["GET /velmo/sign-in?state=S123&code=c1 HTTP/1.1\r\n"])
        deadline = time.monotonic() + 30
        while not self.session.browser.responses() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.session.browser.opened(), [address])
        self.assertEqual(self.session.browser.responses()[0]["response"], "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")

    def test_no_application_of_the_machine_is_seen(self):
        # The shared data folders the session names hold no applications folder, so the
        # session's handlers are the ones it installs itself, whatever the machine has.
        import os
        for folder in self.session.env["XDG_DATA_DIRS"].split(":"):
            self.assertTrue(folder.startswith(self.session.root), folder)
            self.assertFalse(os.path.exists(os.path.join(folder, "applications")), folder)
        for scheme in ("https", "http", "mailto"):
            with self.subTest(scheme):
                listed = self.session.run(["gio", "mime", f"x-scheme-handler/{scheme}"]).stdout
                other = [line.strip() for line in listed.splitlines()
                         if line.strip().endswith(".desktop") and "velmo-e2e-browser.desktop" not in line]
                self.assertEqual(other, [])
        # What the shell needs from the shared data is still there: the icon theme and the MIME database.
        self.assertTrue(any(os.path.isdir(os.path.join(folder, "icons", "hicolor"))
                            for folder in self.session.env["XDG_DATA_DIRS"].split(":")))
        self.assertTrue(any(os.path.isfile(os.path.join(folder, "mime", "mime.cache"))
                            for folder in self.session.env["XDG_DATA_DIRS"].split(":")))

    def test_pulseaudio_plays_into_the_null_sink(self):
        self.assertEqual(self.session.pactl("get-default-sink").stdout.strip(), NULL_SINK)
        self.assertEqual(self.session.env["PULSE_SERVER"].split(":", 1)[1],
                         self.session.path("runtime", "pulse", "native"))


if __name__ == "__main__":
    unittest.main()
