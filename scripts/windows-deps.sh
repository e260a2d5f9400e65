#!/usr/bin/env bash
# Cross-builds the library that Debian has no MinGW-w64 package of (libsodium) from Debian's
# own source package, and prints the folder it is installed in. It is kept in a cache
# outside the source tree, keyed by the source package's version and by a digest of its
# build recipe, and built once per machine.
#   VELMO_WINDOWS_DEPS_CACHE   the cache folder (default: <XDG cache>/velmo-desktop/windows-deps)
#   VELMO_WINDOWS_DEPS_JOBS    parallel compile jobs (default: the number of processors)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cache=${VELMO_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmo-desktop/windows-deps}
jobs=${VELMO_WINDOWS_DEPS_JOBS:-$(nproc)}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one builder at a time; a second configure waits and then finds the result

log() { echo "windows-deps: $*" >&2; }

source_version() {
  # The version `apt-get source` fetches: the highest one the source lists know.
  bash "$here/enable-deb-src.sh" >&2
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Fetches and unpacks version $2 of the Debian source package $1 into $3 (which must not
# exist). The archive keeps only the current version of a package: when the installed one
# is older, the build needs the matching update installed first (scripts/install-deps.sh).
fetch_source() {
  local package=$1 version=$2 target=$3 work
  bash "$here/enable-deb-src.sh" >&2
  work=$(mktemp -d "$cache/.fetch-XXXXXX")
  if ! (cd "$work" && apt-get source -q "$package=$version" >&2); then
    echo "windows-deps: the source of $package $version is not in the package lists; update the installed" \
      "packages (apt-get upgrade) so that they match the archive" >&2
    rm -rf "$work"
    exit 1
  fi
  mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$target"
  rm -rf "$work"
}

recipe_digest() { cat "$@" "$toolchain" "$0" | sha256sum | cut -c1-12; }

# Builds the CMake recipe folder $1 into the prefix $2 with the extra cache settings $3...
build_recipe() {
  local recipe=$1 prefix=$2
  shift 2
  local build
  build=$(mktemp -d "$cache/.build-XXXXXX")
  cmake -S "$recipe" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -n 50 "$build/build.log" >&2; exit 1; }
  cmake --install "$build" >/dev/null
  rm -rf "$build"
}

sodium_version=$(dpkg-query -W -f='${source:Version}' libsodium-dev 2>/dev/null || true)
[ -n "$sodium_version" ] || sodium_version=$(source_version libsodium)

prefix=$cache/prefix-sodium-$sodium_version-$(recipe_digest "$root/cmake/windows-deps/sodium/CMakeLists.txt")
if [ ! -e "$prefix/.complete" ]; then
  rm -rf "$prefix" "$cache"/.fetch-* "$cache"/.build-*
  sources=$cache/sources
  mkdir -p "$sources"

  sodium_source=$sources/libsodium-$sodium_version
  [ -d "$sodium_source" ] || { log "fetching libsodium $sodium_version"; fetch_source libsodium "$sodium_version" "$sodium_source"; }

  log "building libsodium $sodium_version"
  build_recipe "$root/cmake/windows-deps/sodium" "$prefix.partial" -DSODIUM_SOURCE_DIR="$sodium_source" \
    -DSODIUM_VERSION="${sodium_version%%-*}"
  touch "$prefix.partial/.complete"
  mv "$prefix.partial" "$prefix"
fi
echo "$prefix"
