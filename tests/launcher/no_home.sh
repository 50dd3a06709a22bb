#!/usr/bin/env bash
# The installed launcher starts the game whatever HOME is: unset, empty, a file, or a
# place where no folder can be made. The game then runs where data/ is the game data, and
# a replay named on the command line still means the file where the player stands.
#   no_home.sh LAUNCHER_TEMPLATE
set -u
TEMPLATE="$1"
SCRATCH="$(mktemp -d /tmp/dodgecrater-nohome-XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# A stub game: it says where it ran and what it was given, and fails without the data.
game="$SCRATCH/stub-game"
cat >"$game" <<'STUB'
#!/bin/sh
[ -d data ] && [ data/wall.jpg -ef "$EXPECTED_DATA/wall.jpg" ] || exit 3
echo "$*"
exit 0
STUB
chmod +x "$game"

# launcher DATA: the launcher as installation writes it, for the data folder given.
make_launcher() {
    mkdir -p "$1"
    touch "$1/wall.jpg"
    sed -e "s|@LAUNCH_GAME@|$game|" -e "s|@LAUNCH_DATA@|$1|" "$TEMPLATE" >"$SCRATCH/dodgecrater"
    chmod +x "$SCRATCH/dodgecrater"
    export EXPECTED_DATA="$1"
}

touch "$SCRATCH/a-file"
mkdir -p "$SCRATCH/player"
# Each: the data folder's name, and the environment the launcher runs in.
while IFS='|' read -r data environment; do
    make_launcher "$SCRATCH/$data"
    # shellcheck disable=SC2086 # the words are the environment's
    out=$(cd "$SCRATCH/player" && env -u XDG_CONFIG_HOME $environment "$SCRATCH/dodgecrater" --record game.dcr 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "$data, $environment: exit status $status: $out"
    [ "$out" = "--record $SCRATCH/player/game.dcr" ] || fail "$data, $environment: the game was given '$out'"
    echo "$data, $environment: started"
done <<CASES
share/data|-u HOME
share/data|HOME=
share/data|HOME=$SCRATCH/a-file
share/data|HOME=/proc/no-such-folder
share/data|HOME=/proc/self XDG_CONFIG_HOME=/proc/self/config
share/gamedata|-u HOME
CASES
[ -z "$(find /tmp -maxdepth 1 -name 'dodgecrater.*' -newer "$SCRATCH/a-file" 2>/dev/null)" ] ||
    fail "a temporary folder was left behind"
echo "ok"
