#!/usr/bin/env bash
# Load test of the extension bridge from a second process: wrk with 64
# connections for 20 s against GET /hello and GET /status, with latency
# percentiles, and the server's highest thread count while under load.
#   tools/bridge_load/run.sh path/to/korvanel-bridge-serve [seconds]
set -euo pipefail
serve=${1:?path to korvanel-bridge-serve}
seconds=${2:-20}
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$serve" --info "$work/info" >/dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/info" ] && break; sleep 0.05; done
read -r port code < "$work/info"

cat > "$work/auth.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $code"
done = function(summary, latency, requests)
  io.write(string.format("requests %d, errors connect %d read %d write %d status %d timeout %d\n",
    summary.requests, summary.errors.connect, summary.errors.read, summary.errors.write,
    summary.errors.status, summary.errors.timeout))
  io.write(string.format("latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
LUA

threads_max() {
  local most=0 n
  while kill -0 "$server_pid" 2>/dev/null && [ ! -e "$work/stop" ]; do
    n=$(awk '/^Threads:/ {print $2}' "/proc/$server_pid/status" 2>/dev/null || echo 0)
    [ "${n:-0}" -gt "$most" ] && most=$n
    sleep 0.2
  done
  echo "$most"
}

for path in /hello /status; do
  rm -f "$work/stop"
  threads_max > "$work/threads" &
  sampler=$!
  echo "== GET $path, 64 connections, ${seconds}s"
  wrk -t4 -c64 -d"${seconds}s" --latency -s "$work/auth.lua" "http://127.0.0.1:$port$path" | grep -E 'Requests/sec|requests|latency|Socket errors|Non-2xx'
  touch "$work/stop"
  wait "$sampler"
  echo "server threads at most: $(cat "$work/threads")"
done
