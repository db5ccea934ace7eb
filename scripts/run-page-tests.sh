#!/usr/bin/env bash
# The page's tests: the type check, the unit tests (its pure modules, its
# seam, and its calls held against the headless host's command list), and
# the browser tests (Debian's Chromium against the headless host and the fake
# services). Screenshots land in <build>/page-screenshots.
#
# Each browser test file starts its own fakes, host, Chromium and home, so the
# files run side by side: half the cores, at least two (KORVANEL_PAGE_JOBS
# sets another number).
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
jobs=${KORVANEL_PAGE_JOBS:-$(node -p 'Math.max(2, Math.floor(os.availableParallelism() / 2))')}
KORVANEL_BUILD_DIR="$build" node --test --test-concurrency="$jobs" --test-timeout=900000 test/browser/
