"""The device-app window and the command bridge through the real engine: where the window
opens, its title and size, what the page finds before its scripts, and the bridge's texts."""
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase

FLAGS_SET = {"signIn": True, "share": True, "api": "object"}


class ShellWindow(E2ECase):
    def test_window_opens_on_device_app_with_title_size_and_flags(self):
        shell, page = self.start_shell_on_device_app()
        self.assertEqual(page.href, self.device_app.url("/"))
        self.assertEqual(page.hello["inner"], [1180, 820])
        self.assertEqual(page.hello["atStart"], FLAGS_SET)
        window = shell.window()
        self.assertEqual(x11.window_name(self.session, window), "Velmo 0.1.2 (build 27)")
        self.assertEqual(x11.window_size(self.session, window), (1180, 820))
        self.assertIn("program specified minimum size: 380 by 600", x11.size_hints(self.session, window))
        # The default window icon from icons/32x32.png.
        icon = self.session.run(["xprop", "-id", str(window), "_NET_WM_ICON"]).stdout
        self.assertRegex(icon, r"Icon \(32 x 32\)")
        # The desktop entry's id as both halves of the class, which StartupWMClass names too.
        identifier = self.config.app_identifier
        self.assertEqual(self.session.run(["xprop", "-id", str(window), "WM_CLASS"]).stdout.strip(),
                         f'WM_CLASS(STRING) = "{identifier}", "{identifier}"')

    def test_bridge_texts(self):
        shell, page = self.start_shell_on_device_app()
        cases = [
            ("call_sound_stop", {}, ("resolved", None)),
            ("desktop_cancel_sign_in", {"extra": 1}, ("resolved", None)),
            ("Call_Sound_Stop", {}, ("rejected", "Command Call_Sound_Stop not found")),
            ("call_sound_start", {}, ("rejected", "command call_sound_start missing required key onSound")),
            ("call_sound_start", {"onSound": 5},
             ("rejected", "invalid channel value `5`, expected a string in the `__CHANNEL__:ID` format")),
            ("desktop_sign_in", {"authorizationUrl": 42},
             ("rejected", "invalid args `authorizationUrl` for command `desktop_sign_in`: "
                          "invalid type: integer `42`, expected a string")),
            ("share_meeting_notes", {"title": "Notes"},
             ("rejected", "command share_meeting_notes missing required key text")),
            ("desktop_sign_in", {"authorizationUrl": "https://accounts.google.com/o/oauth2/v2/auth"},
             ("rejected", "invalid_sign_in_url")),
            ("plugin:window|close", {}, ("rejected", "Command plugin:window|close not allowed by ACL")),
        ]
        for command, args, (outcome, value) in cases:
            with self.subTest(command=command, args=args):
                result = page.invoke(command, args)
                self.assertEqual(result["outcome"], outcome, result)
                self.assertEqual(result.get("value" if outcome == "resolved" else "error"), value)
        with self.subTest("call_sound_start with a channel, on an output it cannot hear"):
            # A 24-bit default output cannot be heard: the command answers its code, and the
            # channel has been released before the answer.
            self.session.pactl("load-module", "module-null-sink", "sink_name=e2e_s24_sink", "format=s24le")
            self.session.pactl("set-default-sink", "e2e_s24_sink")
            result = page.invoke("call_sound_start", {}, channels=("onSound",))
            self.assertEqual((result["outcome"], result["error"]), ("rejected", "call_sound_unavailable"))
            self.assertRegex(result["channels"]["onSound"], r"^__CHANNEL__:\d+$")
            self.assertEqual(page.channel_log("onSound", 10000), [{"type": "close"}])


if __name__ == "__main__":
    unittest.main()
