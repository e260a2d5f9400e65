"""The window's navigation rule as a user meets it: links inside the device app."""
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

    def test_https_link_to_another_origin_is_followed(self):
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app()
        page.run("click_link", href=other.url("/followed?x=1"))
        target = self.hub.wait_for_page(lambda p: p.top and p.origin == other.origin, what="the link's page")
        self.assertEqual(target.href, other.url("/followed?x=1"))
        # The rule is about the scheme only: going back to the device app is allowed too.
        target.run("click_link", href=self.device_app.url("/back"))
        back = self.wait_for_device_app_page(after=target)
        self.assertEqual(back.href, self.device_app.url("/back"))


if __name__ == "__main__":
    unittest.main()
