#!/usr/bin/env bash
# Runs every test: the C++ suites under CTest, then the page tests. A missing
# page test script is a failure, found before anything runs, never a skip.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
page_tests=scripts/run-page-tests.sh
if [ ! -x "$page_tests" ]; then
  echo "$page_tests is missing or not executable: the page tests cannot run" >&2
  exit 1
fi
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
"$page_tests" "$build"
