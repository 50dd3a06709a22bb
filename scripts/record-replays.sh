#!/usr/bin/env bash
# record-replays.sh -- records the games of tests/replays/ again, by playing the built game
# under a virtual X display: the keyboard and the mouse through xdotool, the gamepad through
# tests/replays/fakepad.so. Each game is played again until its replay's check reports what
# the game is there for (hits and game overs, a pickup, the pad...), then the files replace
# the corpus. Re-recording is a deliberate act: say why in the commit.
#   scripts/record-replays.sh [BUILD_DIR]     (default: build)
# Needs a built tree (the game and fakepad.so), xvfb-run, xdotool, xwd and xlogo (x11-apps).
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)" || exit 1
GAME="$BUILD/dodgecrater"
PAD="$BUILD/tests/replays/fakepad.so"
CORPUS="$ROOT/tests/replays"
ATTEMPTS=8

for tool in xvfb-run xdotool xwd xlogo perl; do # only present here; -noreset is given below
  command -v "$tool" >/dev/null || { echo "record-replays: $tool is missing" >&2; exit 1; }
done
[ -x "$GAME" ] && [ -f "$PAD" ] ||
  { echo "record-replays: build $BUILD with its tests first (scripts/test.sh does)" >&2; exit 1; }

# Everything below runs on a virtual display of its own, with -noreset (SDL 1.2 opens the
# display twice at start-up).
if [ -z "${RECORD_REPLAYS_DISPLAY:-}" ]; then
  exec env RECORD_REPLAYS_DISPLAY=1 xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
    bash "$0" "$BUILD"
fi

WORK="$(mktemp -d /tmp/dodgecrater-record-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
ln -s "$BUILD/data" "$WORK/data"
cd "$WORK" || exit 1
export SDL_AUDIODRIVER=dummy

say() { echo "record-replays: $*"; }

# Starts a recording into $1 (more environment in the rest); sets GAME_PID and WID and
# gives the window the keyboard.
start_game() {
  local out="$1"
  shift
  env "$@" DODGECRATER_PICTURE_LOG="$out.pictures" "$GAME" --record "$out" >game.out 2>game.err &
  GAME_PID=$!
  WID=""
  for _ in $(seq 1 100); do
    WID="$(xdotool search --name '^Dodgecrater$' 2>/dev/null | head -n1)"
    [ -n "$WID" ] && break
    sleep 0.1
  done
  [ -n "$WID" ] || { say "no game window"; return 1; }
  xdotool windowfocus --sync "$WID"
  sleep 1
}

# Escape, then the game's exit status.
quit_game() {
  xdotool windowfocus --sync "$WID" key Escape
  wait "$GAME_PID"
}

# Whether the window shows the dead view's red: green and blue well under red.
looks_dead() {
  xwd -silent -id "$WID" 2>/dev/null | perl -e '
    local $/; my $d = <STDIN>;
    exit 1 if length($d) < 100;
    my @h = unpack("N25", $d);
    my ($size, $w, $h, $bpp, $line, $ncolours) = @h[0, 4, 5, 11, 12, 19];
    exit 1 if $bpp != 32;
    my $start = $size + 12 * $ncolours;
    my ($r, $g, $b) = (0, 0, 0);
    for (my $y = 0; $y < $h; $y += 8) {
      for (my $x = 0; $x < $w; $x += 8) {
        my $p = unpack("L", substr($d, $start + $y * $line + 4 * $x, 4));
        $r += ($p >> 16) & 255; $g += ($p >> 8) & 255; $b += $p & 255;
      }
    }
    exit(($r > 0 && $g < 0.45 * $r && $b < 0.45 * $r) ? 0 : 1);'
}

# The check of a recording: its one line, or nothing when it fails.
summary() {
  "$GAME" --replay "$1" --verify 2>&1
}

# The number before a word in the summary ("12 hits"), or after it ("Enter 1").
# Both the singular and the plural count: "1 game over", "2 game overs".
count_before() { sed -n "s/.* \([0-9][0-9]*\) $2s\{0,1\}[,;) ].*/\1/p" <<<"$1"; }
count_after() { sed -n "s/.*[ (]$2 \([0-9][0-9]*\).*/\1/p" <<<"$1"; }

key() { xdotool windowfocus --sync "$WID" "$@"; }
pad() { echo "$*" >>pad.ctl; }

# Hits, two game overs, a new game by Enter and one by a click.
play_hits() {
  start_game hits.dcr || return 1
  key keydown Right && sleep 0.6 && key keyup Right
  local restarts=0 deadline=$((SECONDS + 180))
  while [ "$restarts" -lt 2 ] && [ "$SECONDS" -lt "$deadline" ]; do
    if looks_dead; then
      sleep 1.5 # the red fades for a while first
      if [ "$restarts" -eq 0 ]; then
        key key Return
      else
        xdotool mousemove --window "$WID" 320 240 click 1
      fi
      restarts=$((restarts + 1))
      sleep 1
    fi
    sleep 0.3
  done
  sleep 2
  quit_game
}

hits_ok() {
  [ "$(count_before "$1" hit)" -ge 6 ] && [ "$(count_before "$1" 'game over')" -ge 2 ] &&
    [ "$(count_after "$1" Enter)" -ge 1 ] && [ "$(count_after "$1" click)" -ge 1 ]
}

