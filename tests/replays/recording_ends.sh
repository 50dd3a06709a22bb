#!/usr/bin/env bash
# How a recording ends, through the real game binary, on the current X display.
#   recording_ends.sh GAME DATA_DIR CORPUS_DIR CASE [SENDCLOSE [SDL]]
# SDL is "classic" (the default) or "compat" (Debian's sdl12-compat), as in replay_runs.sh.
# Every file a case leaves is checked with --verify, and the last byte of its end record
# (format 2 on) must name the ending. Cases:
#   endings     Escape, the window closed (SENDCLOSE sends the window manager's request),
#               SIGINT, SIGTERM, SIGHUP, SIGQUIT: each finishes its file
#   display     the window killed by the window manager (XKillClient), and the X server
#               itself killed: the file ends at its last digest, status 1
#   twice       a second recorder of the same file is refused (one line, status 2, no
#               window); a FILE.part left by a dead game does not block a new one
#   ulimit      a file size limit (ulimit -f): one line, the game plays on, the file ends
#               below the limit, status 1
#   sizelimit   the writer's own limit (the reader's, made small for the test)
#   closedfds   standard output and error closed: the game shows its window, a check
#               prints nothing and ends, a recording with no sound device is not ruined
#   diskfull    the disk filled up mid-game (a small tmpfs; skipped where no mount
#               namespace can be made): the file ends there, the game plays on, status 1
#   lostfolder  the recording's folder removed mid-game: said at once, with where the
#               game goes on, and that file verifies
#   readonly    the recording's folder made read-only mid-game: said at once, with where
#               the game is kept, and that file verifies
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../e2e/xdo.sh"
source "$here/../e2e/sdl.sh"
GAME="$1"
DATA="$2"
CORPUS="$3"
CASE="$4"
SENDCLOSE="${5:-}"

# The full disk is a small one of the test's own, mounted in a mount namespace of its own.
if [ "$CASE" = diskfull ] && [ "${DISKFULL_INSIDE:-}" != 1 ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: no mount namespace here (unshare -m needs root or CAP_SYS_ADMIN)"
    exit 77
  fi
  DISKFULL_INSIDE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

WORK="$(mktemp -d /tmp/dodgecrater-ends-XXXXXX)"
XVFB_PID=
cleanup() {
  [ -n "${GAME_PID:-}" ] && kill -9 "$GAME_PID" 2>/dev/null && wait "$GAME_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  mountpoint -q "$WORK/disk" 2>/dev/null && umount "$WORK/disk"
  rm -rf "$WORK"
}
trap cleanup EXIT
ln -s "$DATA" "$WORK/data"
cd "$WORK" || exit 1

fail() {
  echo "FAIL: $*"
  for f in err.txt out.txt err2.txt; do
    [ -s "$f" ] && sed "s/^/$f: /" "$f"
  done
  exit 1
}

use_sdl "$GAME" "${6:-classic}"

# Starts the game with the arguments given and waits for its window; sets GAME_PID, WID.
GAME_UNDER=()
start_game() {
  # A background job of a script starts with SIGINT and SIGQUIT ignored, which the game
  # then leaves ignored: it gets the defaults a terminal gives it.
  "${GAME_UNDER[@]}" env --default-signal=INT,QUIT "$GAME" "$@" >out.txt 2>err.txt &
  GAME_PID=$!
  wait_for_window "$GAME_PID"
}

# Waits up to 20 s for the game to end; returns its exit status.
wait_game() {
  for _ in $(seq 1 200); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$GAME_PID" 2>/dev/null && fail "still running 20 s after being told to end"
  wait "$GAME_PID"
}

key() { xdo key --window "$WID" "$@" >/dev/null; }

# check FILE ENDING: FILE verifies, and its end record says ENDING (the number).
check() {
  local file="$1" ending="$2" got
  [ ! -e "$file.part" ] || fail "$file.part left behind"
  "$GAME" --replay "$file" --verify >check.txt 2>&1 || fail "$file: --verify status $?: $(cat check.txt)"
  got=$(tail -c1 "$file" | od -An -tu1 | tr -d ' ')
  [ "$got" = "$ending" ] || fail "$file: the end record says ending $got, want $ending"
  echo "$file ($(stat -c %s "$file") bytes, ending $got): $(cut -c1-90 check.txt)"
}

# A few seconds of play with the arrows, so that the frames are not all alike.
play_a_little() {
  xdo keydown --window "$WID" Up >/dev/null
  sleep 0.4
  xdo keyup --window "$WID" Up >/dev/null
  sleep 0.6
}

# Waits up to 15 s for FILE.part to hold more than its start (the game has flushed frames
# past its first digest): a window can show well before the first frames are played.
wait_frames() {
  for _ in $(seq 1 150); do
    [ "$(stat -c %s "$1.part" 2>/dev/null || echo 0)" -gt 600 ] && return 0
    sleep 0.1
  done
  fail "$1.part did not grow past its start in 15 s"
}

# After the one line that says the file reached a size limit: the game plays on until
# Escape and exits 1, and FILE, no larger than LIMIT, verifies with the size limit's ending.
ended_at_limit() {
  local file="$1" limit="$2" rc
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one line"
  echo "said: $(cat err.txt)"
  sleep 1
  kill -0 "$GAME_PID" 2>/dev/null || fail "the game did not play on"
  key Escape
  wait_game
  rc=$?
  [ "$rc" -eq 1 ] || fail "exit status $rc, want 1"
  [ "$(stat -c %s "$file")" -le "$limit" ] || fail "the file passed the limit"
  check "$file" 9
}

# Waits up to $2 tenths of a second for err.txt to hold the text $1.
wait_said() {
  for _ in $(seq 1 "$2"); do
    grep -qF -- "$1" err.txt && return 0
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before saying '$1'"
    sleep 0.1
  done
  fail "the game did not say '$1'"
}

case "$CASE" in
endings)
  [ -x "$SENDCLOSE" ] || fail "no program to send the close request at '$SENDCLOSE'"
  # The ending, how it is given, and the number its end record holds.
  while read -r name ending; do
    start_game --record "$name.dcr"
    play_a_little
    case $name in
    escape) key Escape ;;
    closed) "$SENDCLOSE" "$WID" || fail "cannot send the close request" ;;
    *) kill -"${name^^}" "$GAME_PID" ;;
    esac
    wait_game || fail "$name: exit status $?"
    [ ! -s err.txt ] || fail "$name: said something"
    check "$name.dcr" "$ending"
  done <<'EOF'
