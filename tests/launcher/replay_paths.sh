#!/usr/bin/env bash
# The launcher moves the game to the player's folder: a replay file named relative to where
# the player stands must reach the game as an absolute name, every other argument (a replay's
# http:// or https:// address among them) as it was.
#   replay_paths.sh LAUNCHER_TEMPLATE
set -u
TEMPLATE="$1"
SCRATCH="$(mktemp -d /tmp/dodgecrater-paths-XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT

# A stub game that prints its arguments, one a line.
game="$SCRATCH/stub-game"
printf '#!/bin/sh\nfor a do printf "[%%s]\\n" "$a"; done\n' >"$game"
chmod +x "$game"
mkdir -p "$SCRATCH/data" "$SCRATCH/here"
launcher="$SCRATCH/dodgecrater"
sed -e "s|@LAUNCH_GAME@|$game|" -e "s|@LAUNCH_DATA@|$SCRATCH/data|" "$TEMPLATE" >"$launcher"
chmod +x "$launcher"

cd "$SCRATCH/here" || exit 1
got="$(XDG_CONFIG_HOME="$SCRATCH/config" "$launcher" --record 'my game.dcr' --window \
  --replay /abs/x.dcr --verify --record '' --replay sub/y.dcr game.dcr \
  --submit best.dcr --name --replay --server x.dcr --replay HTTPS://h/replays/1.dcr \
  --replay http://h:8080/r/2.dcr --replay file:///tmp/z.dcr --record http://h/3.dcr)"
want="[--record]
[$SCRATCH/here/my game.dcr]
[--window]
[--replay]
[/abs/x.dcr]
[--verify]
[--record]
[]
[--replay]
[$SCRATCH/here/sub/y.dcr]
[game.dcr]
[--submit]
[$SCRATCH/here/best.dcr]
[--name]
[--replay]
[--server]
[x.dcr]
[--replay]
[HTTPS://h/replays/1.dcr]
[--replay]
[http://h:8080/r/2.dcr]
[--replay]
[$SCRATCH/here/file:///tmp/z.dcr]
[--record]
[$SCRATCH/here/http://h/3.dcr]"
if [ "$got" != "$want" ]; then
  echo "FAIL: the game got:"
  echo "$got"
  echo "instead of:"
  echo "$want"
  exit 1
fi
echo "ok: replay files made absolute, addresses and the rest unchanged"
