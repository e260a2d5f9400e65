"""What a page cannot do to the shell with the body of a call: a name no one knows costs no
read of its body, arguments over the cap and nesting past the limit are refused with a
text, and the shell goes on answering calls. A share of the longest notes crosses the
bridge in whatever JSON form the page writes it, and the share's own checks judge it."""
import json
import unittest

from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until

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


# A share call whose body the page writes itself: the title and text are built by `make`
# (a JavaScript expression of `n`, a count of UTF-8 bytes) and, when `escape` is true,
# every UTF-16 code unit of both strings and of both member names is written as a \u
# escape, six bytes each. Reports the UTF-8 size of the text and of the body too.
SHARE = """
const make = (n) => %s;
const title = "T".repeat(1024);
const text = make(%d);
const escape = (s) => '"' + Array.from({length: s.length},
    (_, i) => "\\\\u" + s.charCodeAt(i).toString(16).padStart(4, "0")).join("") + '"';
const body = %s
    ? "{" + escape("title") + ":" + escape(title) + "," + escape("text") + ":" + escape(text) + "}"
    : JSON.stringify({title, text});
const response = await fetch("velmo-ipc://localhost/invoke/share_meeting_notes", {method: "POST", body});
return {status: response.status, text: await response.text(),
        textBytes: new TextEncoder().encode(text).length, bodyBytes: new TextEncoder().encode(body).length};
"""

ASCII = '"x".repeat(n)'
# One-, two-, three- and four-byte characters in turn ("a", "é", "€", an emoji), padded
# with ASCII to exactly n bytes.
MIXED = '(() => { const unit = "a\\u00e9\\u20ac\\u{1F600}"; const k = Math.floor(n / 10); ' \
        'return unit.repeat(k) + "b".repeat(n - 10 * k); })()'


def share_sheets(session):
    result = session.run(["xdotool", "search", "--onlyvisible", "--name", "^Share$"], check=False)
    return [int(line) for line in result.stdout.split()]


class LongestShare(E2ECase):
    def test_the_longest_notes_cross_the_bridge_in_any_encoding_and_one_byte_more_is_refused(self):
        shell, page = self.start_shell_on_device_app()
        mib2 = 2 * 1024 * 1024
        cases = [
            ("2 MiB + 1 byte", ASCII, mib2 + 1, False, 400, '"notes_share_unavailable"'),
            ("escaped 2 MiB + 1 byte", MIXED, mib2 + 1, True, 400, '"notes_share_unavailable"'),
            ("exactly 2 MiB", ASCII, mib2, False, 200, "null"),
            ("exactly 2 MiB of multi-byte characters, every one escaped", MIXED, mib2, True, 200, "null"),
        ]
        for name, make, size, escape, status, answer in cases:
            with self.subTest(name):
                result = page.evaluate(SHARE % (make, size, "true" if escape else "false"), timeout=120)
                self.assertEqual(result["textBytes"], size)
                self.assertEqual((result["status"], result["text"]), (status, answer), result)
                if escape:
                    self.assertGreater(result["bodyBytes"], 2 * size)
                if status == 200:
                    sheet = wait_until(lambda: share_sheets(self.session), timeout=60, interval=0.2,
                                       what="the share sheet")[0]
                    self.session.run(["xdotool", "windowfocus", "--sync", str(sheet)])
                    self.session.run(["xdotool", "key", "--clearmodifiers", "Escape"])
                    wait_until(lambda: not share_sheets(self.session), timeout=60, interval=0.2,
                               what="the sheet to close")
        self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
