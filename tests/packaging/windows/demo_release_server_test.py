"""The demo release server (tools/demo-device-app/release-server.sh) serving a Windows build
tree's release: its manifest, fetched over https from the loopback server with only the
build's development certificate trusted, offers the NSIS installer as the platform
windows-x86_64-nsis under /download/windows/ on the download host, and the installer's
signature from the manifest verifies with the minisign tool against the release key, with
the offered version in its trusted comment. The Linux release is still served beside it.
A stop sent to the server's process group removes the temporary release it served.

  demo_release_server_test.py BUILD_DIR INSTALLER"""
import base64
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
RELEASE_SERVER = os.path.join(SOURCE, "tools", "demo-device-app", "release-server.sh")
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from velmo_e2e.port_lock import PortLock  # noqa: E402

VERSION = "0.9.1"
BUILD, INSTALLER = None, None


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":", 1)[0] == name:
                return value
    raise KeyError(name)


class DemoReleaseServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.download_host = cache_value("VELMO_DOWNLOAD_HOST")
        origin_port = int(cache_value("VELMO_DEVICE_APP_ORIGIN").rsplit(":", 1)[1])
        cls.tls = ssl.create_default_context(cafile=cache_value("VELMO_DEV_TRUSTED_CERT"))
        cls.work = tempfile.mkdtemp(prefix="velmo-demo-release-test-")
        cls.public = os.path.join(cls.work, "key.pub")
        subprocess.run(["minisign", "-G", "-W", "-q", "-p", cls.public, "-s", os.path.join(cls.work, "key.sec")],
                       check=True, stdout=subprocess.DEVNULL)
        # Every user of the dev download host's port holds the dev origin's port lock.
        cls.lock = PortLock(origin_port)
        cls.lock.__enter__()
        cls.output = open(os.path.join(cls.work, "server.out"), "w+", encoding="utf-8")
        cls.server = subprocess.Popen(["bash", RELEASE_SERVER, BUILD, VERSION, "--key-dir", cls.work,
                                       "--windows-installer", INSTALLER],
                                      stdout=cls.output, stderr=subprocess.STDOUT, start_new_session=True)
        while "serving https://" not in cls.server_output():
            if cls.server.poll() is not None:
                cls.tearDownClass()
                raise AssertionError("the release server ended:\n" + cls.server_output())
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        if cls.server.poll() is None:
            os.killpg(cls.server.pid, 15)
            cls.server.wait(30)
        cls.output.close()
        cls.lock.release()
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def server_output(cls):
        cls.output.flush()
        with open(cls.output.name, encoding="utf-8") as output:
            return output.read()

    def fetch(self, address):
        with urllib.request.urlopen(address, context=self.tls, timeout=60) as response:
            return response.read()

    def manifest(self, platform):
        return json.loads(self.fetch(f"https://{self.download_host}/download/{platform}/latest.json"))

    def verify(self, package, signature):
        """minisign -V of the bytes against the release key: (status, output)."""
        package_file = os.path.join(self.work, "package")
        signature_file = os.path.join(self.work, "package.minisig")
        with open(package_file, "wb") as file:
            file.write(package)
        with open(signature_file, "wb") as file:
            file.write(base64.b64decode(signature, validate=True))
        run = subprocess.run(["minisign", "-V", "-p", self.public, "-m", package_file, "-x", signature_file],
                             capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr

    def test_the_windows_manifest_offers_the_signed_installer(self):
        manifest = self.manifest("windows")
        self.assertEqual(manifest["version"], VERSION)
        self.assertEqual(list(manifest["platforms"]), ["windows-x86_64-nsis"])
        entry = manifest["platforms"]["windows-x86_64-nsis"]
        self.assertEqual(entry["url"], f"https://{self.download_host}/download/windows/"
                                       f"velmo-desktop-{VERSION}-windows-x86_64-setup.exe")
        package = self.fetch(entry["url"])
        with open(INSTALLER, "rb") as file:
            self.assertEqual(package, file.read())
        status, output = self.verify(package, entry["signature"])
        self.assertEqual(status, 0, output)
        self.assertIn(f"Trusted comment: velmo-desktop demo release\tversion:{VERSION}", output)

    def test_the_signature_refuses_an_altered_installer(self):
        entry = self.manifest("windows")["platforms"]["windows-x86_64-nsis"]
        package = bytearray(self.fetch(entry["url"]))
        package[len(package) // 2] ^= 0x01
        status, output = self.verify(bytes(package), entry["signature"])
        self.assertNotEqual(status, 0, output)

    def test_the_linux_release_is_served_beside_it_and_each_folder_serves_only_its_own(self):
        entry = self.manifest("linux")["platforms"]["linux-x86_64-run"]
        self.assertEqual(entry["url"], f"https://{self.download_host}/download/linux/"
                                       f"velmo-desktop-{VERSION}-linux-x86_64.run")
        self.assertEqual(self.verify(self.fetch(entry["url"]), entry["signature"])[0], 0)
        windows_name = f"velmo-desktop-{VERSION}-windows-x86_64-setup.exe"
        for address in (f"/download/linux/{windows_name}", f"/download/{windows_name}",
                        f"/download/windows/../linux/latest.json", "/download/mac/latest.json"):
            with self.subTest(address=address):
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    self.fetch(f"https://{self.download_host}{address}")
                self.assertEqual(refused.exception.code, 404)


def open_text(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


class StoppedDemoReleaseServer(unittest.TestCase):
    def test_a_stop_signal_to_its_group_removes_the_temporary_release(self):
        """With --key-dir the release lives in a temporary folder while the server runs; a stop
        sent to the whole process group (as a terminal's Ctrl+C or a test harness does) ends the
        python server first, and the script still removes that folder."""
        origin_port = int(cache_value("VELMO_DEVICE_APP_ORIGIN").rsplit(":", 1)[1])
        with tempfile.TemporaryDirectory(prefix="velmo-demo-release-test-") as work:
            keys, temporary = os.path.join(work, "keys"), os.path.join(work, "tmp")
            os.mkdir(keys)
            os.mkdir(temporary)
            subprocess.run(["minisign", "-G", "-W", "-q", "-p", os.path.join(keys, "key.pub"),
                            "-s", os.path.join(keys, "key.sec")], check=True, stdout=subprocess.DEVNULL)
            with PortLock(origin_port), open(os.path.join(work, "server.out"), "w+", encoding="utf-8") as output:
                server = subprocess.Popen(["bash", RELEASE_SERVER, BUILD, VERSION, "--key-dir", keys,
                                           "--windows-installer", INSTALLER],
                                          env={**os.environ, "TMPDIR": temporary}, stdout=output,
                                          stderr=subprocess.STDOUT, start_new_session=True)
                try:
                    deadline = time.monotonic() + 120
                    while "serving https://" not in open_text(output.name):
                        self.assertIsNone(server.poll(), "the release server ended")
                        self.assertLess(time.monotonic(), deadline, "the release server did not start")
                        time.sleep(0.1)
                    self.assertEqual(len(os.listdir(temporary)), 1)
                    os.killpg(server.pid, 15)
                    server.wait(30)
                finally:
                    if server.poll() is None:
                        os.killpg(server.pid, 9)
                        server.wait()
            self.assertEqual(os.listdir(temporary), [])


if __name__ == "__main__":
    BUILD, INSTALLER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
