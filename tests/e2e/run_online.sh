#!/usr/bin/env bash
# End-to-end runs of the real game played online against the real leaderboard server on
# loopback (SQLite), on the current X display.
#   run_online.sh GAME SERVER DATA_DIR CASE [SLOWCLOCK]
# Cases: ranked  (a game played to its game over: the rank shows under "Game over", and the
#                 run is on the runs' board with the seed the server drew),
#        offline (no server: "Offline: this game is not ranked", then a normal game),
#        killed  (the server killed in the middle of a run: the game plays on, and its game
#                 over says it is not ranked),
#        slowed  (the game on a clock slowed to half speed, SLOWCLOCK preloaded: the server
#                 refuses it for its pace).
# What the screen shows is read back from the overlay lines the test build logs as it draws
# them (DODGECRATER_HUD_LOG), and from a screenshot of the game-over view.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/xdo.sh"
GAME="$1"
SERVER="$2"
DATA="$3"
CASE="$4"
SLOWCLOCK="${5:-}"

WORK="$(mktemp -d /tmp/dodgecrater-online-XXXXXX)"
cleanup() {
  [ -n "${GAME_PID:-}" ] && kill -9 "$GAME_PID" 2>/dev/null
  [ -n "${SERVER_PID:-}" ] && kill -9 "$SERVER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
# A timeout's SIGTERM ends the script through its cleanup too: no server is left behind.
trap 'exit 1' INT TERM
ln -s "$DATA" "$WORK/data"
cd "$WORK"

fail() {
  echo "FAIL: $*"
  for f in err.txt server.txt hud.txt; do
    [ -f "$f" ] && sed "s/^/$f: /" "$f" | tail -n 30
  done
  exit 1
}

# Starts the server on a free port with the real game as its check; sets URL.
start_server() {
  # A sanitized game reserves terabytes of address space: no memory limit for its checks.
  if [ "${SANITIZED:-0}" = 1 ]; then
    set -- --verify-memory 0 "$@"
  fi
  "$SERVER" --listen 127.0.0.1:0 --database "$WORK/scores.sqlite" --game "$GAME" \
    --game-data "$DATA" "$@" >server.txt 2>&1 &
  SERVER_PID=$!
  URL=""
  for _ in $(seq 1 100); do
    URL="$(sed -n 's|.*listening on \(http://127\.0\.0\.1:[0-9]*\).*|\1|p' server.txt | head -n1)"
    [ -n "$URL" ] && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || fail "the server exited at start"
    sleep 0.1
  done
  fail "the server never said where it listens"
}

# Starts the game online (with the command before it, if any: env with a preload).
start_game() {
  env DODGECRATER_HUD_LOG="$WORK/hud.txt" "$@" >out.txt 2>err.txt &
  GAME_PID=$!
  wait_for_window "$GAME_PID"
}

# wait_hud PATTERN SECONDS: until a line the game drew matches.
wait_hud() {
  local i
  for i in $(seq 1 $(($2 * 5))); do
    grep -qE "$1" hud.txt 2>/dev/null && return 0
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game exited while waiting for '$1'"
    sleep 0.2
  done
  fail "the screen never showed '$1' in $2 s"
}

# The screenshot of the game-over view must show the rank line: white text in the band
# under "Game over" and its hint, where the red scene has no white of its own. (xwd, from
# x11-apps, needs no image library; the window is at the screen's top left, there being no
# window manager.)
look_at_screen() {
  xwd -root -silent >shot.xwd 2>/dev/null || fail "no screenshot"
  python3 - shot.xwd "${KEEP_SHOT:-}" <<'PY' || fail "no line under the hint of 'Game over'"
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
size, width, height, bpp, line, ncolors = h[0], h[4], h[5], h[11], h[12], h[19]
pixels = data[size + 12 * ncolors:]
def pixel(x, y):
    at = y * line + x * (bpp // 8)
    return pixels[at:at + 3]
# The band of the line under the hint, in the 640 x 480 window.
white = sum(1 for y in range(340, 380) for x in range(170, 470)
            if min(pixel(x, y)) >= 235)
print("white pixels in the band:", white)
if sys.argv[2]:
    # A PPM copy for a person to look at.
    with open(sys.argv[2], "wb") as out:
        out.write(b"P6 640 480 255\n")
        for y in range(480):
            for x in range(640):
                b, g, r = pixel(x, y)
                out.write(bytes((r, g, b)))
sys.exit(0 if white > 200 else 1)
PY
}

# The game's idle crate loses its three lives within a few minutes of play.
GAME_OVER_SECONDS=240

case "$CASE" in
ranked)
  start_server
  start_game "$GAME" --window --online "$URL" --name "Online Tester"
  wait_hud '^Game over' "$GAME_OVER_SECONDS"
  wait_hud '^Rank [0-9]+ of [0-9]+, best [0-9]+' 60
  look_at_screen
  quit_game
  board="$(curl -s --max-time 5 "$URL/api/scores?board=runs")"
  echo "$board" | grep -q '"Online Tester"' || fail "the run is not on the runs' board: $board"
  seed="$(sed -n 's/.*seed \([0-9]*\).*/\1/p' err.txt | head -n1)"
  [ -n "$seed" ] || fail "the game did not say which seed the server gave"
  echo "$board" | grep -q "\"seed\": *$seed" || fail "the board does not hold the seed $seed: $board"
  ;;
offline)
  # A port nobody listens on: the connection is refused at once.
  start_game "$GAME" --window --online "http://127.0.0.1:9" --name "Nobody"
  wait_hud '^Offline: this game is not ranked' 10
  sleep 2
  xdo key --window "$WID" Up >/dev/null
  quit_game
  ;;
killed)
  start_server
  start_game "$GAME" --window --online "$URL" --name "Cut Off"
  sleep 5
  kill -9 "$SERVER_PID"
  SERVER_PID=""
  wait_hud '^Game over' "$GAME_OVER_SECONDS"
  wait_hud '^Not ranked: ' 60
  quit_game
  ;;
slowed)
  start_server --pace-tolerance 4
  [ -f "$SLOWCLOCK" ] || fail "no slow clock library given"
  # A sanitized game wants its runtime loaded first; the preloaded clock comes before it.
  start_game env LD_PRELOAD="$SLOWCLOCK" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$GAME" --window --online "$URL" --name "Slow Clock"
  # Refused once the game falls 4 s behind: after about 8 s of real time.
  for _ in $(seq 1 120); do
    grep -q '"reason": *"pace' <(curl -s --max-time 5 "$URL/api/runs/$(sed -n 's/.*run \([0-9a-f]\{32\}\).*/\1/p' err.txt | head -n1)") && break
    sleep 0.5
  done
  run="$(sed -n 's/.*run \([0-9a-f]\{32\}\).*/\1/p' err.txt | head -n1)"
  [ -n "$run" ] || fail "the game did not say which run it plays"
  state="$(curl -s --max-time 5 "$URL/api/runs/$run")"
  echo "$state" | grep -q '"state": *"refused"' || fail "the slowed run is not refused: $state"
  echo "$state" | grep -q '"reason": *"pace' || fail "the slowed run is not refused for its pace: $state"
  quit_game
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo "PASS: online $CASE"
