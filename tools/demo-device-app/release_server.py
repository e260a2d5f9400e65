"""The demo release server: serves a folder's files under /download/linux/ over https with
the development certificate, as the release server on the download host would. Every
request is printed.

Usage: /usr/bin/python3 release_server.py HOST PORT CERT_PEM KEY_PEM FOLDER"""
import os
import sys
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tls_server import TlsServer, bind_waiting, server_context  # noqa: E402

PREFIX = "/download/linux/"
TYPES = {".json": "application/json", ".run": "application/octet-stream"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        print(f"{self.command} {self.path} {args[1] if len(args) > 1 else ''}", flush=True)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        name = path[len(PREFIX):] if path.startswith(PREFIX) else ""
        folder = self.server.folder
        if not name or "/" in name or name not in os.listdir(folder):
            self._send(404, b"Not found\n", "text/plain; charset=utf-8")
            return
        with open(os.path.join(folder, name), "rb") as file:
            body = file.read()
        self._send(200, body, TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def _send(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(TlsServer):
    def __init__(self, address, tls, folder):
        self.folder = folder
        super().__init__(address, tls, Handler)


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    host, port, cert, key, folder = argv[1], int(argv[2]), argv[3], argv[4], argv[5]
    tls = server_context(cert, key)
    # The dev download host's port is shared with the tests of this machine's dev builds.
    server = bind_waiting(lambda address: Server(address, tls, folder), host, port)
    print(f"serving https://{host}:{port}{PREFIX}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv)
