"""What a page cannot do to the shell with the body of a call: a name no one knows costs no
read of its body, arguments over the cap and nesting past the limit are refused with a
text, and the shell goes on answering calls."""
import json
import unittest

from velmo_e2e.case import E2ECase

# Calls through the page's API; the rejection value is what the shell answered.
INVOKE = """
try {
  return {outcome: "resolved", value: await window.velmoDesktop.invoke(%s, %s)};
} catch (error) {
  return {outcome: "rejected", error};
}
"""

# A request the page writes itself, as any script may, with a body no API would build.
RAW_POST = """
const response = await fetch("velmo-ipc://localhost/invoke/" + %s, {method: "POST", body: %s});
return {status: response.status, text: await response.text()};
"""


class CallBodies(E2ECase):
    def test_large_and_deep_bodies_are_refused_and_the_shell_goes_on(self):
        shell, page = self.start_shell_on_device_app()

        with self.subTest("16 MiB to a name no one knows"):
            self.assertEqual(page.evaluate(INVOKE % (json.dumps("no_such_command"),
                                                      '{pad: "x".repeat(16 * 1024 * 1024)}')),
                             {"outcome": "rejected", "error": "Command no_such_command not found"})
        with self.subTest("arguments over the cap"):
            self.assertEqual(page.evaluate(INVOKE % (json.dumps("call_sound_stop"), '{pad: "x".repeat(1024 * 1024)}')),
                             {"outcome": "rejected",
                              "error": "the arguments of command call_sound_stop are larger than 1048576 bytes"})
        with self.subTest("onSound nested 100,000 deep"):
            body = '\'{"onSound":\' + "[".repeat(100000) + "]".repeat(100000) + "}"'
            self.assertEqual(page.evaluate(RAW_POST % (json.dumps("call_sound_start"), body)),
                             {"status": 400,
                              "text": json.dumps("the arguments of command call_sound_start are nested more than "
                                                 "32 deep")})
        with self.subTest("the next call is answered as ever"):
            self.assertEqual(page.evaluate(INVOKE % (json.dumps("call_sound_stop"), "{}")),
                             {"outcome": "resolved", "value": None})
            self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
