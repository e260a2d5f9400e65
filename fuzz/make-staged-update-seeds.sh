#!/usr/bin/env bash
# Writes the staged-update seeds whose package carries a good signature, one of each
# minisign form, made with the fuzz target's own key in fuzz/updater_key/ (test data:
# it signs nothing else). Run again after changing the key; needs the minisign tool.
#
#   bash fuzz/make-staged-update-seeds.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nexit 0\n' > "$work/package"
for form in prehashed legacy; do
  flag=()
  [[ $form == legacy ]] && flag=(-l)
  minisign -S "${flag[@]}" -s "$here/updater_key/minisign.key" -m "$work/package" -x "$work/package.minisig" \
    -t 'version:1.0.0' > /dev/null
  signature=$(base64 -w0 < "$work/package.minisig")
  {
    printf '{"platforms":{"linux-x86_64":{"signature":"%s","url":"https://localhost:48444/download/linux/velmo-1.0.0.run"}},"version":"1.0.0"}\n' "$signature"
    cat "$work/package"
  } > "$here/seeds/staged_update/signed_$form"
done
