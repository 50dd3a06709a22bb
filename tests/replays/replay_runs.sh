#!/usr/bin/env bash
# Replays through the real game binary, on the current X display.
#   replay_runs.sh GAME DATA_DIR CORPUS_DIR CASE [FAKEPAD SDL]
# SDL is "classic" (whatever libSDL-1.2.so.0 the loader finds) or "compat" (Debian's
# sdl12-compat, the SDL 1.2 over SDL 2).
# Cases: roundtrip (games recorded by scripted play and ended by Escape, SIGINT and
#        SIGTERM, each checked with --verify at once; the file written as FILE.part and
#        renamed at the end; a tampered copy caught at its frame; the last picture held
#        until Escape), pictures (--replay of the corpus game hits.dcr shows the very
#        pictures the recorded game showed, at the frames pictures.txt lists), badfiles
#        (files a replay refuses and paths a recording refuses: one line, status 2, before
#        any window opens, never a hang), gamepad (a game played with FAKEPAD, the test
#        gamepad, on the SDL given: the pad's moves and its Start in the recording),
#        corpus (a game of the corpus checked with --verify on the SDL given, in the
#        window and with no display),
#        verdicts (the status and the --json object of every kind of verdict, with no
#        display at all: matched, left its recording, unusable, cut short at a few places,
#        not checked; play time past 2^32 ms), watchcut (a recording cut short played in the
#        window to its last frame; a check stopped by Escape), lowdepth (a check on an
#        8-bit screen, or on a display that is not there, goes on without the display).
set -u
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../e2e" && pwd)/xdo.sh"
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../e2e" && pwd)/sdl.sh"
GAME="$1"
DATA="$2"
CORPUS="$3"
CASE="$4"
FAKEPAD="${5:-}"
SDL="${6:-classic}"

WORK="$(mktemp -d /tmp/dodgecrater-replay-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
ln -s "$DATA" "$WORK/data"
cd "$WORK" || exit 1

fail() {
  echo "FAIL: $*"
  for f in err.txt out.txt; do
    [ -s "$f" ] && sed "s/^/$f: /" "$f"
  done
  [ -n "${GAME_PID:-}" ] && kill -9 "$GAME_PID" 2>/dev/null
  exit 1
}

use_sdl "$GAME" "$SDL"

# Starts the game with the arguments given, waits for its window; sets GAME_PID and WID.
start_game() {
  # A background job of a script starts with SIGINT ignored, which SDL then leaves alone:
  # the game gets the defaults a terminal gives it.
  env --default-signal=INT "$GAME" "$@" >out.txt 2>err.txt &
  GAME_PID=$!
  wait_for_window "$GAME_PID"
  xdo windowfocus "$WID" >/dev/null
}

# Waits up to 10 s for the game to end; its exit status.
wait_game() {
  for _ in $(seq 1 100); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$GAME_PID" 2>/dev/null && fail "still running 10 s after being told to end"
  wait "$GAME_PID"
}

key() { xdo key --window "$WID" "$@" >/dev/null; }

# A short scripted game into $1, ended by $2 (Escape, INT or TERM): a pause by P in each,
# and in the one ended by Escape a few seconds of arrows, a diagonal and Enter too.
record_game() {
  local file="$1" ending="$2"
  start_game --record "$file"
  sleep 0.5
  key p
  sleep 0.3
  key p
  if [ "$ending" = Escape ]; then
    xdo keydown --window "$WID" Up >/dev/null
    sleep 0.4
    xdo keydown --window "$WID" Right >/dev/null
    sleep 0.4
    xdo keyup --window "$WID" Up >/dev/null
    xdo keyup --window "$WID" Right >/dev/null
    key Return
    sleep 0.5
    # Written as it goes: the part file holds the game so far, flushed at least every second.
    [ -s "$file.part" ] || fail "$ending: nothing in $file.part after two seconds of play"
    local before
    before=$(stat -c %s "$file.part")
    sleep 1.5
    [ "$(stat -c %s "$file.part")" -gt "$before" ] || fail "$ending: $file.part did not grow in 1.5 s"
    key Escape
  else
    sleep 0.5
    kill -"$ending" "$GAME_PID"
  fi
  wait_game || fail "$ending: exit status $?"
  [ ! -e "$file.part" ] || fail "$ending: $file.part left behind"
}

verify() {
  "$GAME" --replay "$1" --verify >out.txt 2>err.txt
}

