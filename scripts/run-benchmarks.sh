#!/usr/bin/env bash
# Runs every benchmark program built from bench/.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
# The page in Chromium: History with 10,000 rows.
web="$(dirname "$0")/../web"
if [ -d "$web/node_modules" ]; then
  echo "== page: history"
  KORVANEL_BUILD_DIR="$(cd "$build" && pwd)" node "$web/bench/history.mjs"
fi
# The window against a browser's app window (needs the GTK build), the
# page's heaviest work in the window with the engine's script compiler off and
# on, and what the window costs while idle with a long history.
if [ -x "$build/bench/korvanel-first-paint" ]; then
  bash "$(dirname "$0")/bench-window.sh" "$build"
  bash "$(dirname "$0")/bench-window-page.sh" "$build"
  bash "$(dirname "$0")/bench-window-idle.sh" "$build"
fi
