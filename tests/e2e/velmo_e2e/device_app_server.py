"""The https device-app test server. Every page it serves loads the agent script
(page/agent.js), which registers the page with the hub ("hello"), then long-polls for steps,
runs each one and reports the result. Several servers (the dev origin, other origins) share
one hub, so a test can drive a top-level page and a cross-origin iframe inside it alike.

Wire protocol (same-origin requests of the page to the server that served it):
  POST /__e2e/hello   {"href", "origin", "top", "flags", "inner", "title", "api"} -> {"client": id}
  GET  /__e2e/steps?client=ID&seen=N -> 200 {"seq", "id", "kind", ...}, the first step after the
        page's step N, or 204 after a while without one. A step stays until a later poll says it
        was seen, so one whose answer the page never got is sent again.
  POST /__e2e/report  {"client", "step", "result"} -> 204
  POST /__e2e/loaded  {"href"} -> 204, sent by the page's load event (timed by the hub's request log)
  GET  /__e2e/file?type=T&disposition=D&body=B  -> 200 with that Content-Type and Content-Disposition, body "downloaded:B"
Everything else answers with the agent page (text/html), whatever the path and query; a
query parameter e2e-csp=POLICY makes it send that Content-Security-Policy header."""
import http.server
import json
import os
import socket
import ssl
import threading
import time
from urllib.parse import parse_qs, urlsplit

from .port_lock import PortLock
from .processes import wait_until

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")
_POLL_SECONDS = 10


class StepFailed(AssertionError):
    pass


class Client:
    """One page (a top-level document or a frame) that said hello."""

    def __init__(self, hub, client_id, hello):
        self.hub = hub
        self.id = client_id
        self.hello = hello
        self._unseen = []  # the steps given that the page has not said it has, in order
        self._given = 0  # the sequence number of the last step given
        self._results = {}
        self._condition = threading.Condition()

    @property
    def href(self):
        return self.hello["href"]

    @property
    def origin(self):
        return self.hello["origin"]

    @property
    def top(self):
        return self.hello["top"]

    @property
    def inner(self):
        """[innerWidth, innerHeight] when the page said hello."""
        return self.hello["inner"]

    def __repr__(self):
        return f"<page {self.id} {'top' if self.top else 'frame'} {self.href}>"

    def run(self, kind, timeout=60, **arguments):
        """Sends one step to the page and returns its result (a dict). A step that throws in
        the page raises StepFailed with the page's message."""
        step_id = self.hub.new_step_id()
        given_at = time.monotonic()
        with self._condition:
            self._given += 1
            self._unseen.append({"seq": self._given, "id": step_id, "kind": kind, **arguments})
            self._condition.notify_all()
            if not self._condition.wait_for(lambda: step_id in self._results, timeout):
                requests = [(method, path, round(at, 3)) for _, method, path, at in self.hub.requests_of(self.origin)]
                raise TimeoutError(f"{self}: no result for step {kind} {arguments} after {timeout} s (given at {given_at:.3f}); "
                                   f"pages: {self.hub.clients()}; the origin's last requests: {requests[-30:]}")
            report = self._results.pop(step_id)
        if "exception" in report:
            raise StepFailed(f"{self}: step {kind} threw {report['exception']}")
        return report["result"]

    # Named steps (see page/agent.js for what each does in the page) -------------------------
    def invoke(self, command, args=None, channels=(), timeout=60):
        """Calls window.velmoDesktop.invoke(command, args); keys named in channels get a new
        Channel (kept in the page under that key). Returns {"outcome": "resolved"|"rejected",
        "value"|"error": ..., "type": typeof the value or error}."""
        return self.run("invoke", timeout=timeout, command=command, args=args if args is not None else {},
                        channels=list(channels))

    def channel_log(self, name, wait_for_close_ms=0, timeout=60):
        """The events the channel kept under name has seen: {"type": "message", "kind",
        "byteLength", "head"} and {"type": "close"}, in arrival order."""
        return self.run("channel_log", timeout=timeout, name=name, waitForCloseMs=wait_for_close_ms)["events"]

    def state(self):
        return self.run("state")

    def evaluate(self, body, timeout=60):
        """Runs body as the body of an async function in the page and returns its value."""
        return self.run("eval", timeout=timeout, body=body)["value"]

    def evaluate_after_report(self, body, timeout=60):
        """Runs body as the body of a function in the page once this step's report has reached
        the server; returns at once. For code after which the page may answer no more steps."""
        self.run("eval_after_report", timeout=timeout, body=body)