case "$CASE" in
roundtrip)
  # An older file stands at the name: it stays until the game's end replaces it whole.
  echo "an older replay" >game.dcr
  for ending in Escape INT TERM; do
    record_game game.dcr "$ending" &
    wait $! || exit 1
    verify game.dcr || fail "$ending: --verify status $?"
    grep -q "^game.dcr: all [0-9]* digests match over [0-9]* frames" out.txt ||
      fail "$ending: no summary"
    grep -Eq " pauses? \(P 1," out.txt || fail "$ending: the pause by P is not in the recording"
    echo "$ending: $(cat out.txt)"
    [ "$ending" = Escape ] && cp game.dcr played.dcr
  done
  # The file holds the older content while the game runs.
  echo "an older replay" >game.dcr
  start_game --record game.dcr
  sleep 1
  [ "$(cat game.dcr)" = "an older replay" ] || fail "the old file was touched before the end"
  key Escape
  wait_game || fail "exit status $?"
  head -c 8 game.dcr | grep -q DCREPLAY || fail "the end did not replace the old file"

  # A changed input: the replay leaves the recording, and --verify says where.
  cp played.dcr tampered.dcr
  # The first frame's input follows the header (21 bytes) and the start's digest (139).
  printf '\x04' | dd of=tampered.dcr bs=1 seek=161 conv=notrunc status=none
  verify tampered.dcr
  rc=$?
  [ "$rc" -eq 1 ] || fail "a tampered replay: --verify status $rc, want 1"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "a tampered replay: not one line"
  grep -Eq "^dodgecrater: tampered.dcr: frame [1-9][0-9]* differs from the recording \(it matched at frame 0\): the cube$" err.txt ||
    fail "a tampered replay: $(cat err.txt)"
  echo "tampered: $(cat err.txt)"

  # Watched to its end, the last picture stays until Escape.
  DODGECRATER_PICTURE_LOG=watched.txt start_game --replay game.dcr
  frames=$(sed -n 's/.* over \([0-9]*\) frames.*/\1/p' <(verify game.dcr && cat out.txt))
  for _ in $(seq 1 300); do
    [ -f watched.txt ] && [ "$(wc -l <watched.txt)" -ge "$frames" ] && break
    sleep 0.1
  done
  [ "$(wc -l <watched.txt)" -eq "$frames" ] || fail "the replay showed $(wc -l <watched.txt) of $frames frames"
  sleep 1
  kill -0 "$GAME_PID" 2>/dev/null || fail "the replay did not wait for Escape at its end"
  key Escape
  wait_game || fail "replay exit status $?"
  ;;
pictures)
  # The frames, as the recorded game showed them.
  grep -v '^#' "$CORPUS/pictures.txt" >want.txt
  [ "$(wc -l <want.txt)" -eq 3 ] || fail "pictures.txt lists $(wc -l <want.txt) frames, not 3"
  last=$(sort -n want.txt | tail -n1 | cut -d' ' -f1)
  DODGECRATER_PICTURE_LOG=shown.txt start_game --replay "$CORPUS/hits.dcr"
  for _ in $(seq 1 1500); do
    [ -f shown.txt ] && grep -q "^$last " shown.txt && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "the replay ended early"
    sleep 0.1
  done
  key Escape
  wait_game || fail "replay exit status $?"
  while read -r frame size sum; do
    got="$(grep "^$frame " shown.txt)" || fail "frame $frame was not shown"
    [ "$got" = "$frame $size $sum" ] ||
      fail "frame $frame: the replay shows '$got', the game showed '$frame $size $sum'"
    echo "frame $frame: the same picture ($size, $sum)"
  done <want.txt
  ;;
