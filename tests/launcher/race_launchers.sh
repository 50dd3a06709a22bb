#!/usr/bin/env bash
# Launchers started together, as a double-click does: every one must run the game, and the
# player's folder must end with one link to the data and nothing stray anywhere.
#   race_launchers.sh LAUNCHER_TEMPLATE
set -u
TEMPLATE="$1"
SCRATCH="$(mktemp -d /tmp/dodgecrater-race-XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# The launcher as installation writes it, running a stub game that records where it ran.
data="$SCRATCH/share/data"
mkdir -p "$data"
touch "$data/wall.jpg"
game="$SCRATCH/stub-game"
cat >"$game" <<'STUB'
#!/bin/sh
[ "$(readlink data)" = "$EXPECTED_DATA" ] || exit 3
exit 0
STUB
chmod +x "$game"
launcher="$SCRATCH/dodgecrater"
sed -e "s|@LAUNCH_GAME@|$game|" -e "s|@LAUNCH_DATA@|$data|" "$TEMPLATE" >"$launcher"
chmod +x "$launcher"
export EXPECTED_DATA="$data"

config="$SCRATCH/config"
folder="$config/dodgecrater"
for round in 1 2 3; do
    # Round 1 starts with no folder, the others with the link from the round before.
    pids=()
    for i in $(seq 1 20); do
        XDG_CONFIG_HOME=$config "$launcher" >"$SCRATCH/out.$i" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}"
        status=$?
        [ $status -eq 0 ] ||
            { cat "$SCRATCH/out.$((i + 1))"; fail "round $round: launcher $((i + 1)) exited $status"; }
    done
    [ -L "$folder/data" ] && [ "$(readlink "$folder/data")" = "$data" ] ||
        fail "round $round: the data link is missing or wrong"
    [ "$(ls -A "$data")" = wall.jpg ] || fail "round $round: stray entries in the data: $(ls -A "$data")"
    [ "$(ls -A "$folder")" = data ] || fail "round $round: stray entries in the folder: $(ls -A "$folder")"
done
echo "ok: 3 rounds of 20 launchers"