class Hub:
    def __init__(self):
        self._lock = threading.Condition()
        self._clients = []
        self._next_id = 0
        self.requests = []  # (origin, method, path, time.monotonic()) of every request, in arrival order
        self.handshake_failures = []  # (origin, error text) of TLS handshakes that failed

    def new_step_id(self):
        with self._lock:
            self._next_id += 1
            return self._next_id

    def add_client(self, hello):
        with self._lock:
            self._next_id += 1
            client = Client(self, self._next_id, hello)
            self._clients.append(client)
            self._lock.notify_all()
            return client

    def client(self, client_id):
        with self._lock:
            for client in self._clients:
                if client.id == client_id:
                    return client
        return None

    def clients(self):
        with self._lock:
            return list(self._clients)

    def wait_for_page(self, predicate=lambda client: True, timeout=90, after=None, what="a page"):
        """The first page (in hello order) that matches predicate and said hello after the
        page `after` (a Client) or, without it, at any time."""
        def find():
            started = after is None
            for client in self._clients:
                if started and predicate(client):
                    return client
                if client is after:
                    started = True
            return None
        with self._lock:
            found = self._lock.wait_for(find, timeout)
        if not found:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}; pages so far: {self.clients()}")
        return found

    def record_request(self, origin, method, path):
        with self._lock:
            self.requests.append((origin, method, path, time.monotonic()))
            self._lock.notify_all()

    def record_handshake_failure(self, origin, text):
        with self._lock:
            self.handshake_failures.append((origin, text))
            self._lock.notify_all()

    def deliver(self, client_id, step_id, report):
        client = self.client(client_id)
        if client is None:
            return
        with client._condition:
            client._results[step_id] = report
            client._condition.notify_all()

    def requests_of(self, origin):
        """The requests to `origin` so far, in arrival order."""
        with self._lock:
            return [request for request in self.requests if request[0] == origin]

    def next_step(self, client_id, seen):
        client = self.client(client_id)
        if client is None:
            return None
        with client._condition:
            client._unseen = [step for step in client._unseen if step["seq"] > seen]
            if not client._condition.wait_for(lambda: client._unseen, _POLL_SECONDS):
                return None
            return client._unseen[0]


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "velmo-e2e"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        self.server.hub.record_request(self.server.origin, "GET", self.path)
        url = urlsplit(self.path)
        if url.path == "/__e2e/steps":
            query = parse_qs(url.query)
            step = self.server.hub.next_step(int(query.get("client", ["0"])[0]), int(query.get("seen", ["0"])[0]))
            if step is None:
                self._send(204)
            else:
                self._send(200, json.dumps(step).encode(), "application/json")
        elif url.path == "/__e2e/agent.js":
            self._send_file("agent.js", "text/javascript")
        elif url.path == "/favicon.ico":
            self._send(404)
        elif url.path == "/__e2e/file":
            # A small response of the test's choosing: ?type=CONTENT-TYPE&disposition=VALUE&body=TEXT
            query = {key: values[0] for key, values in parse_qs(url.query).items()}
            headers = {"Content-Disposition": query["disposition"]} if "disposition" in query else {}
            self._send(200, ("downloaded:" + query.get("body", "")).encode(), query.get("type", "text/plain"), headers)
        else:
            # A page can be served under a Content-Security-Policy of the test's choosing.
            policy = parse_qs(url.query).get("e2e-csp")
            self._send_file("index.html", "text/html; charset=utf-8",
                            {"Content-Security-Policy": policy[0]} if policy else {})

    def do_POST(self):
        self.server.hub.record_request(self.server.origin, "POST", self.path)
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"{}")
        path = urlsplit(self.path).path
        if path == "/__e2e/hello":
            client = self.server.hub.add_client(body)
            self._send(200, json.dumps({"client": client.id}).encode(), "application/json")
        elif path == "/__e2e/loaded":
            self._send(204)
        elif path == "/__e2e/report":
            self.server.hub.deliver(body["client"], body["step"], body)
            self._send(204)
        else:
            self._send(404)

    def _send_file(self, name, content_type, headers=None):
        with open(os.path.join(PAGE_DIR, name), "rb") as file:
            self._send(200, file.read(), content_type, headers)

    def _send(self, status, body=b"", content_type=None, headers=None):
        self.send_response(status)
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)


