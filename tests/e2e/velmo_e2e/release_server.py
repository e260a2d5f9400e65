"""A release server of the test's own: https with the development certificate on the download
host's port, serving the files of a folder (manifests, packages) and recording the paths asked for."""
import functools
import http.server
import ssl
import threading


class ReleaseServer:
    """An https server on the download host's port serving files from a folder, with the
    development certificate; it records the paths asked for."""

    def __init__(self, config, root):
        self.requests = []
        requests = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                requests.append(self.path)
                super().do_GET()

        port = int(config.download_host.rsplit(":", 1)[1])
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=root))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(config.cert, config.key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(30)