escape 1
closed 2
int 3
term 4
hup 5
quit 6
EOF
  # A signal during a pause ends the game as well: a paused game waits for events.
  start_game --record paused.dcr
  play_a_little
  key p
  sleep 1
  kill -HUP "$GAME_PID"
  wait_game || fail "paused: exit status $?"
  check paused.dcr 5
  ;;
display)
  # The window killed, as xkill does: the client's connection is closed by the server.
  start_game --record killed.dcr
  play_a_little
  wait_frames killed.dcr
  xdo windowkill "$WID" >/dev/null || fail "cannot kill the window"
  wait_game
  rc=$?
  [ "$rc" -eq 1 ] || fail "killed window: exit status $rc, want 1"
  grep -q "the display is gone; the replay killed.dcr keeps the game up to frame [1-9]" err.txt ||
    fail "killed window: $(cat err.txt)"
  check killed.dcr 7
  # The X server itself gone: one of the test's own, killed under the game.
  Xvfb -noreset -displayfd 4 -screen 0 640x480x24 4>display.txt 2>xvfb.txt &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    [ -s display.txt ] && break
    sleep 0.1
  done
  [ -s display.txt ] || fail "the test's own X server did not start"
  own=":$(head -n1 display.txt)"
  DISPLAY=$own start_game --record server.dcr
  DISPLAY=$own play_a_little
  wait_frames server.dcr
  kill -9 "$XVFB_PID"
  XVFB_PID=
  wait_game
  rc=$?
  [ "$rc" -eq 1 ] || fail "killed server: exit status $rc, want 1"
  grep -q "the display is gone; the replay server.dcr keeps the game up to frame [1-9]" err.txt ||
    fail "killed server: $(cat err.txt)"
  check server.dcr 7
  ;;
twice)
  start_game --record same.dcr
  first=$GAME_PID
  play_a_little
  timeout 20 "$GAME" --record same.dcr >out2.txt 2>err2.txt
  rc=$?
  [ "$rc" -eq 2 ] || fail "the second recorder: exit status $rc, want 2"
  [ "$(wc -l <err2.txt)" -eq 1 ] || fail "the second recorder: not one line"
  grep -qx "dodgecrater: cannot record: same.dcr is being recorded by another game" err2.txt ||
    fail "the second recorder: $(cat err2.txt)"
  [ "$(xdotool search --name '^Dodgecrater$' | wc -l)" -eq 1 ] || fail "a second window opened"
  echo "second: $(cat err2.txt)"
  kill -0 "$first" || fail "the first game ended"
  key Escape
  wait_game || fail "the first recorder: exit status $?"
  check same.dcr 1
  # What a game killed outright leaves: a FILE.part no one holds.
  head -c 700 same.dcr >stale.dcr.part
  start_game --record stale.dcr
  play_a_little
  key Escape
  wait_game || fail "over a stale part file: exit status $?"
  check stale.dcr 1
  ;;
