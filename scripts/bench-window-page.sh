#!/usr/bin/env bash
# The page's heaviest work in the application's window, with the engine's
# script compiler off (as the window runs it) and on: bench/window_page.mjs,
# on a bare X server (Xvfb) with a private session bus and a fresh HOME, as
# the window tests run.
#   bench-window-page.sh [build folder]   (RUNS=n, default 3)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$build/korvanel" ] || { echo "bench-window-page: $build/korvanel is not built"; exit 1; }

. "$here/scripts/xvfb.sh"
xvfb_in_temp korvanel-bench-page

mkdir "$work/home"
env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" DISPLAY="$display" \
  LANG=C.UTF-8 LANGUAGE=en KORVANEL_BIN="$build/korvanel" RUNS="${RUNS:-3}" \
  dbus-run-session -- node "$here/bench/window_page.mjs"
