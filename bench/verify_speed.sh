#!/usr/bin/env bash
# verify_speed.sh -- how fast --verify checks a recording, start-up counted: the play time a
# file holds over the wall time of the whole check.
#   verify_speed.sh GAME BENCH CORPUS_DIR [ROUNDS [FAST_FRAMES]]
# GAME is the game program (build/dodgecrater), BENCH the benchmark program
# (build/dodgecrater-bench), CORPUS_DIR the recordings (tests/replays). Run it from the
# build folder (the game reads data/ there):
#   cd build && bash ../bench/verify_speed.sh ./dodgecrater ./dodgecrater-bench ../tests/replays
# Each round checks every file once, one after the other, so that the machine's load reaches
# them alike; the median of ROUNDS (default 3) is printed, with no display at all (and
# no GL) and, when DISPLAY is set, in the window too. Besides the corpus, a file
# of FAST_FRAMES frames (default 200000) on the fastest clock a check takes, written once by
# BENCH: the most frames a second of play can hold, the most work per second of play for the
# check, reported as its wall time and the time per frame. (A clock that never moves, which
# the benchmark also records, is refused before a frame is replayed.)
# Each figure: the median wall time (start-up counted) and its ratio to the play time (x
# real), and the median CPU time of the check and its ratio (x cpu), which tells what the
# check costs when the machine is shared. The last line is one JSON object with them all.
set -u
GAME="$(realpath "$1")"
BENCH="$(realpath "$2")"
CORPUS="$(realpath "$3")"
ROUNDS="${4:-3}"
FAST_FRAMES="${5:-200000}"

WORK="$(mktemp -d /tmp/dodgecrater-verify-speed-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
fast="$WORK/fastest.dcr"
SDL_AUDIODRIVER=dummy env -u DISPLAY "$BENCH" --record-fastest "$fast" "$FAST_FRAMES" ||
  { echo "verify_speed: cannot write the fastest file" >&2; exit 1; }

files=("$CORPUS"/*.dcr "$fast")
modes=(offscreen)
[ -n "${DISPLAY:-}" ] && modes+=(window)

# check MODE FILE: one check; prints "WALL_MS CPU_MS PLAY_MS FRAMES STATUS" (CPU: user and
# system time of the check, which the load of other programs on the machine does not swell).
check() {
  local mode="$1" file="$2" times out rc
  local -a envs=()
  [ "$mode" = offscreen ] && envs+=(-u DISPLAY)
  envs+=(SDL_AUDIODRIVER=dummy)
  times="$({ TIMEFORMAT='%R %U %S'
    time env "${envs[@]}" "$GAME" --replay "$file" --verify --json >"$WORK/out.json" 2>/dev/null
    echo "rc $?" >"$WORK/rc"; } 2>&1)"
  rc=$(cut -d' ' -f2 "$WORK/rc")
  out="$(cat "$WORK/out.json")"
  local play frames
  # The recording's own figures, not those of its games, come just before this field.
  play=$(sed -n 's/.*"play_time_ms":\([0-9]*\),"matched_through_frame".*/\1/p' <<<"$out")
  frames=$(sed -n 's/.*"frames":\([0-9]*\),"play_time_ms":[0-9]*,"matched_through_frame".*/\1/p' <<<"$out")
  awk -v t="$times" -v p="${play:-0}" -v f="${frames:-0}" -v rc="$rc" 'BEGIN {
    split(t, a, " "); printf "%d %d %s %s %s\n", a[1] * 1000, (a[2] + a[3]) * 1000, p, f, rc }'
}

declare -A walls cpus
for _ in $(seq 1 "$ROUNDS"); do
  for mode in "${modes[@]}"; do
    for file in "${files[@]}"; do
      read -r wall cpu play frames rc < <(check "$mode" "$file")
      key="$mode|$file"
      walls[$key]="${walls[$key]:-} $wall"
      cpus[$key]="${cpus[$key]:-} $cpu"
      echo "$play $frames $rc" >"$WORK/$(basename "$file").$mode.info"
    done
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

json="{\"rounds\":$ROUNDS"
printf '%-10s %-11s %7s %8s %8s %7s %8s %8s %9s %s\n' mode file frames "play s" "wall s" "x real" "cpu s" "x cpu" "ms/frame" status
for mode in "${modes[@]}"; do
  for file in "${files[@]}"; do
    name="$(basename "$file" .dcr)"
    read -r play frames rc <"$WORK/$(basename "$file").$mode.info"
    wall=$(median "${walls[$mode|$file]}")
    cpu=$(median "${cpus[$mode|$file]}")
    line=$(awk -v p="$play" -v w="$wall" -v c="$cpu" -v f="$frames" 'BEGIN {
      printf "%.1f %.2f %.1f %.2f %.1f %.3f", p / 1000, w / 1000, (w > 0 ? p / w : 0), c / 1000,
        (c > 0 ? p / c : 0), (f > 0 ? w / f : 0) }')
    read -r plays walls_s ratio cpus_s cpuratio per <<<"$line"
    printf '%-10s %-11s %7s %8s %8s %7s %8s %8s %9s %s\n' "$mode" "$name" "$frames" "$plays" "$walls_s" \
      "$ratio" "$cpus_s" "$cpuratio" "$per" "$rc"
    json+=",\"$mode/$name\":{\"frames\":$frames,\"play_ms\":$play,\"wall_ms\":$wall,\"real_time_ratio\":$ratio,\"cpu_ms\":$cpu,\"cpu_ratio\":$cpuratio,\"wall_ms_per_frame\":$per,\"status\":$rc}"
  done
done
echo "$json}"
