"""The values CMake writes for the harness (paths of the build, the certificate, the origin)."""
import json
import os
from dataclasses import dataclass
from urllib.parse import urlsplit


@dataclass(frozen=True)
class Config:
    shell: str
    minimal_window: str
    cert: str
    key: str
    device_app_origin: str
    app_identifier: str
    artifacts_dir: str
    update_test_shell: str = ""    # velmo-desktop with in-app updates on (tests/updates/CMakeLists.txt)
    update_test_key_dir: str = ""  # its key pair, key.pub and key.sec
    download_host: str = ""        # host and port of the release server
    update_test_installer: str = ""       # the per-user installer of update_test_shell
    update_test_next_installer: str = ""  # the same program with the version raised, as a per-user installer
    update_test_next_version: str = ""    # that raised version

    @property
    def device_app_port(self):
        return urlsplit(self.device_app_origin).port or 443

    @property
    def device_app_host(self):
        return urlsplit(self.device_app_origin).hostname


def load():
    path = os.environ.get("VELMO_E2E_CONFIG")
    if not path:
        raise RuntimeError("VELMO_E2E_CONFIG is not set; run the cases through ctest (see tests/e2e/README.md)")
    with open(path, encoding="utf-8") as file:
        return Config(**json.load(file))
