#!/usr/bin/env bash
# Writes the staged-update seeds whose package carries a good signature, one of each
# minisign form, made with a new key pair of the fuzz target's own: its public key goes to
# fuzz/updater_key/minisign.pub (test data, read by the build); the secret key exists only
# while this runs, so nothing can be signed with it later. Needs the minisign tool.
#
#   bash fuzz/make-staged-update-seeds.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
minisign -G -W -p "$work/minisign.pub" -s "$work/minisign.key" > /dev/null
printf '#!/bin/sh\nexit 0\n' > "$work/package"
for form in prehashed legacy; do
  flag=()
  [[ $form == legacy ]] && flag=(-l)
  minisign -S "${flag[@]}" -s "$work/minisign.key" -m "$work/package" -x "$work/package.minisig" \
    -t 'version:1.0.0' > /dev/null
  signature=$(base64 -w0 < "$work/package.minisig")
  {
    printf '{"platforms":{"linux-x86_64":{"signature":"%s","url":"https://localhost:48444/download/linux/velmo-1.0.0.run"}},"version":"1.0.0"}\n' "$signature"
    cat "$work/package"
  } > "$here/seeds/staged_update/signed_$form"
done
cp "$work/minisign.pub" "$here/updater_key/minisign.pub"
