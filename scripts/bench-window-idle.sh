#!/usr/bin/env bash
# The application's processor time while idle with a long history, window
# shown and hidden: bench/window_idle.mjs, on a bare X server (Xvfb) with a
# private session bus, a stand-in tray watcher (a close then hides the window,
# as with a panel) and a fresh HOME, as the window tests run.
#   bench-window-idle.sh [build folder]   (IDLE_SECONDS=n, default 60; HISTORIES=100,1000,10000)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
watcher="$build/tests/window/korvanel-fake-tray-watcher"
xwindow="$build/tests/window/korvanel-xwindow"
for f in "$build/korvanel" "$watcher" "$xwindow"; do [ -x "$f" ] || { echo "bench-window-idle: $f is not built"; exit 1; }; done

. "$here/scripts/xvfb.sh"
xvfb_in_temp korvanel-bench-idle

mkdir "$work/home"
# The watcher lives as long as the session bus: it is started inside it and
# ended with it when the benchmark returns.
env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" DISPLAY="$display" \
  LANG=C.UTF-8 LANGUAGE=en KORVANEL_BIN="$build/korvanel" KORVANEL_XWINDOW="$xwindow" \
  IDLE_SECONDS="${IDLE_SECONDS:-60}" HISTORIES="${HISTORIES:-100,1000,10000}" \
  dbus-run-session -- sh -c '"$1" & watcher=$!; node "$2" 2>&3; status=$?; kill $watcher; exit $status' \
  sh "$watcher" "$here/bench/window_idle.mjs" 3>&2 2>"$work/session.log"
