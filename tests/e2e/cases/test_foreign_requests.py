"""Command-scheme requests from frames outside the device app end in the web process: from
a foreign frame in the device-app page and from a foreign top-level page, neither a call
through the page's API (which answers with the access check's text itself) nor a request a
script or its worker writes itself (with a body) reaches the shell's scheme handler, while
the device app's own requests go on as ever. The
shell writes a debug line for every request its handler gets, which GLib prints (on
standard output) when asked to."""
import re
import unittest

from velmo_e2e.case import E2ECase

SCHEME_DEBUG = {"G_MESSAGES_DEBUG": "velmo-command-scheme"}

# A request any script may write, with a body of 1 MiB: the status it got, or how it failed.
RAW_POST = """
try {
  const response = await fetch("velmo-ipc://localhost/invoke/call_sound_stop",
                               {method: "POST", body: "x".repeat(1024 * 1024)});
  return {status: response.status};
} catch (error) {
  return {failed: error.name};
}
"""

STOPPED = {"failed": "TypeError"}

# The same request from a dedicated worker of the page.
WORKER_POST = """
const source = `
  fetch("velmo-ipc://localhost/invoke/call_sound_stop", {method: "POST", body: "x".repeat(1024 * 1024)})
    .then((response) => postMessage({status: response.status}), (error) => postMessage({failed: error.name}));
`;
const worker = new Worker(URL.createObjectURL(new Blob([source], {type: "text/javascript"})));
return await new Promise((resolve) => { worker.onmessage = (event) => resolve(event.data); });
"""


def requests_handled(shell):
    """The requests the scheme handler got, as "METHOD PATH from ORIGIN"."""
    return re.findall(r"velmo-command-scheme-DEBUG: [0-9:.]+: (.*)", shell.stdout())


class ForeignRequests(E2ECase):
    def assert_stopped(self, caller):
        with self.subTest(caller=caller.href, top=caller.top):
            self.assertEqual(caller.invoke("call_sound_stop"),
                             {"outcome": "rejected", "type": "string",
                              "error": "Command call_sound_stop not allowed by ACL", "channels": {}})
            self.assertEqual(caller.evaluate(RAW_POST), STOPPED)
            self.assertEqual(caller.evaluate(WORKER_POST), STOPPED)

    def test_foreign_frames_and_pages_reach_no_scheme_handler(self):
        other = self.servers.https("localhost")
        shell, page = self.start_shell_on_device_app(env=SCHEME_DEBUG)
        self.assertEqual(page.invoke("call_sound_stop")["outcome"], "resolved")

        page.run("add_iframe", src=other.url("/embedded"))
        frame = self.hub.wait_for_page(lambda p: not p.top and p.origin == other.origin, what="the foreign frame")
        self.assert_stopped(frame)
        # The device app's own requests with a body, from the page and from its worker,
        # still reach the shell (and are refused there: the body is no call's arguments).
        self.assertEqual(page.evaluate(RAW_POST), {"status": 400})
        self.assertEqual(page.evaluate(WORKER_POST), {"status": 400})

        page.run("navigate", href=other.url("/elsewhere"))
        foreign = self.hub.wait_for_page(lambda p: p.top and p.origin == other.origin, what="the foreign page")
        self.assert_stopped(foreign)

        own = self.device_app.origin
        self.assertEqual(requests_handled(shell), [f"POST /invoke/call_sound_stop from {own}"] * 3)


if __name__ == "__main__":
    unittest.main()
