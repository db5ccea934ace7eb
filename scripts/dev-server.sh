#!/usr/bin/env bash
# The development server that `korvanel --dev-server` shows the page from:
# serves the built page folder (<build>/page) on http://127.0.0.1:1420 with
# Debian's esbuild, and builds the page again (the build's web_page target)
# within a second of a change to web/src, web/index.html or a message catalog.
# Reload the window (its context menu) to see the new page.
#   scripts/dev-server.sh [build folder]
# then, in another terminal: build/korvanel --dev-server
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cd "$(dirname "$0")/.."
watched=(web/src web/index.html src/config/i18n)

work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-dev-server-XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build_page() { cmake --build "$build" --target web_page; }
touch "$work/built"
build_page

# esbuild's serve mode ends when its standard input closes: it reads a pipe
# that this script holds open for as long as it runs.
mkfifo "$work/hold"
esbuild --servedir="$build/page" --serve=127.0.0.1:1420 <"$work/hold" &
server=$!
exec 3>"$work/hold"

while kill -0 "$server" 2>/dev/null; do
  sleep 1
  if [ -n "$(find "${watched[@]}" -newer "$work/built" -print -quit)" ]; then
    touch "$work/built"
    build_page || echo "dev-server: the page did not build (above); fix it and save again" >&2
  fi
done
echo "dev-server: esbuild ended (is 127.0.0.1:1420 taken?)" >&2
exit 1
