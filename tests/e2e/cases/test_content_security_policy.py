"""A device app that sets a Content-Security-Policy: the command scheme must be allowed in
connect-src for calls to reach the shell."""
import unittest
from urllib.parse import quote

from velmo_e2e.case import E2ECase

# What the agent page itself needs: its inline script, its own scripts and requests.
PAGE_NEEDS = "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'unsafe-inline'"


class ContentSecurityPolicy(E2ECase):
    def open_under(self, page, policy):
        page.run("navigate", href=self.device_app.url("/?e2e-csp=" + quote(policy)))
        return self.wait_for_device_app_page(after=page)

    def test_calls_pass_only_where_connect_src_allows_the_command_scheme(self):
        shell, page = self.start_shell_on_device_app()
        allowed = self.open_under(page, PAGE_NEEDS + "; connect-src 'self' velmo-ipc:")
        self.assertEqual(allowed.invoke("call_sound_stop"),
                         {"outcome": "resolved", "value": None, "type": "object", "channels": {}})
        refused = self.open_under(allowed, PAGE_NEEDS + "; connect-src 'self'")
        result = refused.invoke("call_sound_stop")
        self.assertEqual((result["outcome"], result["type"]), ("rejected", "object"))
        self.assertIn("TypeError", result["error"])


if __name__ == "__main__":
    unittest.main()
