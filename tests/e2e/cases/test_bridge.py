"""The command bridge as the device app meets it, beyond the texts test_shell_window.py
checks: more names, keys, types and channel values."""
import unittest

from velmo_e2e.case import E2ECase


def rejected(error):
    return {"outcome": "rejected", "type": "string", "error": error, "channels": {}}


NULL = {"outcome": "resolved", "value": None, "type": "object", "channels": {}}


class CommandBridge(E2ECase):
    def test_bridge_answers(self):
        shell, page = self.start_shell_on_device_app()
        cases = [
            # Names are matched exactly and case-sensitively.
            ("call_sound_stop ", {}, rejected("Command call_sound_stop  not found")),
            ("no_such_command", {}, rejected("Command no_such_command not found")),
            # Commands without a success value of their own answer null, also when nothing runs,
            # and members that no argument asks for are ignored.
            ("desktop_cancel_sign_in", {}, NULL),
            ("call_sound_stop", {"extra": [1, 2], "onSound": 5}, NULL),
            ("desktop_cancel_sign_in", {"authorizationUrl": 7}, NULL),
            # Missing keys.
            ("desktop_sign_in", {}, rejected("command desktop_sign_in missing required key authorizationUrl")),
            ("share_meeting_notes", {"text": "body"}, rejected("command share_meeting_notes missing required key title")),
            # A channel reference that is not a string in the channel form.
            ("call_sound_start", {"onSound": True},
             rejected("invalid channel value `true`, expected a string in the `__CHANNEL__:ID` format")),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(page.invoke(command, args), expected)

        # Wrong JSON types: the fixed part of the text, then the decoder's own description.
        for command, args, key in [
            ("desktop_sign_in", {"authorizationUrl": 5}, "authorizationUrl"),
            ("desktop_sign_in", {"authorizationUrl": {"href": "https://x"}}, "authorizationUrl"),
            ("share_meeting_notes", {"title": 1, "text": "body"}, "title"),
            ("share_meeting_notes", {"title": "Notes", "text": ["a"]}, "text"),
        ]:
            with self.subTest(command=command, args=args):
                result = page.invoke(command, args)
                self.assertEqual((result["outcome"], result["type"]), ("rejected", "string"))
                self.assertTrue(result["error"].startswith(f"invalid args `{key}` for command `{command}`: "),
                                result["error"])
                self.assertGreater(len(result["error"]), len(f"invalid args `{key}` for command `{command}`: "))

        for value in ("nope", "__CHANNEL__:", "__CHANNEL__:x1", "__channel__:1"):
            with self.subTest(channel_value=value):
                result = page.invoke("call_sound_start", {"onSound": value})
                self.assertEqual((result["outcome"], result["type"]), ("rejected", "string"))
                self.assertTrue(result["error"].startswith("invalid channel value `"), result["error"])
                self.assertIn(value, result["error"])
                self.assertTrue(result["error"].endswith("`, expected a string in the `__CHANNEL__:ID` format"))
        self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
