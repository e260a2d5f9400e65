"""A stand-in for the default browser in headless demo runs: given the sign-in page address
that the shell opens, it loads the page (trusting the development certificate), follows its
"Continue as demo user" link to the shell's loopback listener as a user's click would, and
appends what happened to a log file.

Usage: /usr/bin/python3 demo_browser.py CERT_PEM LOG_FILE ADDRESS"""
import html
import re
import ssl
import sys
import urllib.request


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    cert, log, address = argv[1], argv[2], argv[3]
    with open(log, "a", encoding="utf-8") as out:
        out.write(f"opened {address}\n")
        try:
            tls = ssl.create_default_context(cafile=cert)
            with urllib.request.urlopen(address, context=tls, timeout=10) as response:
                page = response.read().decode("utf-8", "replace")
            found = re.search(r'<a class="button" id="continue" href="([^"]+)"', page)
            if not found:
                out.write("the page has no continue link\n")
                return
            target = html.unescape(found.group(1))
            if not target.startswith("http://127.0.0.1:"):
                out.write(f"the continue link leaves the loopback address: {target}\n")
                return
            with urllib.request.urlopen(target, timeout=10) as response:
                out.write(f"followed {target}: {response.status} {response.read().decode('utf-8', 'replace')}\n")
        except OSError as error:
            out.write(f"failed: {error}\n")


if __name__ == "__main__":
    main(sys.argv)
