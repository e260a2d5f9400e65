"""Deep links beyond test_shell_lifecycle.py: more malformed first arguments, upper-case
UUIDs, and second starts that must not navigate (checked against a barrier instead of a
pause) or must navigate back to a page left since, that leave a minimised window minimised,
and a second start that comes before the running instance has created its window."""
import os
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until

SESSION = "session=0f8e2a4c-93b1-4d7a-a5e0-6c2d9b7f1e34"
COACH = "coach=A1B2C3D4-E5F6-4789-ABCD-EF0123456789"


def link(query):
    return "velmo-desktop://join?" + query


class DeepLinkAtStart(E2ECase):
    def test_valid_link_opens_its_target(self):
        for query in (SESSION, COACH):
            with self.subTest(query=query):
                before = self.hub.clients()[-1] if self.hub.clients() else None
                shell = self.start_shell(link(query))
                page = self.wait_for_device_app_page(after=before)
                self.assertEqual(page.href, self.device_app.origin + "/?" + query)
                shell.close_window()
                self.assertEqual(shell.wait(), 0)

    def test_malformed_or_foreign_first_argument_opens_the_device_app_address(self):
        for argument in ("velmo-desktop://join/?" + SESSION, "velmo-desktop://join?room=0f8e2a4c-93b1-4d7a-a5e0-6c2d9b7f1e34",
                         link(SESSION + "&booking=0f8e2a4c-93b1-4d7a-a5e0-6c2d9b7f1e34"),
                         self.device_app.origin + "/?" + SESSION):
            with self.subTest(argument=argument):
                before = self.hub.clients()[-1] if self.hub.clients() else None
                shell = self.start_shell(argument, link(COACH))
                page = self.wait_for_device_app_page(after=before)
                self.assertEqual(page.href, self.device_app.origin + "/")
                shell.close_window()
                self.assertEqual(shell.wait(), 0)


class SecondStart(E2ECase):
    def start_first(self, *args):
        shell, page = self.start_shell_on_device_app(*args)
        self.wait_for_single_instance()
        return shell, page

    def second_start(self, *args):
        """A second start ends with status 0 (the cases check that no window was added)."""
        second = self.start_shell(*args)
        self.assertEqual(second.wait(), 0)
        return second

    def pages_until_barrier(self, first_page):
        """The top-level pages loaded after first_page, up to the one a third start with a
        coach link loads: a barrier that shows what the second start did, or did not, load."""
        self.second_start(link(COACH))
        barrier = self.wait_for_device_app_page(
            after=first_page, predicate=lambda p: p.href == self.device_app.origin + "/?" + COACH)
        pages = [p for p in self.hub.clients() if p.top]
        return pages[pages.index(first_page) + 1:pages.index(barrier)]

    def test_second_start_with_a_link_to_the_page_shown_does_not_navigate(self):
        shell, page = self.start_first(link(SESSION))
        window = shell.window()
        self.assertEqual(page.href, self.device_app.origin + "/?" + SESSION)
        # The same target, with its UUID in the same letter case: byte-for-byte equal.
        self.second_start(link(SESSION))
        # A malformed link is ignored as well: the window is only shown.
        self.second_start("velmo-desktop://join?session=not-a-uuid")
        self.assertEqual(self.pages_until_barrier(page), [])
        self.assertEqual(x11.visible_windows(self.session), [window])
        self.assertTrue(shell.running())

    def test_second_start_after_the_page_moved_elsewhere_navigates_back(self):
        shell, page = self.start_first(link(SESSION))
        page.run("navigate", href=self.device_app.url("/somewhere"))
        moved = self.wait_for_device_app_page(after=page)
        self.second_start(link(SESSION))
        back = self.wait_for_device_app_page(after=moved)
        self.assertEqual(back.href, self.device_app.origin + "/?" + SESSION)

    def test_second_start_presents_the_window_with_the_launchers_startup_id(self):
        # On X11 the launcher's startup-notification id (its _TIME part the launch's time)
        # reaches the window, which the window manager's focus rule reads.
        shell, page = self.start_first()
        window = shell.window()
        startup_id = "velmo-e2e-launch_TIME424242"
        second = self.start_program([self.config.shell], "second-with-startup-id",
                                    env={"DESKTOP_STARTUP_ID": startup_id})
        self.assertEqual(second.wait(), 0)
        wait_until(lambda: startup_id in self.session.run(["xprop", "-id", str(window), "_NET_STARTUP_ID"],
                                                          check=False).stdout,
                   30, interval=0.2, what="the window's _NET_STARTUP_ID")
        self.assertTrue(shell.running())

    def test_second_start_leaves_a_minimised_window_minimised(self):
        # A real window manager, which restores a minimised window that is activated.
        self.start_program(["openbox", "--sm-disable"], "openbox")
        wait_until(lambda: "window id #" in self.session.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                             check=False).stdout, 60, interval=0.2,
                   what="the window manager")
        shell, page = self.start_first()
        window = shell.window()
        # The first start's own activation is handled before the window is minimised, so that
        # it cannot restore the window afterwards.
        wait_until(lambda: active_window(self.session) == window, 30, interval=0.2,
                   what="the window active after the first start")
        self.session.run(["xdotool", "windowminimize", "--sync", str(window)])
        wait_until(lambda: "Iconic" in wm_state(self.session, window), 30, interval=0.2,
                   what="the window minimised")

        # The second start navigates (so its handling can be seen) and shows the window twice.
        self.second_start(link(COACH))
        self.wait_for_device_app_page(after=page, predicate=lambda p: p.href == self.device_app.origin + "/?" + COACH)
        # The window manager handles requests in order: once another window is minimised,
        # whatever the shell asked before has been handled.
        self.start_program(["xlogo"], "xlogo")
        other_window = wait_until(lambda: self.session.run(
            ["xdotool", "search", "--onlyvisible", "--class", "xlogo"], check=False).stdout.split(), 60,
            what="the other client's window")[0]
        self.session.run(["xdotool", "windowminimize", "--sync", str(other_window)])
        self.assertIn("Iconic", wm_state(self.session, window))
        self.assertTrue(shell.running())


