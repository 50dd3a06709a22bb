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

# start_game ARGS...: $GAME with those arguments, its output in out.txt and err.txt; sets
# GAME_PID, and WID once its window shows.
start_game() {
  "$GAME" "$@" >out.txt 2>err.txt &
  GAME_PID=$!
  wait_for_window "$GAME_PID"
}

# quit_game: Escape, and a clean exit (status 0) within 5 s; a game still running then is
# killed before the caller's fail() ends the run.
quit_game() {
  xdo key --window "$WID" Escape >/dev/null || xdo key Escape >/dev/null
  local i status
  for i in $(seq 1 50); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$GAME_PID" 2>/dev/null; then
    kill -9 "$GAME_PID"
    fail "the game did not end within 5 s of Escape"
  fi
  wait "$GAME_PID"
  status=$?
  GAME_PID=""
  [ "$status" -eq 0 ] || fail "the game exited with status $status"
}
