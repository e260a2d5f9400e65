"""Each of the five commands is refused outside the device app: in a foreign frame inside a
device-app page and on another https origin's page in the window (test_shell_access.py
covers the device-app page, framework commands and the main paths)."""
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


if __name__ == "__main__":
    unittest.main()
