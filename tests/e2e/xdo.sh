# xdo.sh -- sourced by the end-to-end scripts: xdotool with a few retries.
# Every test server runs with -noreset, so a refused connection is not expected; the
# retries are a safety net for a server that is still starting or is busy.
xdo() {
  local i out
  for i in $(seq 1 30); do
    if out="$(xdotool "$@" 2>/dev/null)"; then
      printf '%s' "$out"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# wait_for_window PID: sets WID to the game's window (named Dodgecrater) once it shows, for
# up to 10 s. The caller's fail() ends the run when the game exits first or no window shows.
wait_for_window() {
  local pid="$1"
  WID=""
  for _ in $(seq 1 100); do
    WID="$(xdo search --name '^Dodgecrater$' | head -n1)" && [ -n "$WID" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the game exited before its window showed"
    sleep 0.1
  done
  fail "no window named Dodgecrater"
}
