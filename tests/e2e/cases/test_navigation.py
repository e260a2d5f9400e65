"""The window's navigation rule beyond test_shell_access.py: scripted http navigations,
https links to another host, and about:blank and about:srcdoc in the top frame (left for the
page before) and in frames (kept)."""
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

    def test_the_top_frame_does_not_stay_on_about_blank_or_about_srcdoc(self):
        shell, page = self.start_shell_on_device_app()
        page.run("navigate", href=self.device_app.url("/here?x=1"))
        page = self.wait_for_device_app_page(after=page)
        for script in ('location.href = "about:blank";', 'location.replace("about:blank");',
                       'location.href = "about:srcdoc";', 'window.open("about:blank", "_top");'):
            with self.subTest(script):
                page.evaluate_after_report(script)
                # The window loads the page it left again.
                page = self.wait_for_device_app_page(after=page)
                self.assertEqual(page.href, self.device_app.url("/here?x=1"))
                self.assertTrue(page.top)
        # A frame still has its about:blank and about:srcdoc documents.
        frames = page.evaluate("""
            const load = (set) => new Promise((loaded) => {
              const frame = document.createElement("iframe");
              frame.addEventListener("load", () => loaded(frame), {once: true});
              set(frame);
              document.body.appendChild(frame);
            });
            const blank = await load((f) => { f.src = "about:blank"; });
            const srcdoc = await load((f) => { f.srcdoc = "<p id=shown>shown</p>"; });
            return [blank.contentDocument.URL, srcdoc.contentDocument.URL,
                    srcdoc.contentDocument.getElementById("shown").textContent];
        """)
        self.assertEqual(frames, ["about:blank", "about:srcdoc", "shown"])
        self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
