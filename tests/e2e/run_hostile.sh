#!/usr/bin/env bash
# End-to-end runs of the real game binary with damaged data and with signals, on the
# current X display.
#   run_hostile.sh GAME_BINARY DATA_DIR MAKE_HOSTILE_DATA CASE
# Cases: images (six malformed pictures under the game's .jpg names), sounds (WAV headers
#        of 0 Hz and 2^31 - 1 Hz), font (a 1-bit bitmap font as font.ttf), fifos (FIFOs in
#        place of an image, a sound and the font): each starts, shows its window and exits
#        0 on Escape. Files within the limits that once cost minutes and gigabytes: scans
#        (an 8192 x 8192 JPEG of 1000 empty scans), pictures (all 15 pictures as plain
#        8192 x 8192 JPEGs), em (the font with 32 units per em, then with 128), longsounds
#        (both sounds as 64 MB of 8000 Hz 8-bit silence): each must be over within 30 s of
#        Escape, which only a start-up that costs minutes misses (bench/data_budget.sh
#        measures what they cost). signals: SIGTERM and SIGINT quit with status 0; SIGSEGV
#        and SIGQUIT end the process at once, by that signal.
set -u
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xdo.sh"
GAME="$1"
DATA="$2"
MAKE="$3"
CASE="$4"

WORK="$(mktemp -d /tmp/dodgecrater-hostile-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
cp -rL "$DATA" "$WORK/data"
cd "$WORK"

fail() {
  echo "FAIL: $CASE: $*"
  [ -f err.txt ] && sed 's/^/stderr: /' err.txt
  [ -n "${GAME_PID:-}" ] && kill -9 "$GAME_PID" 2>/dev/null
  exit 1
}


# Starts the game and waits up to 10 s for its window: a start-up that blocks or decodes
# for ever never names its window.
start_game() {
  # A background job of a script starts with SIGINT and SIGQUIT ignored, and SDL leaves an
  # ignored SIGINT alone: give the game the defaults a player's terminal gives it.
  env --default-signal=INT,QUIT "$GAME" >out.txt 2>err.txt &
  GAME_PID=$!
  local wid="" deadline=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$deadline" ]; do
    wid="$(xdotool search --name '^Dodgecrater$' 2>/dev/null | head -n1)"
    [ -n "$wid" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || { wait "$GAME_PID"; fail "the game ended (status $?) before its window showed"; }
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window named Dodgecrater within 10 s"
  WID="$wid"
}

# Waits up to `limit` tenths of a second for the game to end; sets RC to its exit status,
# or to "hung". (Not run in a subshell: only this shell can wait for the game.)
wait_end() {
  local limit="$1" i
  for i in $(seq 1 "$limit"); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$GAME_PID" 2>/dev/null; then
    kill -9 "$GAME_PID"
    wait "$GAME_PID" 2>/dev/null
    RC=hung
    return
  fi
  wait "$GAME_PID"
  RC=$?
}

# Plays a second, sends Escape and expects exit status 0 within `limit` tenths of a second
# (default 50). Keys wait until start-up is over, so the limit bounds the start-up too.
play_then_escape() {
  local limit="${1:-50}"
  start_game
  sleep 1
  kill -0 "$GAME_PID" 2>/dev/null || fail "the game stopped while playing"
  xdo key --window "$WID" Escape >/dev/null || xdo key Escape >/dev/null
  wait_end "$limit"
  [ "$RC" = 0 ] || fail "after Escape: $RC, expected exit status 0"
}

hostile() {
  "$MAKE" "$1" "$2" || fail "cannot make $2"
}

case "$CASE" in
images)
  hostile bmp-min-height data/metal091.jpg
  hostile pcx data/wall.jpg
  hostile gif data/flammes.jpg
  hostile xpm data/flammes2.jpg
  hostile png-bomb data/crate03.jpg
  hostile bmp-bit-count data/rocket_top.jpg
  play_then_escape
  ;;
scans)
  hostile jpeg-scans=1000 data/metal091.jpg
  play_then_escape 300
  ;;
pictures)
  hostile jpeg-plain=8192 plain.jpg
  for f in metal091 wall crate03 flammes flammes2 rocket_top rocket_middle rocket_bottom \
    rocket_motor islands_south islands_north islands_down islands_up islands_west islands_east; do
    cp plain.jpg "data/$f.jpg"
  done
  play_then_escape 300
  ;;
em)
  cp data/font.ttf default.ttf
  for em in 32 128; do
    "$MAKE" "font-em=$em" data/font.ttf default.ttf || fail "cannot make the font"
    play_then_escape 300
  done
  ;;
longsounds)
  hostile wav-silence=67108820 data/Boom.wav
  hostile wav-silence=67108820 data/Heal.wav
  play_then_escape 300
  ;;
sounds)
  hostile wav-rate=0 data/Boom.wav
  hostile wav-rate=2147483647 data/Heal.wav
  play_then_escape
  ;;
font)
  rm -f data/font.ttf
  cp /usr/share/fonts/X11/misc/10x20.pcf.gz data/font.ttf || fail "xfonts-base is needed"
  play_then_escape
  ;;
fifos)
  for f in wall.jpg Heal.wav font.ttf; do
    rm -f "data/$f"
    mkfifo "data/$f" || fail "cannot make a FIFO"
  done
  play_then_escape
  ;;
signals)
  for sig in TERM INT; do
    start_game
    kill -s "$sig" "$GAME_PID"
    wait_end 50
    [ "$RC" = 0 ] || fail "after SIG$sig: $RC, expected exit status 0"
  done
  # A crash ends the process by its signal at once, with no handler in between.
  for sig in SEGV QUIT; do
    start_game
    kill -s "$sig" "$GAME_PID"
    wait_end 30
    expected=$((128 + $(kill -l "$sig")))
    [ "$RC" = "$expected" ] || fail "after SIG$sig: $RC, expected $expected (killed by it)"
  done
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "ok: $CASE"
