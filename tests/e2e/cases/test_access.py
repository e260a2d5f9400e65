"""The access rules through the real engine: who may call the five commands, decided from
the calling frame's origin and the window, never from the top-level address."""
import unittest

from velmo_e2e.case import E2ECase

COMMANDS = {
    "call_sound_start": {},
    "call_sound_stop": {},
    "desktop_sign_in": {"authorizationUrl": "https://accounts.google.com/o/oauth2/v2/auth"},
    "desktop_cancel_sign_in": {},
    "share_meeting_notes": {"title": "t", "text": "x"},
}


def acl_rejection(command):
    return {"outcome": "rejected", "type": "string", "error": f"Command {command} not allowed by ACL", "channels": {}}


class AccessRules(E2ECase):
    def assert_every_command_rejected(self, page):
        for command, args in COMMANDS.items():
            with self.subTest(page=page.href, command=command):
                self.assertEqual(page.invoke(command, args), acl_rejection(command))

    def test_device_app_page_is_allowed_and_framework_commands_are_not(self):
        shell, page = self.start_shell_on_device_app()
        for command in ("call_sound_stop", "desktop_cancel_sign_in"):
            with self.subTest(command=command):
                self.assertEqual(page.invoke(command),
                                 {"outcome": "resolved", "value": None, "type": "object", "channels": {}})
        # The framework's own commands are known, so they are an access question: refused.
        for command in ("plugin:window|close", "plugin:event|emit", "plugin:updater|check"):
            with self.subTest(command=command):
                self.assertEqual(page.invoke(command, {}), acl_rejection(command))
        self.assertTrue(shell.running())
        self.assertEqual(page.state()["href"], self.device_app.origin + "/")

    def test_cross_origin_frame_inside_a_device_app_page_is_rejected(self):
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app()
        page.run("add_iframe", src=other.url("/embedded"))
        frame = self.hub.wait_for_page(lambda p: not p.top and p.origin == other.origin, what="the foreign frame")
        self.assertEqual(frame.hello["api"], "object")
        self.assert_every_command_rejected(frame)
        # A name that is no command at all is not an access question.
        self.assertEqual(frame.invoke("Call_Sound_Stop")["error"], "Command Call_Sound_Stop not found")
        # The device-app page around it is still allowed.
        self.assertEqual(page.invoke("call_sound_stop")["outcome"], "resolved")

    def test_another_https_origin_in_the_same_window_is_rejected(self):
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app()
        page.run("navigate", href=other.url("/elsewhere"))
        foreign = self.hub.wait_for_page(lambda p: p.top and p.origin == other.origin, what="the other origin's page")
        self.assertEqual(foreign.href, other.url("/elsewhere"))
        self.assert_every_command_rejected(foreign)


if __name__ == "__main__":
    unittest.main()
