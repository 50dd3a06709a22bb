#!/bin/bash
# check_play_then_test.sh -- the README's two commands in their order, on a copy of this
# tree: play.sh builds the game and its data (nothing else) and starts it, the game quits
# on Escape with status 0, and test.sh's configure step then brings back every test that
# a fresh plain build lists.
#   check_play_then_test.sh REFERENCE_BUILD
# REFERENCE_BUILD is a plain build of this tree configured by test.sh. Runs on an X
# display of its own (xvfb-run), where the only window named Dodgecrater is the game's.
set -u

reference=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/common.sh"
source "$here/../e2e/xdo.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
need() {
    command -v "$1" >/dev/null || fail "$1 is not installed (Debian package $2)"
}
need xdotool xdotool
need ctest cmake # presence only: the runs in test.sh use --no-tests=error
[ -n "${DISPLAY:-}" ] || fail "no X display: run under xvfb-run" # (with -noreset, as test.sh does)

# The names of the tests a build directory lists, one a line.
test_names() {
    # An empty list fails below, with the build's name.
    ctest --test-dir "$1" -N --no-tests=error 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p'
}
expected=$(test_names "$reference")
[ -n "$expected" ] || fail "the reference build $reference lists no tests"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dodgecrater-scripts-XXXXXX")
play_pid=
cleanup() {
    [ -z "$play_pid" ] || kill -9 "$play_pid" 2>/dev/null
    rm -rf -- "$scratch"
}
trap cleanup EXIT
tree=$scratch/tree
copy_tree "$tree"

# The player's command: it builds and then starts the game, which shows its window.
bash "$tree/scripts/play.sh" >"$scratch/play.log" 2>&1 &
play_pid=$!
wid=
# The build comes first; on a loaded machine with nothing in ccache it takes minutes, and
# where it stands is shown once a minute.
echo "play.sh building and starting the game on a copy of the tree"
started=$SECONDS
deadline=$((SECONDS + 1200))
shown=$SECONDS
while [ $SECONDS -lt $deadline ]; do
    wid=$(xdotool search --name '^Dodgecrater$' 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    kill -0 "$play_pid" 2>/dev/null || break
    if [ $((SECONDS - shown)) -ge 60 ]; then
        shown=$SECONDS
        echo "  $((SECONDS - started)) s: $(grep -oE '^\[ *[0-9]+%\] .{0,60}' "$scratch/play.log" | tail -n 1)"
    fi
    sleep 0.5
done
[ -z "$wid" ] || echo "the game's window showed after $((SECONDS - started)) s"
if [ -z "$wid" ]; then
    tail -n 40 "$scratch/play.log" >&2
    fail "play.sh showed no game window"
fi
sleep 1
xdo key --window "$wid" Escape >/dev/null || xdo key Escape >/dev/null
for _ in $(seq 1 100); do
    kill -0 "$play_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$play_pid" 2>/dev/null && fail "the game started by play.sh still runs 10 s after Escape"
wait "$play_pid"
rc=$?
play_pid=
[ $rc -eq 0 ] || { tail -n 40 "$scratch/play.log" >&2; fail "play.sh exited with status $rc"; }

# What play.sh built: the game and the data generator, and every data file; no tool,
# benchmark, fuzz driver or test program.
built=$(cd "$tree/build" && find . -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort)
[ "$built" = "$(printf '%s\n' ./assets/dodgecrater-assets ./dodgecrater)" ] ||
    fail "play.sh built other programs than the game and its data generator:"$'\n'"$built"
while read -r name; do
    case $name in '' | '#'*) continue ;; esac
    [ -s "$tree/build/data/$name" ] || fail "play.sh did not make data/$name"
done <"$tree/assets/data-files.txt"

# The test command's configure step on the same tree: build/ lists all of its tests again.
bash "$tree/scripts/test.sh" --configure-only >"$scratch/configure.log" 2>&1 ||
    { tail -n 40 "$scratch/configure.log" >&2; fail "test.sh --configure-only failed"; }
listed=$(test_names "$tree/build")
[ "$listed" = "$expected" ] || {
    diff -u --label "a fresh plain build" --label "build/ after play.sh" \
        <(echo "$expected") <(echo "$listed") >&2
    fail "after play.sh, test.sh's configure step lists $(grep -c . <<<"$listed") tests, not the $(grep -c . <<<"$expected") of a fresh plain build"
}
echo "play.sh then test.sh: the game quit on Escape; build/ lists its $(grep -c . <<<"$listed") tests"
