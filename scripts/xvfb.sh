# Sourced by the window benchmarks: start_xvfb WORK starts a bare X server on a
# free display (its number written to WORK/display) and sets xvfb_pid and
# display; the caller ends it. xvfb_in_temp NAME does the same in a new
# temporary folder (work), and ends the server and removes the folder when the
# script exits.
start_xvfb() {
  Xvfb -displayfd 4 -screen 0 1280x900x24 -nolisten tcp 4>"$1/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
  [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  display=":$(cat "$1/display")"
}

xvfb_in_temp() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  xvfb_pid=
  trap end_xvfb_in_temp EXIT
  trap 'exit 130' INT TERM
  start_xvfb "$work"
}
end_xvfb_in_temp() {
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
