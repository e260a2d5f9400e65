#!/bin/bash
# Compiles every portable C++ file under src/ with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix), without linking: everything except the platform halves,
# which are the Linux backends (src/framework/gtk/, src/audio/pulse/), the POSIX halves
# of the seams (*/posix/) and the Windows halves, which the windows preset builds
# (src/framework/win32/, src/audio/wasapi/, */win32/).
#
#   bash scripts/check-portable-mingw.sh [WINDOWS_BUILD_DIR]
#
# WINDOWS_BUILD_DIR is a tree configured with `cmake --preset windows` (default
# build/windows); it gives the generated build settings, the texts the build embeds and the
# JSON headers. libsodium comes from the cache that scripts/windows-deps.sh fills.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows}
compiler=${CXX_MINGW:-x86_64-w64-mingw32-g++-posix}
if [[ ! -f $build/generated/velmo/build_settings.h ]]; then
  echo "no configured Windows build in $build: run cmake --preset windows first" >&2
  exit 2
fi
deps=$(bash "$root/scripts/windows-deps.sh")
# The texts the build compiles in from files of the tree.
cmake --build "$build" --target velmo_embedded_texts >/dev/null
cd "$root"
failed=0
checked=0
while IFS= read -r file; do
  checked=$((checked + 1))
  if ! "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror \
      -Isrc -Iconfig/include -I"$build/generated" -isystem "$build/third-party/nlohmann-json/include" -isystem "$deps/include" \
      -DSODIUM_STATIC "$file"; then
    echo "does not compile for Windows: $file" >&2
    failed=$((failed + 1))
  fi
done < <(find src -name '*.cpp' | grep -v -E '^src/framework/gtk/|^src/audio/pulse/|/posix/|^src/framework/win32/|^src/audio/wasapi/|/win32/' | sort)
echo "$checked portable files checked, $failed do not compile for Windows"
[[ $failed -eq 0 ]]
