#!/usr/bin/env bash
# `cmake --install` into a staging folder (DESTDIR) under a chosen prefix: the
# program, a valid desktop entry and the three hicolor icons, nothing outside.
#   install_check.sh <build folder>
set -euo pipefail
build=$1
stage=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /opt/korvanel >/dev/null
root="$stage/opt/korvanel"
fail() { echo "install check: $*"; exit 1; }

[ -x "$root/bin/korvanel" ] || fail "no program at bin/korvanel"
entry="$root/share/applications/studio.brackwend.korvanel.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx 'Exec=korvanel %U' "$entry" || fail "Exec is not 'korvanel %U'"
grep -qx 'MimeType=text/vtt;application/x-subrip;text/plain;' "$entry" || fail "MimeType differs"
for size in 32 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/studio.brackwend.korvanel.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # PNG signature, then IHDR's width and height as 32-bit big-endian numbers.
  header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "${size}x${size} icon is not a PNG"
  [ "${header:32:16}" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "${size}x${size} icon has another size"
done
outside=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$outside" ] || fail "files installed outside the prefix: $outside"
echo "install check: passed"
