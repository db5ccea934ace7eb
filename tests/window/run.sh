#!/usr/bin/env bash
# Runs the window tests of one file (window.test.mjs unless named): an X
# server (Xvfb) with a minimal window manager, a private session bus and a
# fresh HOME, so nothing of the machine's own desktop is touched or needed.
# The tests start and stop the tray's watcher.
#   run.sh <korvanel> <korvanel-xwindow> <korvanel-fake-file-manager> <korvanel-fake-tray-watcher> <output folder>
#          <the build's version> [test file]
set -euo pipefail
bin=$1 xwindow=$2 file_manager=$3 tray_watcher=$4 out=$5 version=$6 tests=${7:-window.test.mjs}
here=$(cd "$(dirname "$0")" && pwd)

home=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-window-home-XXXXXX")
xvfb_pid= wm_pid=
cleanup() {
  for pid in $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number and writes it to the descriptor given.
display_file="$home/display"
Xvfb -displayfd 4 -screen 0 1280x900x24 -nolisten tcp 4>"$display_file" 2>"$home/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
[ -s "$display_file" ] || { echo "Xvfb did not start"; cat "$home/xvfb.log"; exit 1; }
display=":$(cat "$display_file")"

# Minimising needs a window manager: without one a window cannot be iconified.
DISPLAY="$display" "$xwindow" wm >"$home/wm.out" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do grep -qx ready "$home/wm.out" && break; sleep 0.05; done
grep -qx ready "$home/wm.out" || { echo "the window manager did not start"; cat "$home/wm.out"; exit 1; }

# The session bus watches this folder for services that tests add later (it
# finds it through XDG_DATA_HOME: for the bus, "~" is the account's home).
mkdir -p "$home/.local/share/dbus-1/services"
# Preferred languages without a catalog of ours: the interface stays English,
# and the page must still be told them.
env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/.local/share" DISPLAY="$display" LANG=C.UTF-8 \
  LANGUAGE=de_AT:pt ${TMPDIR:+TMPDIR="$TMPDIR"} KORVANEL_VERSION="$version" \
  KORVANEL_BIN="$bin" KORVANEL_XWINDOW="$xwindow" KORVANEL_FAKE_FILE_MANAGER="$file_manager" \
  KORVANEL_FAKE_TRAY_WATCHER="$tray_watcher" \
  KORVANEL_WINDOW_OUT="$out" \
  dbus-run-session -- node --test --test-reporter=spec "$here/$tests"
