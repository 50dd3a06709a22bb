#!/usr/bin/env bash
# End-to-end runs of the real game binary on the current X display.
#   run_game.sh GAME DATA_DIR CASE [SDL [VERSION]]
# GAME is the game program, or the installed launcher with an empty DATA_DIR (it links
# the data itself). SDL is "classic" (the default: whatever libSDL-1.2.so.0 the loader
# finds) or "compat": Debian's sdl12-compat, the SDL 1.2 over SDL 2 that current
# distributions ship. VERSION is what --version must print after the name.
# Cases: play (start, play a few seconds with the arrows, see the textured scene, the
#        window's icon, F12's screenshot, pause
#        with P and check that the paused game sleeps, Escape while paused, exit 0),
#        fullscreen (mod.txt "game": a 1280x1024 window), refused (mod.txt "game" on a
#        600x400 screen: one line on stderr, then the 640x480 window), nodisplay,
#        refusing (a display whose server refuses the game: its reason shown once),
#        noaudio (no driver named, no device: plays silently, saying so in at most one
#        line of its own), options (--help, --version, refused arguments: no display
#        needed), override (--fullscreen and --window against mod.txt).
# HOLD_SECONDS (default 1) is how long the play case holds the arrow.
set -u
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xdo.sh"
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sdl.sh"
GAME="$1"
DATA="$2"
CASE="$3"
SDL="${4:-classic}"
VERSION="${5:-}"

WORK="$(mktemp -d /tmp/dodgecrater-e2e-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
if [ -n "$DATA" ]; then
  ln -s "$DATA" "$WORK/data"
fi
cd "$WORK"

fail() {
  echo "FAIL: $*"
  [ -f err.txt ] && sed 's/^/stderr: /' err.txt
  # SDL turns SIGTERM into a quit request, which a stuck game never reads.
  [ -n "${GAME_PID:-}" ] && kill -9 "$GAME_PID" 2>/dev/null
  exit 1
}

use_sdl "$GAME" "$SDL"


# CPU time the game has used so far, in clock ticks (user + system).
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$GAME_PID/stat"
}

# Fails unless the window shows the textured scene: a dump of it holds at least 1000
# distinct colours (the textured arena has several thousand; a black window has one, and
# a game that found no data draws flat surfaces in a few dozen).
check_picture() {
  command -v xwd >/dev/null || fail "xwd is not installed (Debian package x11-apps)"
  local attempt
  for attempt in $(seq 1 10); do
    [ "$attempt" -gt 1 ] && sleep 0.1
    xwd -silent -id "$WID" >shot.xwd 2>/dev/null && break
  done
  local colours
  colours="$(perl -e '
    local $/; my $d = <STDIN>;
    length($d) >= 100 or die "short dump\n";
    my @h = unpack("N25", $d);    # header fields, big-endian
    my ($size, $w, $h, $bpp, $line, $ncolours) = @h[0, 4, 5, 11, 12, 19];
    $bpp == 32 or die "$bpp bits per pixel\n";
    my $start = $size + 12 * $ncolours;
    length($d) >= $start + $line * $h or die "truncated dump\n";
    my %seen;
    for my $y (0 .. $h - 1) {
      $seen{$_ & 0xffffff} = 1 for unpack("L$w", substr($d, $start + $y * $line, 4 * $w));
    }
    print scalar(keys %seen), "\n";' <shot.xwd)" || fail "cannot read the window's picture"
  [ "$colours" -ge 1000 ] || fail "the window shows $colours colours: not the textured scene"
}

geometry() {
  xdo getwindowgeometry "$WID" | sed -n 's/.*Geometry: //p'
}

case "$CASE" in
play)
  # F12 is checked where this script's environment reaches the game (CHECK_SCREENSHOT=1,
  # the end-to-end runs of the build's game): a home of this run's own, whose Pictures
  # folder must get the PNG. The packaged game is played as its player, in their home.
  if [ "${CHECK_SCREENSHOT:-0}" = 1 ]; then
    export HOME="$WORK/home"
    mkdir -p "$HOME/Pictures"
    unset XDG_PICTURES_DIR XDG_CONFIG_HOME
  fi
  start_game
  [ "$(geometry)" = "640x480" ] || fail "window is $(geometry), not 640x480"
  sleep 1
  xdo keydown --window "$WID" Up >/dev/null
  sleep "${HOLD_SECONDS:-1}"
  xdo keyup --window "$WID" Up >/dev/null
  xdo click --window "$WID" 1 >/dev/null
  sleep 1
  kill -0 "$GAME_PID" 2>/dev/null || fail "the game stopped while playing"
  check_picture
  # The packaged icon is the window's.
  icon="$(xprop -id "$WID" _NET_WM_ICON 2>&1 | head -c 200)"
  grep -q "Icon (128 x 128)" <<<"$icon" || fail "no 128x128 window icon: $icon"
  if [ "${CHECK_SCREENSHOT:-0}" = 1 ]; then
    # F12: a PNG in the pictures folder, named on stdout.
    xdo key --window "$WID" F12 >/dev/null
    sleep 1
    shot="$(sed -n 's/^dodgecrater: screenshot saved to //p' out.txt)"
    [ -n "$shot" ] || fail "F12 said nothing"
    case "$shot" in "$HOME"/Pictures/dodgecrater-*.png) ;; *) fail "F12 wrote $shot" ;; esac
    [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "$shot is no PNG"
    echo "screenshot: $shot"
  fi
  # Paused, the game waits for events instead of drawing: over 2 s it may use a few
  # percent of a core (200 ticks would be all of one), where playing takes tens.
  xdo key --window "$WID" p >/dev/null
  sleep 0.5
  before="$(cpu_ticks)"
  sleep 2
  used=$(($(cpu_ticks) - before))
  echo "paused: $used clock ticks of CPU in 2 s"
  [ "$used" -le 10 ] || fail "the paused game used $used clock ticks of CPU in 2 s"
  quit_game
  ;;
fullscreen)
  printf 'game' >mod.txt
  start_game
  [ "$(geometry)" = "1280x1024" ] || fail "full screen is $(geometry), not 1280x1024"
  quit_game
  ;;
