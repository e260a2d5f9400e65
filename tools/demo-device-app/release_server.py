"""The demo release server: serves the files of FOLDER/linux/ under /download/linux/ and
those of FOLDER/windows/ under /download/windows/ over https with the development
certificate, as the release server on the download host would. Every request is printed.

Usage: /usr/bin/python3 release_server.py HOST PORT CERT_PEM KEY_PEM FOLDER"""
import os
import sys
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tls_server import TlsServer, bind_waiting, server_context  # noqa: E402

PLATFORMS = ("linux", "windows")
TYPES = {".json": "application/json"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        print(f"{self.command} {self.path} {args[1] if len(args) > 1 else ''}", flush=True)

    def do_GET(self):
        parts = self.path.split("?", 1)[0].split("/")
        # Only /download/<platform>/<name>, and only names the platform's folder lists.
        folder = os.path.join(self.server.folder, parts[2]) if len(parts) == 4 and parts[2] in PLATFORMS else ""
        name = parts[3] if folder else ""
        if parts[:2] != ["", "download"] or not name or name not in _listing(folder):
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


def _listing(folder):
    try:
        return os.listdir(folder)
    except FileNotFoundError:
        return []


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
    served = [f"https://{host}:{port}/download/{platform}/" for platform in PLATFORMS
              if os.path.isdir(os.path.join(folder, platform))]
    print(f"serving {' and '.join(served)}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv)
