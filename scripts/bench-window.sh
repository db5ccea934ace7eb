#!/usr/bin/env bash
# Cold start to first painted page, and the memory of all the program's
# processes once idle: the application's window against Debian's Chromium as a
# stand-alone app window (--app=) on the same page, served with its commands by
# the headless host, on a bare X server (Xvfb). Each start gets a fresh HOME or
# profile, inside one session bus as on a desktop; each program has one start
# that is not counted, so the system's file cache and the session's services
# are warm for all alike, and then the programs start in turn. Chromium's
# figures leave out the headless host: the application's include its own back
# end. A third row is the floor: a bare web view window with the same drawing
# settings, showing one block of the marker colour without any script
# (bench/bare_webview.cpp); the difference between it and the first row is
# what the application itself adds. A fourth row is the same window whose page
# runs one line of script and posts one message to its program (--scripted):
# the floor for any page with a script and a back end. A fifth row shows, in
# that same window, a static copy of the application's page: its document as
# Chromium holds it once the page has started (every text in), with its styles
# and images but without its script. Between the fourth row and the fifth is
# what the engine costs for drawing this page. A sixth row is the page itself
# with its script, from the built page's folder, in that window, on a custom
# scheme served as the application serves it, with no back end: between the
# fifth row and the sixth is what the page's script costs, delivered and run by
# the engine; between the sixth and the first, what the application's back end
# and shell add.
#   bench-window.sh [build folder]   (RUNS=n, default 5)
#
# With IDLE_MINUTES set it measures only the application, as it stays resident
# with a long history: HISTORY rows (default 3000) in its queue, its window
# shown and the page polling the queue every second, idle for IDLE_MINUTES;
# the memory of all its processes is read every EVERY seconds (default 300).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
probe="$build/bench/korvanel-first-paint"
app="$build/korvanel"
bare="$build/bench/korvanel-bare-webview"
headless="$build/tools/headless/korvanel-headless"
for f in "$probe" "$app" "$bare" "$headless"; do [ -x "$f" ] || { echo "bench-window: $f is not built"; exit 1; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-bench-window-XXXXXX")
xvfb_pid= bus_pid= host_pid=
cleanup() {
  # Services the bus started on demand (accessibility, portals) end with it.
  [ -z "$bus_pid" ] || pkill -P "$bus_pid" 2>/dev/null || true
  for pid in $host_pid $bus_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
. "$(dirname "$0")/xvfb.sh"
start_xvfb "$work"
dbus-daemon --session --fork --print-address=5 --print-pid=6 5>"$work/bus" 6>"$work/bus.pid" </dev/null >/dev/null 2>&1
bus_pid=$(cat "$work/bus.pid")

# One measured start, in a fresh HOME; prints the probe's line.
in_session() { in_session_at "$(mktemp -d "$work/home-XXXXXX")" "$@"; }
in_session_at() {
  local home=$1; shift
  env -i PATH="$PATH" HOME="$home" DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$(cat "$work/bus")" \
    LANG=C.UTF-8 "$@"
}

# A history of $1 rows as the application writes them after as many captions
# jobs: done rows, one a minute, the last a minute ago.
history_file() {
  local n=$1 now i t id
  local fetched='\ue000{\"k\":\"fetch.direct\"}'
  now=$(( $(date +%s) * 1000 ))
  printf '['
  for ((i = 0; i < n; i++)); do
    t=$(( now - (n - i) * 60000 )) id=$(printf 'v%010d' "$i")
    [ "$i" -eq 0 ] || printf ','
    printf '{"attempts":1,"created_at":%d,"fell_back":false,"fetched_by":"%s","finished_at":%d,"id":"%016x",' \
      "$t" "$fetched" "$((t + 3000))" "$((i + 1))"
    printf '"last_error":null,"mode":"captions","model":null,"next_attempt_at":null,'
    printf '"note_path":"/home/user/Notes/2026-12-17-talk-about-caching-%s.md","provider":null,' "$id"
    printf '"source_words":null,"status":"done","title":"Talk about caching %s","url":"https://www.youtube.com/watch?v=%s"}' \
      "$id" "$id"
  done
  printf ']'
}

if [ -n "${IDLE_MINUTES:-}" ]; then
  rows=${HISTORY:-3000}
  home=$(mktemp -d "$work/home-XXXXXX")
  mkdir -p "$home/.config/studio.brackwend.korvanel"
  history_file "$rows" >"$home/.config/studio.brackwend.korvanel/queue.json"
  echo "== window: memory of all its processes with $rows rows in the history, idle for $IDLE_MINUTES min"
  printf '%8s %11s %11s %6s\n' "idle" "PSS, all" "RSS, sum" "procs"
  in_session_at "$home" "$probe" --idle $((IDLE_MINUTES * 60)) --every "${EVERY:-300}" -- "$app" 2>/dev/null |
    sed -e 's/^first_paint_ms=[0-9]*/idle_s='$((IDLE_MINUTES * 60))'/' |
    awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf "%6d s %8.1f MB %8.1f MB %6d\n", v["idle_s"], v["pss_kb"] / 1024, v["rss_kb"] / 1024, v["processes"] }'
  exit 0
fi
measure_app() { in_session "$probe" -- "$app" 2>/dev/null | grep first_paint_ms; }
measure_bare() { in_session "$probe" -- "$bare" "$@" 2>/dev/null | grep first_paint_ms; }

# The page and its commands for Chromium, from a back end of its own.
mkdir "$work/host-home"
env -i PATH="$PATH" KORVANEL_HOME="$work/host-home" KORVANEL_TEST_KEYSTORE=memory KORVANEL_TEST_BRIDGE_PORT=0 \
  "$headless" --port 0 --port-file "$work/host-port" 2>/dev/null &
host_pid=$!
for _ in $(seq 100); do [ -s "$work/host-port" ] && break; sleep 0.05; done
[ -s "$work/host-port" ] || { echo "bench-window: the headless host did not start"; exit 1; }
host="http://127.0.0.1:$(cat "$work/host-port")/"
measure_chromium() {
  local profile; profile=$(mktemp -d "$work/chromium-XXXXXX")
  in_session "$probe" -- chromium --app="$host" \
    --user-data-dir="$profile" --no-sandbox --no-first-run --no-default-browser-check \
    --disable-background-networking --disable-component-update --disable-sync --disable-default-apps \
    --password-store=basic --window-position=0,0 --window-size=900,680 2>/dev/null | grep first_paint_ms
}

# The static copy of the page, from the same host; its module script is taken
# out and the floor's message put in.
timeout 60 env -i PATH="$PATH" HOME="$work/host-home" chromium --headless --no-sandbox --user-data-dir="$work/dump" \
  --dump-dom "$host" 2>/dev/null | sed -e 's#<script type="module"[^>]*></script>##' \
  -e 's#</body>#<script>window.webkit.messageHandlers.probe.postMessage("shown");</script></body>#' >"$work/page.html"
grep -q 'id="tab-captions"' "$work/page.html" || { echo "bench-window: Chromium gave no copy of the page"; exit 1; }
measure_page() { measure_bare --scripted --page "$work/page.html" "$host"; }
[ -s "$build/page/index.html" ] || { echo "bench-window: $build/page holds no built page"; exit 1; }
measure_app_page() { measure_bare --app-page "$build/page"; }

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
report() {
  printf '%-24s %8s ms %8s MB %8s MB %6s\n' "$1" "$(field first_paint_ms <"$2" | median)" \
    "$(( $(field pss_kb <"$2" | median) / 1024 ))" "$(( $(field rss_kb <"$2" | median) / 1024 ))" \
    "$(field processes <"$2" | median)"
}

# In turn, so that the machine's drift over the minutes of a run falls on all
# of the programs alike.
measure_app >/dev/null
measure_bare >/dev/null
measure_bare --scripted >/dev/null
measure_page >/dev/null
measure_app_page >/dev/null
measure_chromium >/dev/null
for _ in $(seq "$runs"); do
  measure_app >>"$work/app.txt"
  measure_bare >>"$work/bare.txt"
  measure_bare --scripted >>"$work/scripted.txt"
  measure_page >>"$work/page.txt"
  measure_app_page >>"$work/app-page.txt"
  measure_chromium >>"$work/chromium.txt"
done

echo "== window: start to first painted page, memory once idle (median of $runs starts)"
printf '%-24s %11s %11s %11s %6s\n' "" "first paint" "PSS, all" "RSS, sum" "procs"
report "korvanel (WebKitGTK)" "$work/app.txt"
report "chromium --app=" "$work/chromium.txt"
report "bare web view (floor)" "$work/bare.txt"
report "  + a script, a message" "$work/scripted.txt"
report "  + its page, static" "$work/page.txt"
report "  + its page and script" "$work/app-page.txt"
