"""What the demo's two https servers share: a threading HTTP server that speaks TLS with the
development certificate, and binding to a port that other users of this machine's dev
builds may hold for a while."""
import errno
import ssl
import time
from http.server import ThreadingHTTPServer


def server_context(cert, key):
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    return tls


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, tls, handler):
        self._tls = tls
        super().__init__(address, handler)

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


def bind_waiting(make_server, host, port, seconds=240):
    """make_server((address, port)), retried while the port is in use, for up to `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return make_server(("127.0.0.1" if host == "localhost" else host, port))
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(0.5)
