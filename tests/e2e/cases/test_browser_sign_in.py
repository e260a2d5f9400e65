"""Browser sign-in through the real shell: the default browser (the session's fake one) is
opened at the device app's sign-in page with the listener's port and the normalised
authorization address, the browser's callback resolves the page's call, the window is asked
for the focus, and the browser's output does not reach the shell's; a refused address leaves
a pending attempt alone; a cancel ends it; with no browser handler at all the call is
unavailable."""
import os
import socket
import threading
import unittest
from urllib.parse import parse_qsl, urlencode, urlsplit

from velmo_e2e import fake_browser
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until

STATE = "Abc-def_0123456789ABCDEFGHIJKLMNOPQRSTUVWXy"
OK = ("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: 37\r\n\r\n"
      "Return to Velmo to finish signing in.")
BAD = ("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
       "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: 44\r\n\r\n"
       "This sign-in attempt is no longer available.")


def authorization_query(redirect_uri, state=STATE):
    return urlencode([("client_id", "velmo.apps"), ("redirect_uri", redirect_uri), ("response_type", "code"),
                      ("scope", "openid email"), ("state", state)])


def exchange(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=20) as connection:
        connection.sendall(request.encode())
        received = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return received.decode()
            received += chunk


def refuses_connections(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    except ConnectionRefusedError:
        return True
    return False


class PendingCall:
    """One page call that runs on a thread of its own, so the test can act while it waits."""

    def __init__(self, page, command, args, timeout=330):
        self.result = None
        self._thread = threading.Thread(target=self._run, args=(page, command, args, timeout), daemon=True)
        self._thread.start()

    def _run(self, page, command, args, timeout):
        self.result = page.invoke(command, args, timeout=timeout)

    def wait(self, timeout=330):
        self._thread.join(timeout)
        if self._thread.is_alive():
            raise TimeoutError("the call did not end")
        return self.result


class BrowserSignIn(E2ECase):
    def sign_in_page_port(self, address):
        return int(dict(parse_qsl(urlsplit(address).query))["port"])

    def test_the_browser_callback_resolves_the_call_and_the_window_is_asked_for_focus(self):
        shell, page = self.start_shell_on_device_app()
        window = shell.window()
        # Another client takes the focus, so that the shell's focus request can be seen.
        self.start_program(["xlogo"], "xlogo")
        other_window = wait_until(lambda: self.session.run(
            ["xdotool", "search", "--onlyvisible", "--class", "xlogo"], check=False).stdout.split(), 30,
            what="the other client's window")[0]
        self.session.run(["xdotool", "windowfocus", "--sync", other_window])

        def focused():
            return int(self.session.run(["xdotool", "getwindowfocus"]).stdout.strip())

        self.assertEqual(focused(), int(other_window))

        self.session.browser.play_identity_provider([
            "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
            "GET /velmo/sign-in?code=4%2F0Ab-c+d&state={state} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        ])
        written = ("HTTPS://Accounts.Google.COM:443/o/oauth2/v2/auth?" +
                   authorization_query(self.device_app.url("/")))
        result = page.invoke("desktop_sign_in", {"authorizationUrl": written}, timeout=120)
        self.assertEqual(result, {"outcome": "resolved", "type": "string",
                                  "value": f"?state={STATE}&code=4%2F0Ab-c+d", "channels": {}})

        opened = self.session.browser.opened()
        self.assertEqual(len(opened), 1)
        address = urlsplit(opened[0])
        self.assertEqual(f"{address.scheme}://{address.netloc}{address.path}", self.device_app.url("/app/windows-sign-in"))
        pairs = parse_qsl(address.query)
        self.assertEqual([name for name, _ in pairs], ["port", "authorize"])
        self.assertEqual(pairs[1][1], "https://accounts.google.com/o/oauth2/v2/auth?" +
                         authorization_query(self.device_app.url("/")))
        self.assertEqual(address.query, urlencode(pairs))  # form-encoded, in that order

        self.assertEqual([entry["response"] for entry in self.session.browser.responses()], [BAD, OK])
        wait_until(lambda: focused() == window, 30, what="the shell's window to take the focus")
        self.assertTrue(refuses_connections(int(pairs[0][1])))
        # The browser wrote its start line on its own streams, not on the shell's; the plan
        # ran after it, so it was written before the call resolved.
        self.assertNotIn(fake_browser.START_LINE, shell.stdout() + shell.stderr())

    def test_a_refused_address_leaves_the_pending_attempt_and_a_cancel_ends_it(self):
        shell, page = self.start_shell_on_device_app()
        google = "https://accounts.google.com/o/oauth2/v2/auth?"
        microsoft = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?"
        valid = microsoft + authorization_query(self.device_app.url("/"))

        pending = PendingCall(page, "desktop_sign_in", {"authorizationUrl": valid})
        wait_until(lambda: self.session.browser.opened(), 60, what="the browser to be opened")
        port = self.sign_in_page_port(self.session.browser.opened()[0])

        refused = [
            google + authorization_query(self.device_app.url("/").rstrip("/")),
            google + authorization_query(self.device_app.url("/"), state=STATE[:42]),
            google.replace("https:", "http:") + authorization_query(self.device_app.url("/")),
            google + authorization_query(self.device_app.url("/")) + "#",
        ]
        for address in refused:
            with self.subTest(address=address):
                self.assertEqual(page.invoke("desktop_sign_in", {"authorizationUrl": address}),
                                 {"outcome": "rejected", "type": "string", "error": "invalid_sign_in_url",
                                  "channels": {}})
        self.assertEqual(len(self.session.browser.opened()), 1)  # nothing else was opened
        # The pending attempt still listens and still succeeds.
        self.assertEqual(exchange(port, f"GET /velmo/sign-in?state={STATE}&error=access_denied HTTP/1.1\r\n"), OK)
        self.assertEqual(pending.wait(), {"outcome": "resolved", "type": "string",
                                          "value": f"?state={STATE}&error=access_denied", "channels": {}})

        with self.subTest("cancel"):
            cancelled = PendingCall(page, "desktop_sign_in", {"authorizationUrl": valid})
            wait_until(lambda: len(self.session.browser.opened()) == 2, 60, what="the browser to be opened again")
            second_port = self.sign_in_page_port(self.session.browser.opened()[1])
            self.assertNotEqual(second_port, port)
            self.assertEqual(page.invoke("desktop_cancel_sign_in", {})["outcome"], "resolved")
            self.assertEqual(cancelled.wait(60), {"outcome": "rejected", "type": "string", "error": "sign_in_ended",
                                                  "channels": {}})
            self.assertTrue(refuses_connections(second_port))

    def test_without_a_browser_handler_the_call_is_unavailable(self):
        # Take the fake browser away before the shell starts: no handler for https is left.
        applications = os.path.join(self.session.env["XDG_DATA_HOME"], "applications")
        for path in (os.path.join(applications, "velmo-e2e-browser.desktop"),
                     os.path.join(applications, "mimeapps.list"),
                     os.path.join(self.session.env["XDG_CONFIG_HOME"], "mimeapps.list")):
            os.remove(path)
        shell, page = self.start_shell_on_device_app()
        valid = "https://accounts.google.com/o/oauth2/v2/auth?" + authorization_query(self.device_app.url("/"))
        self.assertEqual(page.invoke("desktop_sign_in", {"authorizationUrl": valid}, timeout=120),
                         {"outcome": "rejected", "type": "string", "error": "sign_in_unavailable", "channels": {}})


if __name__ == "__main__":
    unittest.main()