# A pickup, diagonals, a pause by P and one by a focus loss.
play_heal() {
  start_game heal.dcr || return 1
  local start=$SECONDS side=Right paused_p=0 paused_focus=0
  while [ $((SECONDS - start)) -lt 80 ]; do
    # Diagonals that sweep the crate across the lanes and back, keeping it near x = 0.
    key keydown Up keydown "$side" && sleep 0.7 && key keyup Up keyup "$side"
    key keydown Down keydown "$side" && sleep 0.7 && key keyup Down keyup "$side"
    if [ $(((SECONDS - start) / 12 % 2)) -eq 1 ]; then side=Left; else side=Right; fi
    if [ "$paused_p" -eq 0 ] && [ $((SECONDS - start)) -ge 8 ]; then
      key key p && sleep 1 && key key p
      paused_p=1
    fi
    if [ "$paused_focus" -eq 0 ] && [ $((SECONDS - start)) -ge 20 ]; then
      # Another window takes the keyboard: the game pauses, and P resumes it.
      xlogo -geometry 100x100+700+0 2>/dev/null &
      local other_pid=$! other=""
      for _ in $(seq 1 50); do
        other="$(xdotool search --name '^xlogo$' 2>/dev/null | head -n1)"
        [ -n "$other" ] && break
        sleep 0.1
      done
      [ -n "$other" ] && xdotool windowfocus --sync "$other"
      sleep 1
      kill "$other_pid" 2>/dev/null
      wait "$other_pid" 2>/dev/null
      key key p
      paused_focus=1
    fi
    # A new game whenever the last life is gone (Enter does nothing before).
    key key Return
  done
  quit_game
}

heal_ok() {
  [ "$(count_before "$1" pickup)" -ge 1 ] && [ "$(count_before "$1" 'frames\{0,1\} with a diagonal')" -ge 1 ] &&
    [ "$(count_after "$1" P)" -ge 1 ] && [ "$(count_after "$1" focus)" -ge 1 ]
}

# The gamepad: the stick and its diagonal, a pause by Start, a new game by a button.
play_pad() {
  : >pad.ctl
  : >js0
  start_game pad.dcr SDL_JOYSTICK_DEVICE="$WORK/js0" FAKEPAD_CONTROL="$WORK/pad.ctl" \
    LD_PRELOAD="$PAD" || return 1
  pad axis 0 32767 && sleep 0.8
  pad axis 1 -32767 && sleep 0.8
  pad axis 0 0 && pad axis 1 0 && sleep 0.5
  # The fake pad has 8 buttons: the last is Start.
  pad button 7 1 && pad button 7 0 && sleep 1
  pad button 7 1 && pad button 7 0 && sleep 0.5
  pad axis 0 -32767 && sleep 0.6
  pad axis 0 0
  local restarted=0 deadline=$((SECONDS + 150))
  while [ "$restarted" -eq 0 ] && [ "$SECONDS" -lt "$deadline" ]; do
    if looks_dead; then
      sleep 1.5
      pad button 0 1 && pad button 0 0
      restarted=1
      sleep 1
    fi
    sleep 0.3
  done
  sleep 2
  quit_game
}

pad_ok() {
  [ "$(count_before "$1" 'with the pad')" -ge 1 ] &&
    [ "$(count_before "$1" 'frames\{0,1\} with a diagonal')" -ge 1 ] &&
    [ "$(sed -n 's/.*restarts\{0,1\} (Enter [0-9]*, click [0-9]*, pad \([0-9]*\)).*/\1/p' <<<"$1")" -ge 1 ] &&
    [ "$(sed -n 's/.*pauses\{0,1\} (P [0-9]*, pad \([0-9]*\),.*/\1/p' <<<"$1")" -ge 1 ]
}

for game in hits heal pad; do
  ok=0
  for attempt in $(seq 1 "$ATTEMPTS"); do
    rm -f "$game.dcr" "$game.dcr.pictures"
    if "play_$game" && line="$(summary "$game.dcr")"; then
      say "$game, attempt $attempt: $line"
      if "${game}_ok" "$line"; then
        ok=1
        break
      fi
    else
      say "$game, attempt $attempt failed: $(cat game.err 2>/dev/null) ${line:-}"
    fi
  done
  [ "$ok" -eq 1 ] || { say "$game: no good game in $ATTEMPTS attempts"; exit 1; }
done

# Three pictures of the hits game for the replay's picture test: in the grace period, just
# after the first hit, and in the red of the first game over.
line="$(summary hits.dcr)"
hit=$(sed -n 's/.*first hit at frame \([0-9]*\).*/\1/p' <<<"$line")
over=$(sed -n 's/.*first game over at frame \([0-9]*\).*/\1/p' <<<"$line")
{
  echo "# frame, size and picture checksum of hits.dcr as the recorded game showed them"
  for frame in 60 $((hit + 4)) $((over + 30)); do
    grep "^$frame " hits.dcr.pictures
  done
} >pictures.txt
[ "$(grep -vc '^#' pictures.txt)" -eq 3 ] || { say "pictures missing"; exit 1; }

cp hits.dcr heal.dcr pad.dcr pictures.txt "$CORPUS/"
ls -l "$CORPUS"/*.dcr
