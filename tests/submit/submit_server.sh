#!/usr/bin/env bash
# dodgecrater --submit against the real leaderboard server on a free loopback port with a
# fresh database, checking with this build's game: a game accepted and ranked, the same
# game again refused as a duplicate, a name the server refuses, a name that looks like one on
# the board; the board's copy of the accepted game checked from its address.
#   submit_server.sh GAME SERVER REPLAY
set -u
game=$1
server=$2
replay=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dodgecrater-submit-server-XXXXXX")
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf -- "$scratch"' EXIT

# No address-space limit on the checks: a sanitizer build's game reserves terabytes of it.
"$server" --listen 127.0.0.1:0 --database "$scratch/scores.sqlite" --game "$game" \
    --workers 1 --verify-memory 0 2>"$scratch/server.log" &
pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$scratch/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the server did not start:"; cat "$scratch/server.log"; exit 1; }

failures=0
run() { # EXPECTED_STATUS WHAT_THE_LINE_HOLDS ARGS...
    local want=$1 says=$2
    shift 2
    env -u DISPLAY -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY \
        "$game" --server "http://127.0.0.1:$port" "$@" >"$scratch/out" 2>&1
    local got=$?
    if [ "$got" -ne "$want" ] || ! grep -qE -- "$says" "$scratch/out"; then
        echo "FAIL: $* -> status $got (want $want and '$says'):"
        sed 's/^/  /' "$scratch/out"
        failures=$((failures + 1))
    fi
}
run 0 '^accepted: score [0-9]+, rank 1 \(entry [0-9]+\)$' --submit "$replay" --name Ann
entry=$(sed -n 's/^accepted: .*(entry \([0-9]*\))$/\1/p' "$scratch/out")
run 1 'refused the replay: .*\(duplicate\)$' --submit "$replay" --name Bob
run 1 'refused the replay: .*\(bad_name\)$' --submit "$replay" --name $'Ann\x01'
# "Ann" with a Cyrillic A looks like the name on the board; "Ann" itself is its owner's.
run 1 'refused the replay: The name looks like another already on the board\. \(name_taken\)$' \
    --submit "$replay" --name $'\xd0\x90nn'
run 1 'refused the replay: .*\(duplicate\)$' --submit "$replay" --name Ann

# The board's copy of the accepted game, checked by the game straight from its address.
address="http://127.0.0.1:$port/replays/${entry:-none}.dcr"
(cd "$scratch" && env -u DISPLAY -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY \
    "$game" --replay "$address" --verify >"$scratch/out" 2>&1)
got=$?
if [ "$got" -ne 0 ] || ! grep -qE "^$address: all [0-9]+ digests match" "$scratch/out"; then
    echo "FAIL: --replay $address --verify -> status $got:"
    sed 's/^/  /' "$scratch/out"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed; the server said:"; cat "$scratch/server.log"; exit 1; }
echo "ok: accepted and ranked, a duplicate, a bad name and a look-alike name refused, by the real server; its copy checks from its address"
