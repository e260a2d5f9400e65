#!/usr/bin/python3 -I
"""A release server on loopback for the Windows build's updater tests, which run under wine
and so cannot host one themselves; also makes their minisign fixtures with the minisign tool.

  release_server.py start STATE_DIR CERT KEY [INSTALLER]
      starts the servers in the background, then writes STATE_DIR/server.json; INSTALLER
      is served as /files/installer.exe, with its signature in STATE_DIR/files
  release_server.py stop STATE_DIR             stops them

Four servers: on 127.0.0.1 https with the build's development certificate, plain http, and
https with a certificate of its own for the same names (one the build does not trust); on
127.0.0.2, which the development certificate does not name, https with that certificate.
Each serves:
  /hello                 200, "hello"
  /status/404            404, "missing"
  /redirect?to=ADDRESS   302 to ADDRESS
  /chain/N               302 to /chain/N-1; /chain/0 is 200, "end of chain"
  /slow[?token=T]        answers after 5 seconds (noting T as answered just before)
  /answered?token=T      200, "yes" when /slow has answered for T, else "no"
  /bytes/N               200, N bytes (0, 1, ..., 250, 0, 1, ...)
  /files/NAME            200, the file STATE_DIR/files/NAME, which a test writes (404 when
                         there is none)

A fifth, plain http on 127.0.0.1 (its port is "control" in server.json), lets a test under
wine have release servers and minisign keys of its own, as the Linux tests make them in
their process:
  POST /servers?scheme=https|http      a new server: "ID PORT"; it answers 404 on every
                                       path until told otherwise, and records each path asked
  PUT /servers/ID/route?path=P&...     what P answers: the request body with status=S
                                       (200) and type=T, or kind=redirect&location=L (302),
                                       kind=chunked (no length, 64 KiB chunks),
                                       kind=announced&length=N (N announced, 1 KiB sent, then
                                       the connection ends), kind=slow&delay_ms=D (answers
                                       after D ms or when the server stops)
  GET /servers/ID/requests             the paths asked so far, one a line
  DELETE /servers/ID                   stops it
  POST /keys                           a new key pair made with minisign: "ID", a LF, the
                                       public-key file
  POST /keys/ID/sign?comment=C[&legacy=1]   the signature file of the request body
"""
import http.server
import itertools
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    files = None  # the folder /files/ serves
    answered = set()  # the tokens /slow has answered for
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        path = address.path
        if path == "/hello":
            self.answer(200, b"hello")
        elif path == "/status/404":
            self.answer(404, b"missing")
        elif path == "/redirect":
            target = urllib.parse.parse_qs(address.query).get("to", [""])[0]
            self.answer(302, headers=[("Location", target)])
        elif path.startswith("/chain/"):
            left = int(path[len("/chain/"):])
            if left == 0:
                self.answer(200, b"end of chain")
            else:
                self.answer(302, headers=[("Location", "/chain/%d" % (left - 1))])
        elif path == "/slow":
            time.sleep(5)
            token = urllib.parse.parse_qs(address.query).get("token", [""])[0]
            with Handler.lock:
                Handler.answered.add(token)
            self.answer(200, b"late")
        elif path == "/answered":
            token = urllib.parse.parse_qs(address.query).get("token", [""])[0]
            with Handler.lock:
                self.answer(200, b"yes" if token in Handler.answered else b"no")
        elif path.startswith("/files/"):
            name = path[len("/files/"):]
            file = os.path.join(self.files, name)
            if "/" in name or name in ("", ".", "..") or not os.path.isfile(file):
                self.answer(404, b"no such file")
            else:
                with open(file, "rb") as f:
                    self.answer(200, f.read())
        elif path.startswith("/bytes/"):
            count = int(path[len("/bytes/"):])
            self.answer(200, bytes(i % 251 for i in range(count)))
        else:
            self.answer(404, b"no such path")


