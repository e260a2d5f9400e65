"""The shell has no downloads: a link with a download attribute (same-origin and blob:), a
response with Content-Disposition: attachment (top frame and iframe) and a top-frame
response of a type the webview cannot show write no file anywhere in the session's home and
XDG folders, and the window goes on showing the device app."""
import fnmatch
import os
import time
import unittest
from urllib.parse import urlencode

from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until

# The server answers "downloaded:" and the body parameter, so the mark is in a written file
# only, never in an address.
MARK = b"downloaded:velmo-e2e"
SAVE = """const a = document.createElement("a");
          a.href = %s;
          a.download = "velmo-download-saved.txt";
          document.body.appendChild(a);
          a.click();"""


def file_address(server, body, content_type, disposition=None):
    query = {"type": content_type, "body": body}
    if disposition:
        query["disposition"] = disposition
    return server.url("/__e2e/file?" + urlencode(query))


def written_files(root):
    """Files below root whose name or content shows a download of these cases."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if fnmatch.fnmatch(name, "velmo-download-*") or name.endswith(".wkdownload"):
                found.append(path)
                continue
            try:
                if not os.path.isfile(path) or os.path.getsize(path) > 64 * 1024 * 1024:
                    continue
                with open(path, "rb") as file:
                    if MARK in file.read():
                        found.append(path)
            except OSError:
                pass
    return found


class Downloads(E2ECase):
    def test_no_download_writes_a_file(self):
        app = self.device_app
        attachment = 'attachment; filename="velmo-download-attachment.txt"'
        # (what, script run in a fresh top-level page, the address the server must be asked for or None)
        link = file_address(app, "velmo-e2e-link", "text/plain")
        top = file_address(app, "velmo-e2e-top", "text/plain", attachment)
        upper = file_address(app, "velmo-e2e-upper", "text/plain", "ATTACHMENT ; filename=velmo-download-upper.txt")
        frame = file_address(app, "velmo-e2e-frame", "text/plain", attachment)
        unknown = file_address(app, "velmo-e2e-unknown", "application/x-velmo-e2e-unknown")
        cases = [
            ("a link with a download attribute", SAVE % repr(link), None),
            ("a blob: link with a download attribute",
             SAVE % 'URL.createObjectURL(new Blob(["download" + "ed:velmo-e2e-blob"], {type: "text/plain"}))', None),
            ("an attachment in the top frame", f"location.href = {top!r};", top),
            ("an attachment in upper case", f"location.href = {upper!r};", upper),
            ("an attachment in an iframe",
             f'const f = document.createElement("iframe"); f.src = {frame!r}; document.body.appendChild(f);', frame),
            ("a type the webview cannot show", f"location.href = {unknown!r};", unknown),
        ]
        shell, page = self.start_shell_on_device_app()
        # A dropped top-frame load or a download may end the page's own requests, so each case
        # runs in a fresh page, which a second start with a deep link brings.
        for number, (what, script, address) in enumerate(cases):
            with self.subTest(what):
                page.evaluate_after_report(script)
                if address is not None:  # a cancelled download may end before its request
                    path = address[len(app.origin):]
                    wait_until(lambda: any(request[2] == path for request in self.hub.requests), timeout=60,
                               what=f"the request for {path}")
                page = self.fresh_page(page, number)

        # A download would be written right after its response: give the last one time to
        # arrive, then check that nothing was written and the window still shows the page.
        time.sleep(3)
        self.assertEqual(written_files(self.session.root), [])
        self.assertTrue(page.state()["href"].startswith(app.origin + "/?session="))
        self.assertTrue(shell.running())

    def fresh_page(self, page, number):
        self.wait_for_single_instance()
        second = self.start_shell(f"velmo-desktop://join?session=0b1e4c1a-7d7e-4f2b-9a51-5f0c2d1e0a{number:02d}")
        self.assertEqual(second.wait(60), 0)
        return self.wait_for_device_app_page(after=page)


if __name__ == "__main__":
    unittest.main()
