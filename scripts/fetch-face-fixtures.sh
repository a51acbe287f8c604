#!/usr/bin/env bash
# Puts the portrait and the face-free picture of the face-detection contract test into the
# folder given: both come from Debian's python3-skimage package (its sample data), downloaded
# with apt-get and unpacked with dpkg-deb. The unpacked pictures are kept in the user's cache so
# that later build folders do not download again.
set -euo pipefail

out="${1:?usage: fetch-face-fixtures.sh OUTPUT_DIR}"
files=(astronaut.png brick.png)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tvx-fixtures/skimage"
mkdir -p "$out" "$cache"

have_all() {
  for f in "${files[@]}"; do [ -s "$1/$f" ] || return 1; done
}

if ! have_all "$cache"; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  (cd "$work" && apt-get download python3-skimage >/dev/null)
  deb="$(ls "$work"/python3-skimage_*.deb | head -n1)"
  dpkg-deb -x "$deb" "$work/x"
  data="$(dirname "$(find "$work/x" -path '*/skimage/data/astronaut.png' | head -n1)")"
  for f in "${files[@]}"; do cp "$data/$f" "$cache/$f"; done
fi

for f in "${files[@]}"; do cp "$cache/$f" "$out/$f"; done
