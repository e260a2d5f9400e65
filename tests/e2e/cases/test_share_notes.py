"""Sharing meeting notes through the real shell: the call resolves once the share sheet is
shown, the sheet is a dialog of the window, its copy target puts exactly the untrimmed text
on the desktop's clipboard, and a refused title shows no sheet."""
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until

TITLE = "  Weekly sync \u2014 design  "
TEXT = "\n  Decisions:\r\n\t- ship the share sheet\n- caf\u00e9 at 10  \n"

# Reads the CLIPBOARD selection as another X client would, and prints its bytes in hex.
READ_CLIPBOARD = """
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
data = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_contents(Gdk.Atom.intern("UTF8_STRING", False))
print("" if data is None else data.get_data().hex())
"""


# Reads the share sheet's preview through the accessibility bus, as a screen reader would,
# and prints it in hex.
READ_PREVIEW = """
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def find(node, depth=0):
    if node is None or depth > 30:
        return None
    if node.get_role() == Atspi.Role.TEXT:
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), depth + 1)
        if found is not None:
            return found
    return None

desktop = Atspi.get_desktop(0)
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    for w in range(app.get_child_count() if app else 0):
        window = app.get_child_at_index(w)
        if window is not None and window.get_name() == "Share":
            text = find(window)
            if text is not None:
                print(Atspi.Text.get_text(text, 0, -1).encode("utf-8").hex())
                raise SystemExit(0)
raise SystemExit("no share sheet with a text on the accessibility bus")
"""


def share_sheets(session):
    result = session.run(["xdotool", "search", "--onlyvisible", "--name", "^Share$"], check=False)
    return [int(line) for line in result.stdout.split()]


class ShareNotes(E2ECase):
    def test_share_shows_the_sheet_and_copy_gives_the_untrimmed_text(self):
        shell, page = self.start_shell_on_device_app()
        main_window = shell.window()

        with self.subTest("a blank title is refused and shows no sheet"):
            result = page.invoke("share_meeting_notes", {"title": " \u3000\n", "text": TEXT})
            self.assertEqual((result["outcome"], result.get("error")), ("rejected", "notes_share_unavailable"))
            self.assertEqual(share_sheets(self.session), [])

        result = page.invoke("share_meeting_notes", {"title": TITLE, "text": TEXT})
        self.assertEqual((result["outcome"], result.get("value")), ("resolved", None), result)
        sheet = wait_until(lambda: share_sheets(self.session), timeout=30, interval=0.2, what="the share sheet")[0]
        transient = self.session.run(["xprop", "-id", str(sheet), "WM_TRANSIENT_FOR"]).stdout
        self.assertIn(hex(main_window), transient)
        # Kept with the logs in the artifacts folder.
        self.session.screenshot(self.session.path("logs", "share-sheet.png"))

        preview = self.session.run(["/usr/bin/python3", "-I", "-c", READ_PREVIEW], check=False)
        self.assertEqual(preview.returncode, 0, preview.stderr)
        self.assertEqual(bytes.fromhex(preview.stdout.strip()).decode("utf-8"), TEXT)

        # The copy target has the focus; Alt+C is its mnemonic.
        self.session.run(["xdotool", "windowfocus", "--sync", str(sheet)])
        self.session.run(["xdotool", "key", "--clearmodifiers", "alt+c"])
        wait_until(lambda: not share_sheets(self.session), timeout=30, interval=0.2, what="the sheet to close")
        reader = self.session.run(["/usr/bin/python3", "-I", "-c", READ_CLIPBOARD], check=False)
        self.assertEqual(reader.returncode, 0, reader.stderr)
        self.assertEqual(bytes.fromhex(reader.stdout.strip()).decode("utf-8"), TEXT)


if __name__ == "__main__":
    unittest.main()
