"""The demo device app's server: serves site/ over https on the dev origin with the
development certificate, and stands in for the parts of a device app's back end that the
demo needs:

  /                       the demo page (any query: a deep link's target is "/?session=<uuid>")
  /app/windows-sign-in    the sign-in page the shell opens in the default browser; here it
                          plays the identity provider and sends the browser to the loopback
                          listener with the state and a demo code
  POST /demo/tone         plays a test tone through the default output (paplay), so there is
                          something to hear without a call
  POST /demo/loaded       the page has loaded: prints "loaded <address>"
  POST /demo/painted      the page has been painted at its size (after the load and after each
                          resize): prints "painted <width>x<height>"
  POST /demo/report       the page's script errors and policy violations: prints "page-error ..."
  GET  /demo/tour         the steps the page runs by itself (--tour), for screenshots
  POST /demo/tour-done    the page ran them: prints "tour-done <what it saw>"

Every response carries the Content-Security-Policy below; run.sh waits for the printed lines.

Usage: /usr/bin/python3 serve.py HOST PORT CERT_PEM KEY_PEM [--tour STEP,STEP...]"""
import html
import io
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qsl, urlencode, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tls_server import TlsServer, bind_waiting, server_context  # noqa: E402
SITE = os.path.join(HERE, "site")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml"}
SIGN_IN_PAGE = "/app/windows-sign-in"
CALLBACK_PATH = "/velmo/sign-in"  # the path the shell's loopback listener accepts

# What a device app inside the shell needs: its own scripts, styles and images, and
# connect-src for the shell's command scheme (velmo-ipc:), through which
# window.velmoDesktop.invoke and channels travel. Nothing inline, nothing from elsewhere.
CONTENT_SECURITY_POLICY = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                           "connect-src 'self' velmo-ipc:; base-uri 'none'; form-action 'none'; "
                           "frame-ancestors 'none'")

TONE_SECONDS = 3.0


