#!/usr/bin/env bash
# dodgecrater --submit against a stand-in leaderboard on 127.0.0.1: each answer a server
# can give, a server that is not there, redirects, and what is refused before anything is
# sent. Runs without a display: a submission opens no window.
#   submit_runs.sh GAME REPLAY RESPONDER
set -u
game=$1
replay=$2
responder=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dodgecrater-submit-XXXXXX")
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf -- "$scratch"' EXIT

command -v python3 >/dev/null || { echo "FAIL: python3 is not installed (Debian package python3)"; exit 1; }
python3 "$responder" "$scratch" &
pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/port" ] && break
    sleep 0.1
done
[ -s "$scratch/port" ] || { echo "FAIL: the responder did not start"; exit 1; }
base=http://127.0.0.1:$(cat "$scratch/port")

# A port where nothing listens: one the kernel just handed out and took back.
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cp "$replay" "$scratch/game.dcr"
head -c 200 "$replay" >"$scratch/short.dcr"
printf 'not a replay\n' >"$scratch/text.dcr"
mkdir "$scratch/folder.dcr"

failures=0
# run EXPECTED_STATUS WHAT_OUTPUT_HOLDS ARGS...: the game's status, and a part of its output
# (stdout and stderr together).
run() {
    local want=$1 says=$2
    shift 2
    : >"$scratch/log"
    # No display, no proxy of this machine's: the stand-in is on the loopback.
    env -u DISPLAY -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY \
        -u all_proxy "$game" "$@" >"$scratch/out" 2>"$scratch/err"
    local got=$?
    if [ "$got" -ne "$want" ] || ! grep -qF -- "$says" "$scratch/out" "$scratch/err" ||
        [ "$(cat "$scratch/out" "$scratch/err" | wc -l)" -ne 1 ]; then
        echo "FAIL: $* -> status $got (want $want and one line with '$says'):"
        sed 's/^/  /' "$scratch/out" "$scratch/err"
        failures=$((failures + 1))
        return 1
    fi
}
requests() { # the requests the responder got during the last run, one a line
    tr '\n' ' ' <"$scratch/log" | sed 's/ $//'
}
expect_requests() {
    local got
    got=$(requests)
    [ "$got" = "$1" ] || { echo "FAIL: requests '$got', not '$1'"; failures=$((failures + 1)); }
}

name='Zoë <b>&"x"</b>'
# Accepted: the rank on stdout, the name and the file's bytes as they were.
run 0 'accepted: score 31, rank 2 (entry 7)' --submit "$scratch/game.dcr" --name "$name" \
    --server "$base/accept"
[ -s "$scratch/err" ] && { echo "FAIL: accepted, yet stderr says $(cat "$scratch/err")"; failures=$((failures + 1)); }
expect_requests "POST /accept/api/scores"
[ "$(cat "$scratch/name" 2>/dev/null)" = "$name" ] || { echo "FAIL: the server got the name '$(cat "$scratch/name")'"; failures=$((failures + 1)); }
cmp -s "$scratch/replay" "$replay" || { echo "FAIL: the server got other bytes than the file's"; failures=$((failures + 1)); }
[ "$(cat "$scratch/filename")" = game.dcr ] || { echo "FAIL: the file went as '$(cat "$scratch/filename")'"; failures=$((failures + 1)); }
# A moved leaderboard: the replay is posted again where it went, not lost to a GET.
rm -f "$scratch/replay"
run 0 'rank 2' --submit "$scratch/game.dcr" --name Ann --server "$base/moved/"
expect_requests "POST /moved/api/scores POST /accept/api/scores"
cmp -s "$scratch/replay" "$replay" || { echo "FAIL: the redirected post lost the replay"; failures=$((failures + 1)); }

# The server's refusal, with its reason, on stderr.
run 1 'refused the replay: The replay leaves its game at frame 60. (does_not_verify)' \
    --submit "$scratch/game.dcr" --name Ann --server "$base/refuse"
[ -s "$scratch/out" ] && { echo "FAIL: a refusal printed on stdout"; failures=$((failures + 1)); }

# A reason that would turn the terminal's line around is shown with its controls as '?'.
run 1 'refused the replay: Name ?gnp.exe? refused. (bad_name)' \
    --submit "$scratch/game.dcr" --name Ann --server "$base/bidi"
grep -q $'\u202e' "$scratch/out" "$scratch/err" && { echo "FAIL: a U+202E from the server reached the terminal"; failures=$((failures + 1)); }

# No leaderboard there, or no leaderboard's answer. A password in the URL is never shown.
run 3 "cannot send the replay to the server at http://127.0.0.1:$closed" \
    --submit "$scratch/game.dcr" --name Ann --server "http://127.0.0.1:$closed"
run 3 "cannot send the replay to the server at http://127.0.0.1:$closed" \
    --submit "$scratch/game.dcr" --name Ann --server "http://ann:s3cret@127.0.0.1:$closed"
grep -q s3cret "$scratch/out" "$scratch/err" && { echo "FAIL: the server's password was shown"; failures=$((failures + 1)); }
run 2 "--server: 'ftp://127.0.0.1/' is not" --submit "$scratch/game.dcr" --name Ann \
    --server "ftp://ann:s3cret@127.0.0.1/"
grep -q s3cret "$scratch/out" "$scratch/err" && { echo "FAIL: the server's password was shown"; failures=$((failures + 1)); }
run 3 'no score or rank' --submit "$scratch/game.dcr" --name Ann --server "$base/noscore"
run 3 'is not one a leaderboard gives' --submit "$scratch/game.dcr" --name Ann --server "$base/twice"
run 3 '(HTTP 502) is not one a leaderboard gives' --submit "$scratch/game.dcr" --name Ann \
    --server "$base/html"
run 3 'too long' --submit "$scratch/game.dcr" --name Ann --server "$base/huge"
# Redirects: only to http and https, and not for ever.
run 3 'cannot send the replay' --submit "$scratch/game.dcr" --name Ann --server "$base/ftp"
expect_requests "POST /ftp/api/scores"
run 3 'redirects' --submit "$scratch/game.dcr" --name Ann --server "$base/loop"
expect_requests "$(printf 'POST /loop/api/scores %.0s' 1 2 3 4 5 6 | sed 's/ $//')"

# Refused before anything is sent: a file that is no usable replay, a URL that is no
# web address, no name.
for bad in missing.dcr short.dcr text.dcr folder.dcr; do
    run 2 "cannot submit $scratch/$bad" --submit "$scratch/$bad" --name Ann --server "$base/accept"
    expect_requests ""
done
for url in "ftp://127.0.0.1:$(cat "$scratch/port")/accept" "file://$scratch/game.dcr" \
    "127.0.0.1:$(cat "$scratch/port")/accept"; do
    run 2 "--server: '$url' is not" --submit "$scratch/game.dcr" --name Ann --server "$url"
    expect_requests ""
done
run 2 "needs the player's name" --submit "$scratch/game.dcr" --server "$base/accept"
expect_requests ""

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "ok: accepted, moved, refused, no server, no password shown, bad answers, bad redirects, and 10 refusals before sending"
