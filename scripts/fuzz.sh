#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build folder of their own and runs each for
# FUZZ_SECONDS, at most FUZZ_PARALLEL at a time. Findings go to
# <build>/findings/<target>/; new inputs to <build>/corpus/<target>/ (the
# committed seeds are read, never written). Prints per target the executions,
# the edges covered and the findings.
#
#   scripts/fuzz.sh [build-folder] [target...]
#
# Environment: FUZZ_SECONDS (600), FUZZ_PARALLEL (4), JOBS (3, build jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-600}
parallel=${FUZZ_PARALLEL:-4}
jobs=${JOBS:-3}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVANEL_FUZZ=ON -DKORVANEL_GUI=OFF -DKORVANEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target korvanel-fuzzers

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# A leak is reported by AddressSanitizer at exit of each input's run; a hang
# over 2 s, memory over 512 MB and every sanitizer report end the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Readers of JSON get inputs of up to 1 MiB (libFuzzer's default stops near
# 4 KB): JSON nested deep enough to overflow a stack takes 200 KB and more.
# Each has a deep seed in its corpus to start from.
json_targets=" bridge_http caption_docs config_json dispatcher keyed_message model_lists ollama_progress
  player_record provider_answers queue_json rating_json transcript_json update_manifest watch_page "

run_one() {
  local t=$1
  local findings="$build/findings/$t" corpus="$build/corpus/$t" log="$build/logs/$t.log"
  mkdir -p "$findings" "$corpus" "$build/logs"
  local args=(-rss_limit_mb=512 -timeout=2 -max_total_time="$seconds" -print_final_stats=1
              -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t")
  [ -f "fuzz/dict/$t.dict" ] && args=(-dict="fuzz/dict/$t.dict" "${args[@]}")
  [[ $json_targets == *[[:space:]]$t[[:space:]]* ]] && args=(-max_len=1048576 "${args[@]}")
  # -fork keeps fuzzing after a finding; every finding is still written.
  "$build/fuzz/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 "${args[@]}" \
    >"$log" 2>&1 || true
}

pids=()
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "no target $t" >&2; exit 1; }
  run_one "$t" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
done
for p in "${pids[@]}"; do wait "$p" || true; done

printf '%-18s %12s %8s %9s\n' target executions edges findings
status=0
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  # Fork mode prints "#N ... cov: E ..." lines of the whole run; the last
  # holds the totals.
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  found=$(find "$build/findings/$t" -type f | wc -l)
  printf '%-18s %12s %8s %9s\n' "$t" "${execs:-?}" "${cov:-?}" "$found"
  [ "$found" -eq 0 ] || status=1
done
exit $status
