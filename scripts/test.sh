#!/usr/bin/env bash
# Installs what is missing, builds the dev configuration and runs the whole test suite, then
# cross-builds the Windows configuration and runs its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
ctest --preset windows
# Without the WebView2 SDK the Windows build leaves out its window, the program and its
# installer, and their tests: said last, so that such a run does not pass for a full one.
if [ ! -f build/windows/velmo-desktop.exe ]; then
  sdk=$(sed -n 's/^VELMO_WEBVIEW2_SDK_DIR:PATH=//p' build/windows/CMakeCache.txt)
  echo
  echo "NOT BUILT: the Windows webview window, velmo-desktop.exe and its installer, and their tests under wine."
  echo "Why: no WebView2 SDK in ${sdk} (VELMO_WEBVIEW2_SDK_DIR; see \"The Windows build\" in the README)."
  echo "Everything else was built, and its tests passed."
fi