class _TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, address, hub, origin, tls_context):
        self.hub = hub
        self.origin = origin
        self._tls = tls_context
        self._open = set()  # the connections being served, for drop_connections
        self._open_lock = threading.Lock()
        super().__init__(address, _Handler)

    def drop_connections(self):
        """Ends every connection still served (a browser keeps them open between requests)."""
        with self._open_lock:
            open_now = list(self._open)
        for connection in open_now:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a slow or failing client never
        # holds up the accept loop; a failed one is recorded (an engine that refused the
        # certificate still proves that it tried to load the address).
        request.settimeout(30)
        try:
            connection = self._tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.hub.record_handshake_failure(self.origin, str(error))
            return
        with self._open_lock:
            self._open.add(connection)
        try:
            super().finish_request(connection, client_address)
        finally:
            with self._open_lock:
                self._open.discard(connection)
            try:
                connection.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass  # a page that navigates away drops its long poll; that is not an error


class _PlainServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, address, hub, origin):
        self.hub = hub
        self.origin = origin
        super().__init__(address, _Handler)

    def handle_error(self, request, client_address):
        pass


class Origin:
    """One running server: https (or http for the "not followed" cases) on a loopback port."""

    def __init__(self, server, scheme, host):
        self._server = server
        self.port = server.server_address[1]
        self.origin = f"{scheme}://{host}:{self.port}"
        server.origin = self.origin
        self._thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()

    def url(self, path="/"):
        return self.origin + path

    def stop(self):
        self._server.shutdown()
        self._server.server_close()

    def stop_with_connections(self):
        """Stops, and ends the connections still open too, so that no request reaches the old
        server any more: as a server that has gone away."""
        self.stop()
        self._server.drop_connections()


class Servers:
    """The dev origin (fixed port, the shell's device-app origin) plus any other origins a
    case asks for; all share one hub. Use as a context manager."""

    def __init__(self, config):
        self.config = config
        self.hub = Hub()
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(config.cert, config.key)
        self._origins = []
        self.device_app = None
        self._port_lock = PortLock(config.device_app_port)

    def __enter__(self):
        self._port_lock.__enter__()
        try:
            self.device_app = self.https(self.config.device_app_host, self.config.device_app_port)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for origin in self._origins:
            origin.stop()
        self._origins.clear()
        self._port_lock.release()

    def https(self, host="localhost", port=0):
        """Another https origin with the dev certificate (it covers localhost and 127.0.0.1);
        port 0 picks a free port."""
        bind = "127.0.0.1"
        server = _bind_retrying(lambda: _TlsServer((bind, port), self.hub, "", self._tls))
        origin = Origin(server, "https", host)
        self._origins.append(origin)
        return origin

    def http(self, host="localhost", port=0):
        server = _bind_retrying(lambda: _PlainServer(("127.0.0.1", port), self.hub, ""))
        origin = Origin(server, "http", host)
        self._origins.append(origin)
        return origin

    def requests_to(self, origin):
        return self.hub.requests_of(origin.origin)


def _bind_retrying(make, timeout=300):
    """A port may still be held by a program that has just ended, or by a user of the dev
    origin that does not take the port lock."""
    last = []

    def attempt():
        try:
            return make()
        except OSError as error:
            last[:] = [error]
            return None
    try:
        return wait_until(attempt, timeout, interval=0.25, what="a free port")
    except TimeoutError:
        raise last[0] if last else TimeoutError("could not bind")