badfiles)
  # Small files by hand: the header, the start's digest, records.
  perl -e '
    sub header { "DCREPLAY" . pack("v", $_[0] // 1) . chr(5) . "1.0.0" . pack("V", 1) . chr(0) }
    sub digest { $_[0] . $_[1] . chr(3) . ("\0" x 136) }
    sub put { open(my $f, ">", $_[0]) or die; binmode $f; print $f $_[1]; close $f }
    my $start = digest("C", "\0");
    put("newer.dcr", header(4) . $start . digest("E", "\0") . chr(1));
    put("back.dcr", header() . $start . "F\0\0" . chr(16) . "\xf0\xff\xff\xff\x0f\0" . digest("E", "\1"));
    put("absurd.dcr", header() . $start . "F\0\0\x10\0\0" . digest("E", "\x80\x80\x80\x80\x80\x20"));
    put("magic.dcr", "DCREPLAX" . substr(header(), 8) . $start . digest("E", "\0"));
  ' || fail "cannot write the fixtures"
  # Cut inside the start's digest: nothing there to check from.
  head -c 100 "$CORPUS/hits.dcr" >truncated.dcr
  : >empty.dcr
  mkdir folder.dcr
  mkfifo fifo.dcr
  truncate -s 65M huge.dcr
  ln -s "$CORPUS/hits.dcr" link.dcr
  mkdir -p recfolder
  mkfifo recfifo
  mkdir part.dcr.part
  # Each: the arguments, and what the one line must say. Without a display, a game that
  # went on to open its window would end with status 1 and another message.
  while IFS='|' read -r args says; do
    # shellcheck disable=SC2086 # the words are the arguments
    timeout 20 env -u DISPLAY "$GAME" $args >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 2 ] || fail "$args: exit status $rc, want 2"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$args: not one line"
    grep -qF -- "$says" err.txt || fail "$args: '$(cat err.txt)' does not say '$says'"
    [ ! -s out.txt ] || fail "$args: wrote on stdout"
    echo "$args -> $(cat err.txt)"
  done <<'EOF'
--replay missing.dcr|missing.dcr: No such file or directory
--replay folder.dcr|folder.dcr: not a regular file
--replay fifo.dcr|fifo.dcr: not a regular file
--replay huge.dcr --verify|huge.dcr: larger than 64 MB
--replay empty.dcr|empty.dcr: an empty file
--replay truncated.dcr --verify|truncated.dcr: truncated
--replay magic.dcr|wrong magic
--replay newer.dcr|written in replay format 4, newer than this game's 3
--replay back.dcr --verify|frame 1 reads a tick going back by 16 ms
--replay absurd.dcr --verify|the end record at byte 166 counts 1099511627776 frames, where 1 were recorded
--record recfolder|recfolder exists and is not a regular file
--record recfifo|recfifo exists and is not a regular file
--record link.dcr|link.dcr exists and is not a regular file
--record part.dcr|part.dcr.part exists and is not a regular file
--record nofolder/game.dcr|cannot write nofolder/game.dcr.part: No such file or directory
EOF
  [ -L link.dcr ] && [ -d recfolder ] && [ -p recfifo ] || fail "a refused path was changed"
  [ ! -e nofolder ] || fail "a folder was made"
  ;;
gamepad)
  [ -f "$FAKEPAD" ] || fail "no test gamepad at '$FAKEPAD'"
  : >pad.ctl
  : >js0
  export SDL_JOYSTICK_DEVICE="$WORK/js0" FAKEPAD_CONTROL="$WORK/pad.ctl"
  # A game built with AddressSanitizer wants the sanitizer's runtime loaded first of all.
  asan="$(ldd "$GAME" | sed -n 's/.*libasan[^ ]* => \([^ ]*\).*/\1/p')"
  LD_PRELOAD="${asan:+$asan:}$FAKEPAD" start_game --record pad.dcr
  sleep 0.5
  pad() { echo "$*" >>pad.ctl; }
  pad axis 0 32767 && sleep 0.4
  pad axis 1 -32767 && sleep 0.4
  pad axis 0 0 && pad axis 1 0 && sleep 0.3
  # Eight buttons: the last is Start, which pauses and resumes.
  pad button 7 1 && pad button 7 0 && sleep 0.5
  pad button 7 1 && pad button 7 0 && sleep 0.5
  key Escape
  wait_game || fail "exit status $?"
  unset SDL_JOYSTICK_DEVICE FAKEPAD_CONTROL
  verify pad.dcr || fail "--verify status $?"
  echo "$SDL: $(cat out.txt)"
  grep -q " 1 pause (P 0, pad 1, focus 0)" out.txt || fail "no pause by the pad's Start"
  grep -Eq ", [1-9][0-9]* frames with a diagonal, [1-9][0-9]* with the pad" out.txt ||
    fail "the pad's moves are not in the recording"
  ;;