ulimit)
  # 2 KB (ulimit -f counts blocks of 1024 bytes): reached after a few seconds of play.
  (
    ulimit -f 2
    exec env --default-signal=INT "$GAME" --record limited.dcr >out.txt 2>err.txt
  ) &
  GAME_PID=$!
  wait_for_window "$GAME_PID"
  wait_said "reached the file size limit of 2048 bytes (ulimit -f); the game goes on unrecorded" 200
  ended_at_limit limited.dcr 2048
  ;;
sizelimit)
  DODGECRATER_TEST_REPLAY_LIMIT=3000 start_game --record big.dcr
  wait_said "reached 3000 bytes, the most a replay can hold; the game goes on unrecorded" 200
  ended_at_limit big.dcr 3000
  ;;
closedfds)
  # The plain game, both closed, with a message to write (no sound device): the X
  # connection must not take them.
  SDL_AUDIODRIVER=nosuchdriver env --default-signal=INT "$GAME" >&- 2>&- &
  GAME_PID=$!
  wait_for_window "$GAME_PID"
  key Escape
  wait_game || fail "the game with >&- 2>&-: exit status $?"
  # A check with both closed ends, and says by its status that its verdict reached no one
  # (4, not checked), rather than hanging or claiming a match nobody saw.
  timeout 120 "$GAME" --replay "$CORPUS/hits.dcr" --verify >&- 2>&-
  rc=$?
  [ "$rc" -eq 4 ] || fail "--verify with >&- 2>&-: exit status $rc (124: it hung)"
  # A recording with standard error closed and a message to write.
  SDL_AUDIODRIVER=nosuchdriver env --default-signal=INT "$GAME" --record rec.dcr 2>&- &
  GAME_PID=$!
  wait_for_window "$GAME_PID"
  play_a_little
  key Escape
  wait_game || fail "the recording with 2>&-: exit status $?"
  check rec.dcr 1
  ;;
diskfull)
  mkdir disk
  mount -t tmpfs -o size=256k tmpfs disk || fail "cannot mount a small disk"
  start_game --record disk/full.dcr
  play_a_little
  # Full: the game then ends its file once the space it held ahead (4 KB) is used.
  dd if=/dev/zero of=disk/filler bs=4k 2>/dev/null
  wait_said "ends at frame" 900
  grep -q "^dodgecrater: the replay disk/full.dcr ends at frame [1-9][0-9]*: no space is left on its disk (No space left on device); the game goes on unrecorded$" err.txt ||
    fail "$(cat err.txt)"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "not one line"
  echo "said: $(cat err.txt)"
  sleep 1
  kill -0 "$GAME_PID" 2>/dev/null || fail "the game did not play on"
  key Escape
  wait_game
  rc=$?
  [ "$rc" -eq 1 ] || fail "exit status $rc, want 1"
  check disk/full.dcr 8
  ;;
lostfolder)
  mkdir games
  TMPDIR=$WORK/kept start_game --record games/lost.dcr
  mkdir kept
  play_a_little
  rm -rf games
  wait_said "dodgecrater: the folder of games/lost.dcr is gone; the replay goes on in $WORK/kept/lost-" 30
  echo "said: $(cat err.txt)"
  kept=$(sed -n 's/.*the replay goes on in \(.*\)$/\1/p' err.txt)
  play_a_little
  key Escape
  wait_game
  rc=$?
  [ "$rc" -eq 1 ] || fail "exit status $rc, want 1"
  grep -qF "the replay is in $kept, not in games/lost.dcr" err.txt || fail "where it is: $(cat err.txt)"
  check "$kept" 1
  ;;
readonly)
  # Root writes anywhere; without the capability that lets it, it meets the folder's mode
  # as any player would.
  if [ "$(id -u)" -eq 0 ]; then
    drop=(setpriv --inh-caps=-dac_override,-dac_read_search
      --bounding-set=-dac_override,-dac_read_search --)
  else
    drop=()
  fi
  mkdir games
  GAME_UNDER=("${drop[@]}")
  start_game --record games/ro.dcr
  play_a_little
  chmod a-w games
  wait_said "dodgecrater: the folder of games/ro.dcr can no longer be written (Permission denied); the game is kept in games/ro.dcr.part" 30
  echo "said: $(cat err.txt)"
  play_a_little
  key Escape
  wait_game
  rc=$?
  chmod u+w games
  [ "$rc" -eq 1 ] || fail "exit status $rc, want 1"
  grep -qF "games/ro.dcr.part" <(tail -n 1 err.txt) || fail "the last line does not say where the game is: $(cat err.txt)"
  mv games/ro.dcr.part games/kept.dcr
  check games/kept.dcr 1
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo "ok: $CASE"
