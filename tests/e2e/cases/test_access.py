"""Each of the five commands is refused outside the device app, with the access check's text:
in a foreign frame inside a device-app page and on another https origin's page in the window
(whose requests never leave the web process: the page's API answers), and in a device-app
frame inside another origin's page (refused by the shell). test_shell_access.py covers the
device-app page, framework commands and the main paths; test_foreign_requests.py that nothing
of a stopped request reaches the shell."""
import unittest

from velmo_e2e.case import E2ECase

COMMANDS = {
    "call_sound_start": {},
    "call_sound_stop": {},
    "desktop_sign_in": {"authorizationUrl": "https://accounts.google.com/o/oauth2/v2/auth"},
    "desktop_cancel_sign_in": {},
    "share_meeting_notes": {"title": "t", "text": "x"},
}


class EveryCommandRefusedOutsideTheDeviceApp(E2ECase):
    def assert_every_command_refused(self, caller):
        for command, args in COMMANDS.items():
            with self.subTest(caller=caller.href, top=caller.top, command=command):
                self.assertEqual(caller.invoke(command, args),
                                 {"outcome": "rejected", "type": "string",
                                  "error": f"Command {command} not allowed by ACL", "channels": {}})

    def test_foreign_frame_and_other_origin_page(self):
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app()
        page.run("add_iframe", src=other.url("/embedded"))
        frame = self.hub.wait_for_page(lambda p: not p.top and p.origin == other.origin, what="the foreign frame")
        self.assert_every_command_refused(frame)
        page.run("navigate", href=other.url("/elsewhere"))
        foreign = self.hub.wait_for_page(lambda p: p.top and p.origin == other.origin, what="the other origin's page")
        self.assert_every_command_refused(foreign)

    def test_device_app_framed_by_a_foreign_page(self):
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app()
        # A device-app frame inside a device-app page is the device app: it may call.
        page.run("add_iframe", src=self.device_app.url("/inner"))
        own = self.hub.wait_for_page(lambda p: not p.top and p.origin == self.device_app.origin,
                                     what="the device-app frame")
        self.assertEqual(own.invoke("call_sound_stop")["outcome"], "resolved")
        # The same page framed by another origin's top-level page gains nothing from its origin.
        page.run("navigate", href=other.url("/framing"))
        top = self.hub.wait_for_page(lambda p: p.top and p.origin == other.origin, what="the framing page")
        top.run("add_iframe", src=self.device_app.url("/framed"))
        framed = self.hub.wait_for_page(
            lambda p: not p.top and p.origin == self.device_app.origin and p.href.endswith("/framed"),
            what="the framed device-app page")
        self.assert_every_command_refused(framed)


if __name__ == "__main__":
    unittest.main()