class RoutedHandler(http.server.BaseHTTPRequestHandler):
    """A test's own release server: the routes it was given, and the paths asked."""
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        server = self.server
        path = urllib.parse.urlsplit(self.path).path
        with server.lock:
            server.requests.append(path)
            route = server.routes.get(path)
        if route is None:
            route = {"kind": "plain", "status": 404, "type": "text/plain", "body": b"no such path"}
        kind = route["kind"]
        if kind == "slow":
            server.stopping.wait(route["delay_ms"] / 1000)
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", route["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "announced":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(route["length"]))
            self.end_headers()
            self.wfile.write(b"a" * 1024)
            self.close_connection = True
        elif kind == "chunked":
            self.send_response(200)
            self.send_header("Content-Type", route["type"])
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            body = route["body"]
            for start in range(0, len(body), 64 * 1024):
                piece = body[start:start + 64 * 1024]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_response(route["status"])
            self.send_header("Content-Type", route["type"])
            self.send_header("Content-Length", str(len(route["body"])))
            self.end_headers()
            self.wfile.write(route["body"])


class Control(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None  # the state folder, for the keys
    cert = None
    key = None
    servers = {}
    keys = {}
    numbers = itertools.count(1)
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def request_body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def parts(self):
        address = urllib.parse.urlsplit(self.path)
        query = {name: values[0] for name, values in urllib.parse.parse_qs(address.query).items()}
        return [part for part in address.path.split("/") if part], query

    def server_named(self, name):
        with Control.lock:
            return Control.servers.get(name)

    def do_POST(self):
        parts, query = self.parts()
        body = self.request_body()
        if parts == ["servers"]:
            secure = query.get("scheme", "https") == "https"
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RoutedHandler)
            server.daemon_threads = True
            server.lock = threading.Lock()
            server.routes = {}
            server.requests = []
            server.stopping = threading.Event()
            if secure:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(Control.cert, Control.key)
                server.socket = context.wrap_socket(server.socket, server_side=True)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            name = str(next(Control.numbers))
            with Control.lock:
                Control.servers[name] = server
            self.answer(200, ("%s %d" % (name, server.server_address[1])).encode())
        elif parts == ["keys"]:
            folder = tempfile.mkdtemp(prefix="key-", dir=Control.state)
            public = os.path.join(folder, "key.pub")
            subprocess.run(["minisign", "-G", "-W", "-q", "-p", public, "-s", os.path.join(folder, "key.sec")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            name = str(next(Control.numbers))
            with Control.lock:
                Control.keys[name] = folder
            with open(public, "rb") as f:
                self.answer(200, name.encode() + b"\n" + f.read())
        elif len(parts) == 3 and parts[0] == "keys" and parts[2] == "sign":
            with Control.lock:
                folder = Control.keys.get(parts[1])
            if folder is None:
                self.answer(404)
                return
            with tempfile.TemporaryDirectory(dir=folder) as work:
                package = os.path.join(work, "package")
                with open(package, "wb") as out:
                    out.write(body)
                command = ["minisign", "-S", "-s", os.path.join(folder, "key.sec"), "-m", package,
                           "-x", package + ".minisig", "-t", query.get("comment", "")]
                if query.get("legacy") == "1":
                    command.append("-l")
                if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                    self.answer(500)
                    return
                with open(package + ".minisig", "rb") as f:
                    self.answer(200, f.read())
        else:
            self.answer(404)

    def do_PUT(self):
        parts, query = self.parts()
        body = self.request_body()
        server = self.server_named(parts[1]) if len(parts) == 3 and parts[0] == "servers" else None
        if server is None or parts[2] != "route":
            self.answer(404)
            return
        route = {"kind": query.get("kind", "plain"), "status": int(query.get("status", "200")),
                 "type": query.get("type", "application/octet-stream"), "body": body,
                 "location": query.get("location", ""), "length": int(query.get("length", "0")),
                 "delay_ms": int(query.get("delay_ms", "0"))}
        with server.lock:
            server.routes[query["path"]] = route
        self.answer(200)

    def do_GET(self):
        parts, _ = self.parts()
        server = self.server_named(parts[1]) if len(parts) == 3 and parts[0] == "servers" else None
        if server is None or parts[2] != "requests":
            self.answer(404)
            return
        with server.lock:
            self.answer(200, "".join(path + "\n" for path in server.requests).encode())

    def do_DELETE(self):
        parts, _ = self.parts()
        with Control.lock:
            server = Control.servers.pop(parts[1], None) if len(parts) == 2 and parts[0] == "servers" else None
        if server is None:
            self.answer(404)
            return
        server.stopping.set()
        server.shutdown()
        server.server_close()
        self.answer(200)


def serve(cert, key, address="127.0.0.1", handler=Handler):
    server = http.server.ThreadingHTTPServer((address, 0), handler)
    server.daemon_threads = True
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def run(state, cert, key, installer=None):
    Handler.files = os.path.join(state, "files")
    os.makedirs(Handler.files, exist_ok=True)
    for name in os.listdir(state):
        if name.startswith("key-"):
            shutil.rmtree(os.path.join(state, name))
    other_cert = os.path.join(state, "other-cert.pem")
    other_key = os.path.join(state, "other-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                    "-keyout", other_key, "-out", other_cert, "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    make_signatures(state, installer)
    Control.state, Control.cert, Control.key = state, cert, key
    ports = {"https": serve(cert, key), "http": serve(None, None), "untrusted_https": serve(other_cert, other_key),
             "control": serve(None, None, handler=Control), "unnamed_host_https": serve(cert, key, "127.0.0.2"),
             "pid": os.getpid()}
    with open(os.path.join(state, "server.json.tmp"), "w") as out:
        json.dump(ports, out)
    os.replace(os.path.join(state, "server.json.tmp"), os.path.join(state, "server.json"))
    signal.sigwait([signal.SIGTERM, signal.SIGINT])


def make_signatures(state, installer):
    """A key pair, a package, and its signatures in both of minisign's forms; the installer
    with its signature among the served files."""
    public = os.path.join(state, "key.pub")
    secret = os.path.join(state, "key.sec")
    for path in (public, secret):
        if os.path.exists(path):
            os.remove(path)
    subprocess.run(["minisign", "-G", "-W", "-q", "-p", public, "-s", secret], check=True)
    package = os.path.join(state, "package")
    with open(package, "wb") as out:
        out.write(bytes(i % 251 for i in range(100000)))
    signed = [(package, os.path.join(state, "package.minisig"), []),
              (package, os.path.join(state, "package.legacy.minisig"), ["-l"])]
    if installer:
        served = os.path.join(state, "files", "installer.exe")
        shutil.copyfile(installer, served)
        signed.append((served, served + ".minisig", []))
    for file, signature, extra in signed:
        subprocess.run(["minisign", "-S", "-s", secret, "-m", file, "-x", signature, "-t", "version:0.2.0"] + extra,
                       check=True, stdout=subprocess.DEVNULL)


def main():
    command, state = sys.argv[1], sys.argv[2]
    os.makedirs(state, exist_ok=True)
    status = os.path.join(state, "server.json")
    if command == "start":
        stop(state)
        child = subprocess.Popen([sys.executable, __file__, "run", state] + sys.argv[3:], start_new_session=True,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=open(os.path.join(state, "server.log"), "w"))
        for _ in range(3000):
            if os.path.exists(status) or child.poll() is not None:
                break
            time.sleep(0.01)
        if not os.path.exists(status):
            sys.exit("the release server did not start")
        print("release servers:", open(status).read())
    elif command == "run":
        run(state, *sys.argv[3:])
    elif command == "stop":
        stop(state)


def stop(state):
    status = os.path.join(state, "server.json")
    if not os.path.exists(status):
        return
    with open(status) as f:
        pid = json.load(f)["pid"]
    os.remove(status)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass


if __name__ == "__main__":
    main()
