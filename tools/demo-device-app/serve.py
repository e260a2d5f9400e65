"""The demo device app's server: serves site/ over https on the dev origin with the
development certificate. The page posts to /demo/loaded once it has loaded; the server then
writes "loaded <address>" on standard output, which run.sh waits for.

Usage: /usr/bin/python3 serve.py HOST PORT CERT_PEM KEY_PEM"""
import http.server
import os
import ssl
import sys
import time

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        name = "index.html" if path in ("/", "") else path.lstrip("/")
        # Only the files in site/ itself, by their plain names; every other path is the page.
        if name not in os.listdir(SITE):
            name = "index.html"
        with open(os.path.join(SITE, name), "rb") as file:
            body = file.read()
        self._send(200, body, TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        if self.path == "/demo/loaded":
            print(f"loaded {body}", flush=True)
        self._send(204, b"", None)

    def _send(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Cache-Control", "no-store")
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, tls):
        self._tls = tls
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        request.settimeout(30)
        try:
            connection = self._tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        with connection:
            super().finish_request(connection, client_address)

    def handle_error(self, request, client_address):
        pass


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    host, port, cert, key = argv[1], int(argv[2]), argv[3], argv[4]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    address = ("127.0.0.1" if host == "localhost" else host, port)
    # The port may still be held for a moment by a run that has just ended.
    for attempt in range(120):
        try:
            server = Server(address, tls)
            break
        except OSError as error:
            if attempt == 0:
                print(f"port {port}: {error.strerror}; retrying for a minute", file=sys.stderr, flush=True)
            time.sleep(0.5)
    else:
        sys.exit(f"port {port} stays in use")
    print(f"serving https://{host}:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv)
