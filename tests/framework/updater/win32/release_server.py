#!/usr/bin/env python3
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
  /slow                  answers after 5 seconds
  /bytes/N               200, N bytes (0, 1, ..., 250, 0, 1, ...)
  /files/NAME            200, the file STATE_DIR/files/NAME, which a test writes (404 when
                         there is none)
"""
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    files = None  # the folder /files/ serves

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
            self.answer(200, b"late")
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


def serve(cert, key, address="127.0.0.1"):
    server = http.server.ThreadingHTTPServer((address, 0), Handler)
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
    other_cert = os.path.join(state, "other-cert.pem")
    other_key = os.path.join(state, "other-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                    "-keyout", other_key, "-out", other_cert, "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    make_signatures(state, installer)
    ports = {"https": serve(cert, key), "http": serve(None, None), "untrusted_https": serve(other_cert, other_key),
             "unnamed_host_https": serve(cert, key, "127.0.0.2"),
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