refused)
  printf 'game' >mod.txt
  start_game
  [ "$(geometry)" = "640x480" ] || fail "fallback window is $(geometry)"
  quit_game
  [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "refused" err.txt || fail "expected one line about the refusal"
  ;;
nodisplay)
  env -u DISPLAY "$GAME" >out.txt 2>err.txt
  rc=$?
  [ "$rc" -ne 0 ] || fail "exit status 0 without a display"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "expected exactly one line on stderr"
  grep -q "cannot open the display" err.txt || fail "unclear message"
  ;;
refusing)
  # An X server of its own that asks for a cookie the game does not have: Xlib says so
  # once, the game says it cannot open the display, and no time goes into asking again.
  for tool in Xvfb xauth mcookie; do # presence only; the server below runs -noreset
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
  xauth -q -f cookie add :0 . "$(mcookie)" 2>/dev/null || fail "cannot write a cookie"
  : >nocookie
  # -audit 4 logs each refused connection.
  Xvfb -displayfd 3 -auth "$WORK/cookie" -audit 4 -noreset -screen 0 640x480x24 3>display.txt \
    >xvfb.txt 2>&1 &
  XVFB_PID=$!
  for i in $(seq 1 100); do
    [ -s display.txt ] && break
    sleep 0.1
  done
  [ -s display.txt ] || { kill "$XVFB_PID"; fail "the refusing X server did not start"; }
  DISPLAY=":$(head -n1 display.txt)" XAUTHORITY="$WORK/nocookie" "$GAME" >out.txt 2>err.txt
  rc=$?
  kill "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null
  [ "$rc" -ne 0 ] || fail "exit status 0 on a display that refused"
  said="$(grep -c 'Authorization required' err.txt)"
  [ "$said" -eq 1 ] || fail "the refusal was printed $said times, expected once"
  grep -q "cannot open the display" err.txt || fail "no line of the game's own"
  asked="$(grep -c 'rejected' xvfb.txt)"
  [ "$asked" -eq 1 ] || fail "the server refused the game $asked times: it should not ask again"
  ;;
noaudio)
  unset SDL_AUDIODRIVER
  start_game
  sleep 1
  quit_game
  # Silent with a sound card; one line of ours without one; never the library's own.
  if [ -s err.txt ]; then
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -qx 'dodgecrater: no sound device; playing without sound' err.txt ||
      fail "unexpected messages on stderr"
  fi
  ;;
options)
  # Without a display: an answer that does not need one never tries to open it.
  env -u DISPLAY "$GAME" --help >out.txt 2>err.txt || fail "--help: exit status $?"
  grep -q -- '--fullscreen' out.txt && grep -q -- '--window' out.txt && grep -q mod.txt out.txt ||
    fail "--help does not list the options"
  [ ! -s err.txt ] || fail "--help wrote on stderr"
  env -u DISPLAY "$GAME" --version >out.txt 2>err.txt || fail "--version: exit status $?"
  [ "$(cat out.txt)" = "dodgecrater $VERSION" ] || fail "--version printed '$(cat out.txt)'"
  for args in "--bogus" "--window stray"; do
    # shellcheck disable=SC2086 # the words are the arguments
    env -u DISPLAY "$GAME" $args >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 2 ] || fail "$args: exit status $rc, want 2"
    [ ! -s out.txt ] || fail "$args: wrote on stdout"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$args: expected one line on stderr"
    grep -q -- "'${args##* }'" err.txt && grep -q -- '--help' err.txt || fail "$args: unclear message"
  done
  ;;
override)
  start_game --fullscreen
  [ "$(geometry)" = "1280x1024" ] || fail "--fullscreen gave $(geometry)"
  quit_game
  printf 'game' >mod.txt
  start_game --window
  [ "$(geometry)" = "640x480" ] || fail "--window with mod.txt 'game' gave $(geometry)"
  quit_game
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo "ok: $CASE"
