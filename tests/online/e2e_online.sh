#!/usr/bin/env bash
# The real game played online against the stand-in leaderboard (fake_leaderboard.py) on
# the current X display.
#   e2e_online.sh GAME DATA_DIR CASE
# Cases: run (a run asked for and played, its recording sent as played; Escape ends it,
#        its end sent, the same bytes as --record wrote, and they verify), offline (no
#        server: the game says it plays unranked, and plays), stalled (a server that takes
#        the request and never answers: offline within the wait, the game playing meanwhile),
#        gameover (an idle crate's run to its game over: "Checking...", then the rank; Enter
#        plays the next run from a fresh world, recorded in a file of its own; both runs
#        as the server got them verify, the first ended by its game over).
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../e2e/xdo.sh"
GAME="$1"
DATA="$2"
CASE="$3"

WORK="$(mktemp -d /tmp/dodgecrater-online-XXXXXX)"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
ln -s "$DATA" "$WORK/data"
cd "$WORK"
export DODGECRATER_HUD_LOG="$WORK/hud.log"

fail() {
  echo "FAIL: $*"
  [ -f err.txt ] && sed 's/^/stderr: /' err.txt
  [ -f hud.log ] && sed 's/^/hud: /' hud.log
  [ -n "${GAME_PID:-}" ] && kill -9 "$GAME_PID" 2>/dev/null
  exit 1
}

# Starts the stand-in on a free loopback port; sets URL.
start_server() {
  mkdir -p runs
  python3 "$HERE/fake_leaderboard.py" "$WORK/runs" "$WORK/port" "$@" &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    [ -s port ] && break
    sleep 0.05
  done
  [ -s port ] || fail "the stand-in leaderboard did not start"
  URL="http://127.0.0.1:$(cat port)"
}

# wait_for_line TEXT SECONDS: the line shows on the screen within the time.
wait_for_line() {
  for _ in $(seq 1 $(( $2 * 10 ))); do
    grep -qxF "$1" hud.log 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the screen never said '$1'"
}

case "$CASE" in
run)
  start_server
  start_game --online "$URL" --name E2E --record rec.dcr
  # Longer than the 2 s between sends, so the server has part of the run before its end.
  sleep 3
  xdo key --window "$WID" --delay 30 Right Right Right Up Up >/dev/null
  sleep 2
  ls runs/*.dcr >/dev/null 2>&1 || fail "nothing reached the server while the game ran"
  quit_game
  [ "$(ls runs | wc -l)" -eq 1 ] || fail "one run expected, got: $(ls runs)"
  cmp -s runs/*.dcr rec.dcr || fail "the server's bytes differ from --record's file"
  "$GAME" --replay rec.dcr --verify --json >verdict.json 2>>err.txt
  python3 - verdict.json <<'PY' || fail "the sent run does not verify: $(cat verdict.json)"
import json, sys
v = json.load(open(sys.argv[1]))
assert v["verdict"] == "matched", v
assert v["format"] == 3, v
assert v.get("ending", 1) == 1, v  # Escape
PY
  grep -q "Offline" hud.log && fail "an online game said it was offline"
  ;;
gameover)
  start_server
  start_game --online "$URL" --name E2E --record rec.dcr
  # An idle crate loses its last life within about 20 s of play.
  wait_for_line "Rank 4 of 120, best 87" 90
  grep -qxF "Checking..." hud.log || fail "the verdict came without 'Checking...' first"
  xdo key --window "$WID" Return >/dev/null
  for _ in $(seq 1 100); do
    [ "$(ls runs | wc -l)" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(ls runs | wc -l)" -eq 2 ] || fail "Enter did not start a second run: $(ls runs)"
  sleep 3
  quit_game
  grep -q "recorded in rec-2.dcr" err.txt || fail "the second run's file is not named"
  set -- runs/*.dcr
  cmp -s "$1" rec.dcr || fail "the first run's bytes differ from rec.dcr"
  cmp -s "$2" rec-2.dcr || fail "the second run's bytes differ from rec-2.dcr"
  for f in rec.dcr rec-2.dcr; do
    "$GAME" --replay "$f" --verify --json >"$f.json" 2>>err.txt
  done
  python3 - rec.dcr.json rec-2.dcr.json <<'PY' || fail "the runs do not verify as sent: $(cat ./*.json)"
import json, sys
first, second = (json.load(open(f)) for f in sys.argv[1:])
for v in (first, second):
    assert v["verdict"] == "matched", v
assert first["ending"] == 10 and first["game_overs"] == 1, first  # its game over
assert second["ending"] == 1, second  # Escape
PY
  ;;
offline)
  # Port 1 of the loopback: nothing listens there.
  start_game --online http://127.0.0.1:1 --name E2E
  wait_for_line "Offline: this game is not ranked" 10
  quit_game
  grep -q "no run from the server" err.txt || fail "stderr does not say why"
  ;;
stalled)
  start_server --stall
  start_game --online "$URL" --name E2E
  # The game waits 3 s at most before it plays offline.
  wait_for_line "Offline: this game is not ranked" 10
  wait_for_line "1" 60
  quit_game
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo "PASS: $CASE"
