"""The fake default browser: a desktop entry for x-scheme-handler/https and http in the
session's private XDG_DATA_HOME, made the default in mimeapps.list. When the shell opens an
address in "the default browser", this script runs with it, appends it to opened.jsonl and,
when a test has written a plan (plan.json), plays the identity provider: it sends the plan's
request lines to the sign-in loopback listener named by the address's `port` parameter and
records each raw response in responses.jsonl.

The harness imports this module for install(); GIO runs it as a script, with the standard
library only."""
import json
import os
import socket
import sys
import time
from urllib.parse import parse_qsl, urlsplit

DESKTOP_ID = "velmo-e2e-browser.desktop"


class FakeBrowser:
    def __init__(self, directory):
        self.directory = directory

    def opened(self):
        """The addresses the browser was started with, oldest first."""
        return [entry["address"] for entry in _read_jsonl(os.path.join(self.directory, "opened.jsonl"))]

    def responses(self):
        """What the loopback listener answered to each planned request: dicts with
        "request" and "response" (the raw bytes as text, "" when the peer sent nothing)."""
        return _read_jsonl(os.path.join(self.directory, "responses.jsonl"))

    def play_identity_provider(self, request_lines, delay_seconds=0.0):
        """Makes the next starts send these request lines to the loopback listener, one per
        connection, in order. "{state}" and "{port}" in a line are replaced by the state taken
        from the authorization address and by the listener's port. A line is sent as given:
        end it with "\\r\\n" yourself."""
        plan = {"requests": list(request_lines), "delay": delay_seconds}
        temporary = os.path.join(self.directory, "plan.json.tmp")
        with open(temporary, "w", encoding="utf-8") as file:
            json.dump(plan, file)
        os.replace(temporary, os.path.join(self.directory, "plan.json"))


def install(session):
    directory = session.path("browser")
    os.makedirs(directory, exist_ok=True)
    applications = os.path.join(session.env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    script = os.path.abspath(__file__)
    with open(os.path.join(applications, DESKTOP_ID), "w", encoding="utf-8") as file:
        file.write("[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=End-to-end test browser\n"
                   f'Exec="/usr/bin/python3" -I -B "{script}" "{directory}" %u\n'
                   "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"
                   "NoDisplay=true\n")
    defaults = ("[Default Applications]\n"
                f"x-scheme-handler/http={DESKTOP_ID}\n"
                f"x-scheme-handler/https={DESKTOP_ID}\n"
                f"text/html={DESKTOP_ID}\n")
    for folder in (session.env["XDG_CONFIG_HOME"], applications):
        with open(os.path.join(folder, "mimeapps.list"), "w", encoding="utf-8") as file:
            file.write(defaults)
    return FakeBrowser(directory)


def _read_jsonl(path):
    try:
        with open(path, encoding="utf-8") as file:
            return [json.loads(line) for line in file if line.strip()]
    except FileNotFoundError:
        return []


def _append_jsonl(path, record):
    line = (json.dumps(record) + "\n").encode()
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)


def _send_raw(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(request.encode())
        received = b""
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                received += chunk
        except (socket.timeout, ConnectionResetError):
            pass
    return received.decode("utf-8", "replace")


# What the browser writes on its standard output and error as it starts, as a real browser
# logs; it must not reach the shell's streams.
START_LINE = "velmo-e2e-browser: started"


def main(argv):
    directory, address = argv[1], argv[2] if len(argv) > 2 else ""
    for stream in (sys.stdout, sys.stderr):
        print(START_LINE, file=stream, flush=True)
    _append_jsonl(os.path.join(directory, "opened.jsonl"), {"address": address, "argv": argv[2:]})
    plan_path = os.path.join(directory, "plan.json")
    try:
        with open(plan_path, encoding="utf-8") as file:
            plan = json.load(file)
    except FileNotFoundError:
        return 0
    query = dict(parse_qsl(urlsplit(address).query))
    port = int(query.get("port", "0"))
    state = dict(parse_qsl(urlsplit(query.get("authorize", "")).query)).get("state", "")
    time.sleep(plan.get("delay", 0))
    for template in plan["requests"]:
        request = template.replace("{state}", state).replace("{port}", str(port))
        try:
            response = _send_raw(port, request)
        except OSError as error:
            response = f"<connection failed: {error}>"
        _append_jsonl(os.path.join(directory, "responses.jsonl"), {"request": request, "response": response})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
