#!/usr/bin/env bash
# The page's tests: the type check, the unit tests (its pure modules, its
# seam, and its calls held against the headless host's command list), and
# the browser tests (Debian's Chromium against the headless host and the fake
# services). Screenshots land in <build>/page-screenshots.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cd "$(dirname "$0")/../web"
if [ ! -d node_modules ]; then
  echo "web/node_modules is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
echo "== page: type check"
node_modules/.bin/tsc --noEmit -p .
node_modules/.bin/tsc --noEmit -p test
echo "== page: unit tests"
KORVANEL_BUILD_DIR="$build" node --test test/unit/
echo "== page: browser tests"
KORVANEL_BUILD_DIR="$build" node --test --test-concurrency=1 --test-timeout=300000 test/browser/