def wm_state(session, window):
    return session.run(["xprop", "-id", str(window), "WM_STATE"]).stdout


def active_window(session):
    """The window the window manager names active, as a number, or None."""
    found = session.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False).stdout.split("# ")
    try:
        return int(found[1].split(",")[0], 16) if len(found) > 1 else None
    except ValueError:
        return None


class SecondStartBeforeTheWindow(E2ECase):
    def test_a_second_start_while_the_staged_update_message_is_shown_changes_nothing(self):
        # The update test build reports a damaged staged update in a box on the UI thread
        # before it creates its window; a second start with a link comes in meanwhile.
        if not self.config.update_test_shell:
            self.skipTest("no update test build (needs minisign at configure time)")
        updates = os.path.join(self.session.path("data"), self.config.app_identifier, "updates")
        os.makedirs(updates)
        with open(os.path.join(updates, "pending"), "wb") as file:
            file.write(b"not a manifest\n")
        shell = self.start_program([self.config.update_test_shell], "velmo-desktop-update-test")
        box = wait_until(lambda: x11.windows_of_named(self.session, shell.pid, "Velmo updates"), 90, interval=0.2,
                         what="the staged update's box")[0]
        self.wait_for_single_instance()

        second = self.start_shell(link(SESSION))
        self.assertEqual(second.wait(60), 0)
        self.assertEqual(second.stderr(), "")
        # Handed over and handled: the running instance answered the hand-over while its box
        # was up, and still shows the box alone.
        self.assertEqual(x11.visible_windows(self.session), [box])

        self.session.run(["xdotool", "windowfocus", "--sync", str(box), "key", "Return"])
        page = self.wait_for_device_app_page()
        # The window opens on the device-app address: the link came before there was a window.
        self.assertEqual(page.href, self.device_app.url("/"))
        self.assertEqual(x11.visible_windows(self.session), [shell.window()])
        self.assertEqual(self.hub.clients(), [page])


if __name__ == "__main__":
    unittest.main()
