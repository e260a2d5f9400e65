#!/usr/bin/env bash
# Line coverage of the code each fuzz target reaches with a corpus: builds the targets with
# clang's source-based coverage in replay form (build/fuzz-coverage), replays every input of
# CORPUS_DIR/<target> and of the target's seeds, and prints llvm-cov's report for the files of
# src/ that the target was compiled with.
#
#   bash fuzz/coverage.sh CORPUS_DIR [TARGET...]     (default: every target in fuzz/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "${1:?usage: coverage.sh CORPUS_DIR [TARGET...]}" && pwd)
shift
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
build=$root/build/fuzz-coverage
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake --preset fuzz -B "$build" -DVELMO_FUZZ=OFF -DVELMO_SANITIZE= -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" > /dev/null
cmake --build "$build" -j "${JOBS:-4}" --target "${targets[@]}" > /dev/null
profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  inputs=("$root/fuzz/seeds/$name")
  [[ -d $corpus/$name ]] && inputs+=("$corpus/$name")
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$build/fuzz/$target" "${inputs[@]}" > /dev/null
  llvm-profdata merge -sparse "$profiles/$name"-*.profraw -o "$profiles/$name.profdata"
  echo "== $target"
  llvm-cov report "$build/fuzz/$target" -instr-profile="$profiles/$name.profdata" \
    -ignore-filename-regex='(/usr/|third-party|/fuzz/|/build/)' "$root/src"
done
