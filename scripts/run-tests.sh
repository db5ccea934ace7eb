#!/usr/bin/env bash
# Runs every test: the C++ suites under CTest, then the page tests when present.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
if [ -x scripts/run-page-tests.sh ]; then
  bash scripts/run-page-tests.sh "$build"
fi