def tone_wave():
    """A WAV file of a test tone: 48 kHz stereo 16-bit, three notes rising and falling in
    loudness, so the level meter and the waveform have something to show."""
    rate = 48000
    frames = bytearray()
    notes = (440.0, 554.37, 659.25)
    total = int(rate * TONE_SECONDS)
    for i in range(total):
        t = i / rate
        note = notes[min(int(t / (TONE_SECONDS / len(notes))), len(notes) - 1)]
        loudness = 0.15 + 0.55 * (0.5 - 0.5 * math.cos(2 * math.pi * t / 1.5))
        fade = min(1.0, t / 0.02, (TONE_SECONDS - t) / 0.02)
        value = loudness * fade * (0.8 * math.sin(2 * math.pi * note * t) + 0.2 * math.sin(4 * math.pi * note * t))
        sample = int(max(-1.0, min(1.0, value)) * 32767)
        frames += struct.pack("<hh", sample, sample)
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(bytes(frames))
    return buffer.getvalue()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        address = urlsplit(self.path)
        path = address.path
        if path == "/":
            self._send_file("index.html")
        elif path == SIGN_IN_PAGE:
            self._send_sign_in_page(dict(parse_qsl(address.query, keep_blank_values=True)))
        elif path == "/demo/tour":
            self._send_json(200, {"steps": self.server.tour})
        elif path.count("/") == 1 and path[1:] in os.listdir(SITE) and path != "/index.html":
            self._send_file(path[1:])
        else:
            self._send(404, b"Not found\n", "text/plain; charset=utf-8")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        if self.path == "/demo/loaded":
            print(f"loaded {body}", flush=True)
            self._send(204, b"", None)
        elif self.path == "/demo/painted":
            if re.fullmatch(r"[0-9]{1,5}x[0-9]{1,5}", body):
                print(f"painted {body}", flush=True)
                self._send(204, b"", None)
            else:
                self._send(400, b"expected <width>x<height>\n", "text/plain; charset=utf-8")
        elif self.path == "/demo/report":
            for line in body.splitlines():
                print(f"page-error {line}", flush=True)
            self._send(204, b"", None)
        elif self.path == "/demo/tour-done":
            print(f"tour-done {body}", flush=True)
            self._send(204, b"", None)
        elif self.path == "/demo/tone":
            status, answer = self.server.play_tone()
            self._send_json(status, answer)
        else:
            self._send(404, b"Not found\n", "text/plain; charset=utf-8")

    def _send_file(self, name):
        with open(os.path.join(SITE, name), "rb") as file:
            body = file.read()
        self._send(200, body, TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def _send_json(self, status, value):
        self._send(status, json.dumps(value).encode(), "application/json")

    def _send_sign_in_page(self, query):
        with open(os.path.join(SITE, "sign-in.html"), encoding="utf-8") as file:
            page = file.read()
        port = query.get("port", "")
        authorize = query.get("authorize", "")
        authorization = urlsplit(authorize)
        pairs = parse_qsl(authorization.query, keep_blank_values=True)
        state = next((value for name, value in pairs if name == "state"), None)
        problems = []
        if not (port.isdigit() and 0 < int(port) < 65536):
            problems.append("no loopback port (the query's <code>port</code>)")
        if authorization.scheme != "https" or not authorization.netloc:
            problems.append("no authorization address (the query's <code>authorize</code>)")
        elif state is None:
            problems.append("no <code>state</code> in the authorization address")
        rows = "".join(f"<tr><th>{html.escape(name)}</th><td><code>{html.escape(value)}</code></td></tr>"
                       for name, value in pairs)
        if problems:
            actions = ("<p class=\"problem\">This page cannot finish the sign-in: "
                       + "; ".join(problems) + ".</p>")
        else:
            code = "demo-" + os.urandom(9).hex()
            base = f"http://127.0.0.1:{int(port)}{CALLBACK_PATH}?"
            accept = base + urlencode({"state": state, "code": code})
            decline = base + urlencode({"state": state, "error": "access_denied"})
            actions = (f"<a class=\"button\" id=\"continue\" href=\"{html.escape(accept)}\">Continue as demo user</a>"
                       f"<a class=\"button secondary\" id=\"decline\" href=\"{html.escape(decline)}\">Decline</a>"
                       f"<p class=\"hint\">Continue sends this browser to <code>{html.escape(accept)}</code>, "
                       "the shell's loopback listener.</p>")
        provider = f"{authorization.netloc}{authorization.path}" if authorization.netloc else "(none)"
        filled = (page.replace("{{provider}}", html.escape(provider))
                      .replace("{{port}}", html.escape(port or "(none)"))
                      .replace("{{address}}", html.escape(authorize or "(none)"))
                      .replace("{{pairs}}", rows)
                      .replace("{{actions}}", actions))
        self._send(200, filled.encode(), TYPES[".html"])

    def _send(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Security-Policy", CONTENT_SECURITY_POLICY)
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Referrer-Policy", "no-referrer")
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(TlsServer):
    def __init__(self, address, tls, tour):
        self.tour = tour
        self._tone = None
        super().__init__(address, tls, Handler)

    def play_tone(self):
        player = shutil.which("paplay")
        if player is None:
            return 503, {"error": "paplay is not installed (Debian package pulseaudio-utils)"}
        if self._tone is None:
            descriptor, self._tone = tempfile.mkstemp(prefix="velmo-demo-tone-", suffix=".wav")
            with os.fdopen(descriptor, "wb") as file:
                file.write(tone_wave())
        process = subprocess.Popen([player, "--client-name=Velmo demo tone", self._tone],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # paplay ends at once when it cannot reach the sound server; otherwise it plays on.
        deadline = time.monotonic() + 0.4
        while time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.02)
        if process.poll() not in (None, 0):
            reason = process.stderr.read().decode("utf-8", "replace").strip().splitlines()
            return 503, {"error": reason[-1] if reason else "paplay failed"}
        return 202, {"seconds": TONE_SECONDS}

    def server_close(self):
        super().server_close()
        if self._tone is not None:
            os.unlink(self._tone)


def main(argv):
    tour = []
    if len(argv) == 7 and argv[5] == "--tour":
        tour = [step for step in argv[6].split(",") if step]
    elif len(argv) != 5:
        sys.exit(__doc__)
    host, port, cert, key = argv[1], int(argv[2]), argv[3], argv[4]
    tls = server_context(cert, key)
    # The dev origin's port is shared with other users of this machine's dev builds: wait a
    # while for it rather than fail at once.
    server = bind_waiting(lambda address: Server(address, tls, tour), host, port)
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))  # so the tone file is removed
    print(f"serving https://{host}:{port}/", flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv)
