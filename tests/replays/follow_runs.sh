#!/usr/bin/env bash
# Runs recorded by the benchmark through the game's own recorder, checked whole and while
# another process writes them (--verify --follow), with no display.
#   follow_runs.sh GAME BENCH DATA_DIR CASE
# Cases:
#   runs     runs as the game writes them verify: ended at the game over with a pause in
#            them (its real length in pause_ms), or by Escape during a pause
#   pieces   a run appended in pieces from another process while the check follows it:
#            the same JSON as a check of the whole file; the pieces end inside records and
#            right before digests, which then arrive after their frame was played
#   differs  a run whose digest differs mid-way: the check ends at once with status 1,
#            while the writer still holds back the rest
#   idle     a file that stops growing ends as cut short (the wait shortened for the test);
#            a FIFO is refused; a file put at the path meanwhile is not the one followed
set -u
GAME="$1"
BENCH="$2"
DATA="$3"
CASE="$4"

WORK="$(mktemp -d /tmp/dodgecrater-follow-XXXXXX)"
CHECK_PID=
cleanup() {
  [ -n "$CHECK_PID" ] && kill -9 "$CHECK_PID" 2>/dev/null && wait "$CHECK_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
ln -s "$DATA" "$WORK/data"
cd "$WORK" || exit 1
unset DISPLAY
export SDL_AUDIODRIVER=dummy

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt bench.txt; do
    [ -s "$f" ] && sed "s/^/$f: /" "$f"
  done
  exit 1
}

# field FILE KEY: a field of the one JSON object in FILE.
field() {
  perl -MJSON::PP -e '
    local $/; open(my $f, "<", $ARGV[0]) or die; my $t = <$f>; my @lines = split /\n/, $t;
    die "not one line\n" unless @lines == 1;
    my $v = JSON::PP->new->decode($lines[0])->{$ARGV[1]};
    print JSON::PP::is_bool($v) ? ($v ? "true" : "false") : defined $v ? $v : "null";
  ' "$1" "$2"
}

# record FILE SEED [ARGS...]: a run through the benchmark's recorder.
record() {
  local file="$1"
  shift
  "$BENCH" --record-run "$file" "$@" >bench.txt 2>&1 || fail "recording $file: status $?"
  echo "recorded: $(cat bench.txt)"
}

# follow FILE [ENV...]: starts the check that follows FILE; sets CHECK_PID.
follow() {
  local file="$1"
  shift
  env "$@" "$GAME" --replay "$file" --verify --follow --json >out.txt 2>err.txt &
  CHECK_PID=$!
}

# Waits up to $1 seconds for the check to end; its status in RC, or fails.
wait_check() {
  for _ in $(seq 1 $(($1 * 10))); do
    kill -0 "$CHECK_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$CHECK_PID" 2>/dev/null && fail "the check still runs after $1 s"
  wait "$CHECK_PID"
  RC=$?
  CHECK_PID=
}

# append SRC DST SLEEP FROM TO: appends bytes FROM..TO of SRC to DST in pieces, sleeping
# SLEEP seconds after each: pieces of 997 bytes, and one that ends right before each digest
# record, whose frame count is found by its encoding.
append() {
  perl -e '
    my ($src, $dst, $sleep, $from, $to) = @ARGV;
    open(my $in, "<:raw", $src) or die; local $/; my $bytes = <$in>;
    $to = length $bytes if $to eq "end";
    my %cut;
    for (my $at = $from + 997; $at < $to; $at += 997) { $cut{$at} = 1 }
    my $pos = $from;
    for (my $n = 30; ; $n += 30) {
      my ($v, $enc) = ($n, "");
      do { my $low = $v & 0x7f; $v >>= 7; $enc .= chr($v ? $low | 0x80 : $low) } while ($v);
      my $i = index($bytes, "C" . $enc, $pos);
      last if $i < 0 || $i >= $to;
      $cut{$i} = 1 if $i > $from;
      $pos = $i + 1;
    }
    open(my $out, ">>:raw", $dst) or die; $out->autoflush(1);
    my $at = $from;
    for my $c ((sort { $a <=> $b } keys %cut), $to) {
      print $out substr($bytes, $at, $c - $at);
      $at = $c;
      select(undef, undef, undef, $sleep);
    }
  ' "$@"
}

