"""The window's navigation rule beyond test_shell_access.py: scripted http navigations, and
https links to another host."""
import time
import unittest

from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until


class Navigation(E2ECase):
    def test_http_link_is_not_followed_and_https_link_to_another_host_is(self):
        plain = self.servers.http("localhost")
        elsewhere = self.servers.https("127.0.0.1")
        shell, page = self.start_shell_on_device_app()

        page.run("click_link", href=plain.url("/plain"))
        page.run("navigate", href=plain.url("/scripted"))
        # Nothing can be awaited for a navigation that does not happen: give it time, then
        # check that the page still answers where it was and that nothing reached the server.
        time.sleep(3)
        self.assertEqual(page.state()["href"], self.device_app.origin + "/")
        self.assertEqual(self.servers.requests_to(plain), [])

        page.run("click_link", href=elsewhere.url("/other-host"))
        # The development certificate is trusted for the device app's host only, so the engine
        # may refuse 127.0.0.1's certificate; either way it went there.
        reached = wait_until(
            lambda: self.servers.requests_to(elsewhere)
            or [failure for failure in self.hub.handshake_failures if failure[0] == elsewhere.origin],
            timeout=90, what="the link's target to be contacted")
        self.assertTrue(reached)
        self.assertEqual(self.servers.requests_to(plain), [])


if __name__ == "__main__":
    unittest.main()
