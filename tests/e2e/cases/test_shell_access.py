"""The access check and the navigation rule through the real engine: which frames may call
the commands, and where the window may go."""
import unittest

from velmo_e2e.case import E2ECase

ALLOWED_STOP = {"outcome": "resolved", "value": None}


def outcome(result):
    return {key: result[key] for key in ("outcome", "value", "error") if key in result}


class ShellAccess(E2ECase):
    def test_device_app_frames_may_call_and_other_origins_may_not(self):
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app()
        with self.subTest("device-app page"):
            self.assertEqual(outcome(page.invoke("call_sound_stop")), ALLOWED_STOP)
        with self.subTest("framework commands are not granted"):
            for command in ("plugin:window|close", "plugin:event|emit", "plugin:updater|check"):
                self.assertEqual(outcome(page.invoke(command)),
                                 {"outcome": "rejected", "error": f"Command {command} not allowed by ACL"})

        with self.subTest("same-origin iframe"):
            page.run("add_iframe", src=self.device_app.url("/inner"))
            frame = self.hub.wait_for_page(lambda p: not p.top and p.origin == self.device_app.origin,
                                           what="the same-origin frame")
            self.assertEqual(frame.hello["atStart"]["signIn"], "undefined", "init script is for the top frame only")
            self.assertEqual(frame.hello["atStart"]["api"], "object", "the API is in every frame")
            self.assertEqual(outcome(frame.invoke("call_sound_stop")), ALLOWED_STOP)

        with self.subTest("cross-origin iframe inside a device-app page"):
            page.run("add_iframe", src=other.url("/frame"))
            foreign = self.hub.wait_for_page(lambda p: not p.top and p.origin == other.origin,
                                             what="the foreign frame")
            for command in ("call_sound_stop", "desktop_cancel_sign_in", "share_meeting_notes"):
                self.assertEqual(outcome(foreign.invoke(command, {"title": "t", "text": "x"})),
                                 {"outcome": "rejected", "error": f"Command {command} not allowed by ACL"})
            self.assertEqual(outcome(foreign.invoke("Call_Sound_Stop")),
                             {"outcome": "rejected", "error": "Command Call_Sound_Stop not found"})

        with self.subTest("another https origin in the window"):
            page.run("click_link", href=other.url("/elsewhere"))
            elsewhere = self.hub.wait_for_page(lambda p: p.top and p.origin == other.origin, after=foreign,
                                               what="the other origin's page")
            self.assertEqual(elsewhere.hello["atStart"]["signIn"], True)
            self.assertEqual(outcome(elsewhere.invoke("call_sound_stop")),
                             {"outcome": "rejected", "error": "Command call_sound_stop not allowed by ACL"})

    def test_http_links_are_not_followed_and_https_links_are(self):
        plain = self.servers.http()
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app()
        page.run("click_link", href=plain.url("/plain"))
        page.run("click_link", href=self.device_app.url("/after-http"))
        following = self.wait_for_device_app_page(after=page)
        self.assertEqual(following.href, self.device_app.url("/after-http"))
        self.assertFalse([r for r in self.hub.requests if r[0] == plain.origin],
                         "no request reached the http server")
        following.run("click_link", href=other.url("/next"))
        elsewhere = self.hub.wait_for_page(lambda p: p.top and p.origin == other.origin, after=following,
                                           what="the https page on another origin")
        self.assertEqual(elsewhere.href, other.url("/next"))


if __name__ == "__main__":
    unittest.main()