verdicts)
  unset DISPLAY
  # Field NAME of the JSON object in FILE, as perl reads it (refuses anything but one
  # valid object on one line); "null" for null, 1/0 for true/false.
  field() {
    perl -MJSON::PP -e '
      local $/; my $t = <STDIN>; my @lines = split /\n/, $t;
      die "not one line\n" unless @lines == 1;
      my $o = JSON::PP->new->decode($lines[0]); my $v = $o;
      for my $k (split /\./, $ARGV[0]) { $v = ref $v eq "ARRAY" ? $v->[$k] : $v->{$k}; }
      print defined $v ? (ref $v eq "ARRAY" ? scalar @$v : $v) : "null";' "$2" <"$1" ||
      fail "$1 is not one JSON object: $(cat "$1")"
  }
  # verdict_of ARGS...: runs a check with --json; sets RC, and checks that the object names
  # the status the program exits with.
  verdict_of() {
    "$GAME" --verify --json "$@" >out.txt 2>err.txt
    RC=$?
    [ "$(field out.txt status)" = "$RC" ] || fail "$*: status $RC, the object says $(field out.txt status)"
  }
  # The corpus: every field against the human line and the file itself.
  # (The corpus's human lines are checked by the tests replay_headless_*; here one of them.)
  "$GAME" --replay "$CORPUS/pad.dcr" --verify >human.txt 2>err.txt || fail "pad.dcr: status $?"
  grep -q "1 game over, 1 restart (Enter 0, click 0, pad 1), 1 pickup (0 lives back), 1 pause (" \
    human.txt || fail "pad.dcr: the counts of one are not singular: $(cat human.txt)"
  for game in "$CORPUS"/*.dcr; do
    verdict_of --replay "$game"
    [ "$RC" -eq 0 ] || fail "$game: --json status $RC"
    [ "$(field out.txt verdict)" = matched ] || fail "$game: verdict $(field out.txt verdict)"
    [ "$(field out.txt sha256)" = "$(sha256sum "$game" | cut -d' ' -f1)" ] || fail "$game: sha256"
    line="$(field out.txt message)"
    [ "$game" != "$CORPUS/pad.dcr" ] || [ "$line" = "$(cat human.txt)" ] || fail "$game: the message is not the line"
    [ "$(field out.txt file)" = "$game" ] || fail "$game: file $(field out.txt file)"
    [ "$(field out.txt format)" = 1 ] && [ "$(field out.txt game_version)" = 1.0.0 ] || fail "$game: header"
    frames=$(sed -n 's/.* over \([0-9]*\) frames.*/\1/p' <<<"$line")
    [ "$(field out.txt frames)" = "$frames" ] && [ "$(field out.txt matched_through_frame)" = "$frames" ] ||
      fail "$game: frames"
    for pair in hits:hit game_overs:'game over' restarts:restart pickups:pickup pauses:pause; do
      n=$(sed -n "s/.* \([0-9][0-9]*\) ${pair#*:}s\{0,1\}[ ,].*/\1/p" <<<"$line")
      [ "$(field out.txt "${pair%%:*}")" = "$n" ] || fail "$game: ${pair%%:*} $(field out.txt "${pair%%:*}"), the line says $n"
    done
    # One game, and one more for every restart; all but the last over; the best of them.
    games=$(field out.txt games)
    [ "$games" -eq $(($(field out.txt restarts) + 1)) ] || fail "$game: $games games"
    best=0 sum=0
    for i in $(seq 0 $((games - 1))); do
      score=$(field out.txt "games.$i.final_score")
      [ "$score" -gt "$best" ] && best=$score
      sum=$((sum + $(field out.txt "games.$i.frames")))
      want=1
      [ "$i" -eq $((games - 1)) ] && want=$( [ "$(field out.txt game_overs)" -eq "$games" ] && echo 1 || echo 0)
      [ "$(field out.txt "games.$i.over")" = "$want" ] || fail "$game: game $i over?"
    done
    [ "$(field out.txt best_score)" = "$best" ] || fail "$game: best_score"
    [ "$sum" -le "$frames" ] && [ "$sum" -gt 0 ] || fail "$game: the games hold $sum of $frames frames"
    echo "$(basename "$game"): $(cat out.txt)"
  done

  # Left its recording: the first frame's input changed.
  cp "$CORPUS/hits.dcr" tampered.dcr
  printf '\x04' | dd of=tampered.dcr bs=1 seek=161 conv=notrunc status=none
  verdict_of --replay tampered.dcr
  [ "$RC" -eq 1 ] && [ "$(field out.txt verdict)" = diverged ] || fail "tampered: $RC $(cat out.txt)"
  grep -q '"matched_through_frame":0,' out.txt || fail "tampered: $(cat out.txt)"

  # Unusable: no file, and a file cut inside its start's digest.
  verdict_of --replay missing.dcr
  [ "$RC" -eq 2 ] && [ "$(field out.txt verdict)" = unusable ] || fail "missing: $RC $(cat out.txt)"
  [ "$(field out.txt sha256)" = null ] && [ "$(field out.txt format)" = null ] &&
    [ "$(field out.txt game_version)" = null ] || fail "missing: $(cat out.txt)"
  head -c 100 "$CORPUS/hits.dcr" >start.dcr
  verdict_of --replay start.dcr
  [ "$RC" -eq 2 ] && [ "$(field out.txt game_version)" = 1.0.0 ] || fail "cut in the start: $RC $(cat out.txt)"
  "$GAME" --replay start.dcr --verify >out.txt 2>err.txt
  [ $? -eq 2 ] && [ ! -s out.txt ] && grep -q "^dodgecrater: cannot replay start.dcr: truncated" err.txt ||
    fail "cut in the start, without --json: $(cat out.txt err.txt)"

  # Cut short: just after the start's digest, inside the frames, inside the end record.
  # Each checks what is there: "cut short at frame N; matched through frame M", status 3.
  size=$(stat -c %s "$CORPUS/hits.dcr")
  for cut in 161 5000 $((size - 1)); do
    head -c "$cut" "$CORPUS/hits.dcr" >cut.dcr
    "$GAME" --replay cut.dcr --verify >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 3 ] || fail "cut at $cut: status $rc: $(cat out.txt err.txt)"
    n=$(sed -n 's/^cut.dcr: cut short at frame \([0-9]*\); matched through frame \([0-9]*\) .*/\1/p' out.txt)
    m=$(sed -n 's/^cut.dcr: cut short at frame \([0-9]*\); matched through frame \([0-9]*\) .*/\2/p' out.txt)
    [ -n "$n" ] && [ "$m" -le "$n" ] && [ $((m % 30)) -eq 0 ] && [ $((n - m)) -le 30 ] ||
      fail "cut at $cut: $(cat out.txt)"
    echo "cut at byte $cut: $(cut -d: -f2 out.txt)"
    [ "$cut" -eq 5000 ] || continue
    verdict_of --replay cut.dcr
    [ "$RC" -eq 3 ] && [ "$(field out.txt verdict)" = cut_short ] && [ "$(field out.txt frames)" = "$n" ] &&
      [ "$(field out.txt matched_through_frame)" = "$m" ] || fail "cut at $cut, --json: $(cat out.txt)"
  done
  [ "$n" -eq 1418 ] && [ "$m" -eq 1410 ] || fail "cut in the end record: frame $n, matched through $m"
  # A cut recording that leaves its recording before the cut: that is what it says.
  head -c 5000 tampered.dcr >cut.dcr
  verdict_of --replay cut.dcr
  [ "$RC" -eq 1 ] || fail "a tampered cut recording: status $RC"

  # Play time past 2^32 ms: three frames 2^31 - 1 ms apart after the start of hits.dcr
  # (cut short, so only its start's digest is checked). With lives, a frame reads four
  # ticks (the input's top bit says so).
  { head -c 160 "$CORPUS/hits.dcr"
    for _ in 1 2 3; do printf 'F\0\x80\xff\xff\xff\xff\x07\0\0\0'; done; } >long.dcr
  "$GAME" --replay long.dcr --verify >out.txt 2>err.txt
  grep -q " 6442450.9 s of play)" out.txt || fail "play time past 2^32 ms: $(cat out.txt err.txt)"
  verdict_of --replay long.dcr
  [ "$(field out.txt play_time_ms)" = 6442450941 ] || fail "play_time_ms: $(cat out.txt)"

  # A check needs no OpenGL: with no GL driver to be found it still checks.
  LIBGL_DRIVERS_PATH=/nonexistent __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json \
    verdict_of --replay "$CORPUS/hits.dcr"
  [ "$RC" -eq 0 ] && [ "$(field out.txt verdict)" = matched ] || fail "no GL driver: $RC $(cat out.txt err.txt)"
  # Not checked, never 0 or 1: a verdict that cannot be written (stdout full, or closed), a
  # signal.
  # (A recording of no frames: the verdict is written the same way for any.)
  head -c 161 "$CORPUS/hits.dcr" >cut.dcr
  for json in "" --json; do
    "$GAME" --replay cut.dcr --verify $json >/dev/full 2>err.txt
    rc=$?
    [ "$rc" -eq 4 ] && grep -q "cannot write the verdict" err.txt || fail "/dev/full $json: status $rc, $(cat err.txt)"
    "$GAME" --replay cut.dcr --verify $json >&- 2>err.txt
    rc=$?
    [ "$rc" -eq 4 ] && grep -q "cannot write the verdict" err.txt || fail "stdout closed $json: status $rc, $(cat err.txt)"
  done
  for sig in INT TERM HUP QUIT; do
    "$GAME" --replay "$CORPUS/heal.dcr" --verify --json >out.txt 2>err.txt &
    pid=$!
    # Sent once the check catches it (its bit in SigCgt), which it does first of all.
    bit=$(kill -l "$sig")
    for _ in $(seq 1 200); do
      mask=$(sed -n 's/^SigCgt:\s*//p' "/proc/$pid/status" 2>/dev/null)
      [ -n "$mask" ] && [ $(((16#$mask >> (bit - 1)) & 1)) -eq 1 ] && break
      sleep 0.01
    done
    kill -"$sig" "$pid"
    wait "$pid"
    rc=$?
    [ "$rc" -eq 4 ] && [ "$(field out.txt verdict)" = not_checked ] || fail "SIG$sig: status $rc, $(cat out.txt err.txt)"
    echo "SIG$sig: $(field out.txt message)"
  done
  ;;
watchcut)
  # About seven seconds of play, cut inside a record.
  head -c 3999 "$CORPUS/hits.dcr" >cut.dcr.part
  frames=$("$GAME" --replay cut.dcr.part --verify 2>/dev/null | sed -n 's/.*cut short at frame \([0-9]*\);.*/\1/p')
  [ -n "$frames" ] || fail "the cut recording does not check"
  DODGECRATER_PICTURE_LOG=watched.txt start_game --replay cut.dcr.part
  for _ in $(seq 1 1200); do
    [ -f watched.txt ] && [ "$(wc -l <watched.txt)" -ge "$frames" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "the replay ended early"
    sleep 0.1
  done
  sleep 1
  [ "$(wc -l <watched.txt)" -eq "$frames" ] || fail "the replay showed $(wc -l <watched.txt) of $frames frames"
  kill -0 "$GAME_PID" 2>/dev/null || fail "the replay did not wait for Escape at its end"
  key Escape
  wait_game || fail "replay exit status $?"
  grep -q "^dodgecrater: cut.dcr.part: cut short at frame $frames (" err.txt || fail "it did not say so: $(cat err.txt)"
  echo "watched: $(cat err.txt)"
  # A check in the window stopped by Escape: not checked. The check takes less time than a
  # key takes to arrive on a quiet machine: it waits for the key at its first frame.
  DODGECRATER_TEST_CHECK_WAITS_FOR_A_KEY=1 start_game --replay "$CORPUS/heal.dcr" --verify
  key Escape
  wait_game
  rc=$?
  [ "$rc" -eq 4 ] && grep -q "stopped by Escape at frame [0-9]* of 3657; not checked" err.txt ||
    fail "Escape: status $rc, $(cat out.txt err.txt)"
  ;;
lowdepth)
  # An 8-bit screen has no GL visual for the window: the check goes on without it.
  xvfb-run -a -s "-noreset -screen 0 640x480x8" "$GAME" --replay "$CORPUS/hits.dcr" --verify >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq 0 ] && grep -q "all 49 digests match" out.txt || fail "8-bit screen: status $rc"
  grep -q "checking without the display" err.txt || fail "8-bit screen: $(cat err.txt)"
  # A display named but not there: the same.
  DISPLAY=:8741 "$GAME" --replay "$CORPUS/hits.dcr" --verify >out.txt 2>err.txt
  rc=$?
  [ "$rc" -eq 0 ] && grep -q "all 49 digests match" out.txt && grep -q "checking without the display" err.txt ||
    fail "an absent display: status $rc, $(cat err.txt)"
  ;;
corpus)
  # One game is enough: a replay reads no input from SDL, only its window and clock.
  verify "$CORPUS/hits.dcr" || fail "hits.dcr: --verify status $?"
  echo "$SDL: $(cat out.txt)"
  # And with no display at all.
  env -u DISPLAY "$GAME" --replay "$CORPUS/hits.dcr" --verify >out.txt 2>err.txt ||
    fail "hits.dcr with no display: --verify status $?"
  grep -q "all 49 digests match" out.txt || fail "hits.dcr with no display: $(cat out.txt)"
  echo "$SDL, no display: $(cat out.txt)"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo "ok: $CASE"
