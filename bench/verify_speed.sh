#!/usr/bin/env bash
# verify_speed.sh -- how fast --verify checks a recording, start-up counted: the play time a
# file holds over the wall time of the whole check.
#   verify_speed.sh GAME BENCH CORPUS_DIR [ROUNDS [ZERO_FRAMES]]
# GAME is the game program (build/dodgecrater), BENCH the benchmark program
# (build/dodgecrater-bench), CORPUS_DIR the recordings (tests/replays). Run it from the
# build folder (the game reads data/ there):
#   cd build && bash ../bench/verify_speed.sh ./dodgecrater ./dodgecrater-bench ../tests/replays
# Each round checks every file once, one after the other, so that the machine's load reaches
# them alike; the median of ROUNDS (default 3) is printed, with no display at all (the
# offscreen context) and, when DISPLAY is set, in the window too. Besides the corpus, a file
# of ZERO_FRAMES frames (default 200000) whose clock never moves, written once by BENCH: no
# play time at all, and the most work per frame for the check (every particle idle, drawing
# its random values), reported as its wall time and the time per frame.
# The last line is one JSON object with every figure.
set -u
GAME="$(realpath "$1")"
BENCH="$(realpath "$2")"
CORPUS="$(realpath "$3")"
ROUNDS="${4:-3}"
ZERO_FRAMES="${5:-200000}"

WORK="$(mktemp -d /tmp/dodgecrater-verify-speed-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
zero="$WORK/zero-ticks.dcr"
SDL_AUDIODRIVER=dummy env -u DISPLAY "$BENCH" --record-zero-ticks "$zero" "$ZERO_FRAMES" ||
  { echo "verify_speed: cannot write the zero-tick file" >&2; exit 1; }

files=("$CORPUS"/*.dcr "$zero")
modes=(offscreen)
[ -n "${DISPLAY:-}" ] && modes+=(window)

# check MODE FILE: one check; prints "WALL_MS PLAY_MS FRAMES STATUS".
check() {
  local mode="$1" file="$2" start end out rc
  start=$(date +%s%N)
  if [ "$mode" = offscreen ]; then
    out="$(SDL_AUDIODRIVER=dummy env -u DISPLAY "$GAME" --replay "$file" --verify --json 2>/dev/null)"
  else
    out="$(SDL_AUDIODRIVER=dummy "$GAME" --replay "$file" --verify --json 2>/dev/null)"
  fi
  rc=$?
  end=$(date +%s%N)
  local play frames
  play=$(sed -n 's/.*"play_time_ms":\([0-9]*\).*/\1/p' <<<"$out")
  frames=$(sed -n 's/.*"frames":\([0-9]*\),"play_time_ms".*/\1/p' <<<"$out")
  echo "$(((end - start) / 1000000)) ${play:-0} ${frames:-0} $rc"
}

declare -A walls
for _ in $(seq 1 "$ROUNDS"); do
  for mode in "${modes[@]}"; do
    for file in "${files[@]}"; do
      read -r wall play frames rc < <(check "$mode" "$file")
      key="$mode|$file"
      walls[$key]="${walls[$key]:-} $wall"
      echo "$play $frames $rc" >"$WORK/$(basename "$file").$mode.info"
    done
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

json="{\"rounds\":$ROUNDS"
printf '%-10s %-16s %8s %10s %10s %8s %9s %s\n' mode file frames "play s" "wall s" ratio "ms/frame" status
for mode in "${modes[@]}"; do
  for file in "${files[@]}"; do
    name="$(basename "$file" .dcr)"
    read -r play frames rc <"$WORK/$(basename "$file").$mode.info"
    wall=$(median "${walls[$mode|$file]}")
    ratio=$(awk -v p="$play" -v w="$wall" 'BEGIN {printf "%.1f", w > 0 ? p / w : 0}')
    per=$(awk -v f="$frames" -v w="$wall" 'BEGIN {printf "%.3f", f > 0 ? w / f : 0}')
    printf '%-10s %-16s %8s %10.1f %10.2f %8s %9s %s\n' "$mode" "$name" "$frames" \
      "$(awk -v p="$play" 'BEGIN {print p / 1000}')" "$(awk -v w="$wall" 'BEGIN {print w / 1000}')" \
      "$ratio" "$per" "$rc"
    json+=",\"$mode/$name\":{\"frames\":$frames,\"play_ms\":$play,\"wall_ms\":$wall,\"ratio\":$ratio,\"ms_per_frame\":$per,\"status\":$rc}"
  done
done
echo "$json}"