case "$CASE" in
runs)
  record run.dcr 42 --pause-at 100 7000
  grep -q "7000 ms of pauses, ending 10 (the game over)" bench.txt || fail "the bench's line"
  "$GAME" --replay run.dcr --verify --json >out.txt 2>err.txt || fail "run: status $?"
  [ "$(field out.txt format)" = 3 ] && [ "$(field out.txt pause_ms)" = 7000 ] &&
    [ "$(field out.txt ending)" = 10 ] && [ "$(field out.txt game_overs)" = 1 ] &&
    [ "$(field out.txt pauses)" = 1 ] || fail "run: $(cat out.txt)"
  # The pause's real length is in the file, not in the play: the same game without it.
  record still.dcr 42
  "$GAME" --replay still.dcr --verify --json >still.txt 2>err.txt || fail "still: status $?"
  [ "$(field still.txt pause_ms)" = 0 ] &&
    [ "$(field still.txt play_time_ms)" = "$(field out.txt play_time_ms)" ] ||
    fail "a pause changed the play: $(cat still.txt)"
  # Escape in the frame that began a pause: the pause's length up to the quit.
  record quit.dcr 7 --pause-at 50 250 --quit-at 50
  "$GAME" --replay quit.dcr --verify --json >out.txt 2>err.txt || fail "quit: status $?"
  [ "$(field out.txt ending)" = 1 ] && [ "$(field out.txt frames)" = 50 ] &&
    [ "$(field out.txt pause_ms)" = 250 ] || fail "quit: $(cat out.txt)"
  ;;
pieces)
  record run.dcr 1234 --pause-at 300 2000
  "$GAME" --replay run.dcr --verify --json >whole.txt 2>err.txt || fail "whole: status $?"
  : >growing.dcr
  follow growing.dcr
  append run.dcr growing.dcr 0.02 0 end
  wait_check 60
  [ "$RC" -eq 0 ] || fail "followed: status $RC"
  cmp -s growing.dcr run.dcr || fail "the copy differs"
  # The same verdict, word for word, but for the file's name.
  [ "$(sed 's/growing\.dcr/FILE/g' out.txt)" = "$(sed 's/run\.dcr/FILE/g' whole.txt)" ] ||
    fail "followed: $(cat out.txt) whole: $(cat whole.txt)"
  echo "followed: $(cut -c1-150 out.txt)"
  ;;
differs)
  record run.dcr 42
  # One byte of the crate's part in the digest of frame 600 changed.
  at=$(perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; local $/; my $b = <$f>;
                print index($b, "C\xd8\x04", 160)' run.dcr)
  [ "$at" -gt 0 ] || fail "no digest of frame 600"
  cp run.dcr tampered.dcr
  printf '\xff' | dd of=tampered.dcr bs=1 seek=$((at + 3 + 1 + 4 + 4)) conv=notrunc status=none
  cmp -s run.dcr tampered.dcr && fail "nothing changed"
  held=$((at + 3 + 137 + 500)) # the rest is held back until the check has ended
  : >growing.dcr
  follow growing.dcr
  append tampered.dcr growing.dcr 0.02 0 "$held"
  wait_check 30
  [ "$RC" -eq 1 ] && [ "$(field out.txt verdict)" = diverged ] || fail "status $RC: $(cat out.txt)"
  grep -q '"message":"growing.dcr: frame 600 differs from the recording (it matched at frame 570): the cube' out.txt ||
    fail "where: $(cat out.txt)"
  [ "$(stat -c %s growing.dcr)" -eq "$held" ] || fail "the writer was not held back"
  echo "ended at once: $(field out.txt message)"
  ;;
idle)
  record run.dcr 3
  size=$(stat -c %s run.dcr)
  head -c $((size * 3 / 5)) run.dcr >part.dcr
  follow part.dcr DODGECRATER_TEST_FOLLOW_IDLE_MS=1500
  wait_check 30
  [ "$RC" -eq 3 ] && [ "$(field out.txt verdict)" = cut_short ] || fail "idle: status $RC: $(cat out.txt)"
  grep -q 'cut short at frame' out.txt || fail "idle: $(cat out.txt)"

  mkfifo pipe.dcr
  follow pipe.dcr
  wait_check 10
  [ "$RC" -eq 2 ] && grep -q 'pipe.dcr: not a regular file' out.txt || fail "FIFO: status $RC: $(cat out.txt)"

  # The path given another file while the check follows the first one: it goes on with the
  # file it opened, whose writer goes on too.
  record other.dcr 9 --quit-at 100
  head -c 2000 run.dcr >swapped.dcr
  exec 3>>swapped.dcr
  follow swapped.dcr
  sleep 0.5
  mv other.dcr swapped.dcr
  tail -c +2001 run.dcr >&3
  exec 3>&-
  wait_check 60
  [ "$RC" -eq 0 ] && [ "$(field out.txt sha256)" = "$(sha256sum run.dcr | cut -d' ' -f1)" ] ||
    fail "swapped: status $RC: $(cat out.txt)"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo "PASS: $CASE"
