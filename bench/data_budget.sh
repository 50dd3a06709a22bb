#!/usr/bin/env bash
# data_budget.sh -- what data files at the edge of the accepted limits cost the game's
# start-up, against the default data measured in the same run.
#   data_budget.sh GAME DATA_DIR MAKE_HOSTILE_DATA [ROUNDS [CASE...]]
# GAME is the game program, DATA_DIR the default data (build/data), MAKE_HOSTILE_DATA the
# test program that writes the files (build/tests/e2e/make-hostile-data). Run it under an
# X server started with -noreset:
#   xvfb-run -a -s "-noreset -screen 0 1280x1024x24" bash bench/data_budget.sh \
#       build/dodgecrater build/data build/tests/e2e/make-hostile-data 3
# Each round runs the default data and then every case, one after the other, so that the
# machine's load reaches them all alike. A run is the whole life of the game: started,
# sent Escape as soon as its window shows (and every 0.1 s until it ends, since keys wait
# until start-up is over), ended. For each case it prints the median over the rounds of
# that time and of the peak resident memory (/usr/bin/time), both also as ratios to the
# default data's, and the exit statuses. A run still going after LIMIT seconds (default
# 600) is killed and counted as such.
# Cases (all by default):
#   bmp-bit-count   the 30-byte BMP that crashed the game, as data/metal091.jpg
#   scans-1000      an 8192 x 8192 progressive JPEG with 1000 empty scans, as metal091.jpg
#   scans-100       the same with 100 scans in all: the most accepted
#   picture-8192    one picture (metal091.jpg) as a plain 8192 x 8192 JPEG (1 MB)
#   pictures-8192   every picture of assets/data-files.txt as such JPEGs
#   font-em-128     the font with 128 units per em instead of 2048
#   font-em-32      the same with 32
#   sounds-64mb     both sounds as 64 MB of 8000 Hz 8-bit mono silence
#   sounds-60s      both sounds as 60 s of 192000 Hz 16-bit stereo silence: the most accepted
set -u
GAME="$(realpath "$1")"
DATA="$(realpath "$2")"
MAKE="$(realpath "$3")"
ROUNDS="${4:-3}"
shift $(($# < 4 ? $# : 4))
CASES=("$@")
[ "${#CASES[@]}" -gt 0 ] || CASES=(bmp-bit-count scans-1000 scans-100 picture-8192 pictures-8192 font-em-128
  font-em-32 sounds-64mb sounds-60s)
LIMIT="${LIMIT:-600}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
command -v xdotool >/dev/null || { echo "data_budget: xdotool is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "data_budget: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/dodgecrater-budget-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
FONT="$DATA/font.ttf"
# The pictures: the JPEG files of the data list that the build and the game share.
LIST="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/assets/data-files.txt"
mapfile -t PICTURES < <(grep -E '^[^#[:space:]][^[:space:]]*\.jpg$' "$LIST")
[ "${#PICTURES[@]}" -gt 0 ] || { echo "data_budget: no picture named in $LIST" >&2; exit 1; }

make_file() {
  "$MAKE" "$@" || { echo "data_budget: cannot make $2" >&2; exit 1; }
}

# A folder with a copy of the default data, changed as the case says.
prepare() {
  local dir="$WORK/$1" f
  mkdir -p "$dir"
  cp -rL "$DATA" "$dir/data"
  case "$1" in
  default) ;;
  bmp-bit-count) make_file bmp-bit-count "$dir/data/metal091.jpg" ;;
  scans-1000) make_file jpeg-scans=1000 "$dir/data/metal091.jpg" ;;
  scans-100) make_file jpeg-scans=94 "$dir/data/metal091.jpg" ;; # 6 scans of its own
  picture-8192) make_file jpeg-plain=8192 "$dir/data/metal091.jpg" ;;
  pictures-8192)
    make_file jpeg-plain=8192 "$WORK/plain.jpg"
    for f in "${PICTURES[@]}"; do cp "$WORK/plain.jpg" "$dir/data/$f"; done
    ;;
  font-em-*) make_file "font-em=${1#font-em-}" "$dir/data/font.ttf" "$FONT" ;;
  sounds-64mb)
    for f in Boom.wav Heal.wav; do make_file wav-silence=67108820 "$dir/data/$f"; done
    ;;
  sounds-60s)
    for f in Boom.wav Heal.wav; do make_file wav-192k=60 "$dir/data/$f"; done
    ;;
  *)
    echo "data_budget: unknown case $1" >&2
    exit 2
    ;;
  esac
}

# Runs the game once in the case's folder; prints "seconds peak_kb status".
run_once() {
  cd "$WORK/$1" || exit 1
  rm -f time.txt
  /usr/bin/time -f "%e %M %x" -o time.txt "$GAME" >out.txt 2>err.txt &
  local pid=$! start=$SECONDS wid=""
  while kill -0 "$pid" 2>/dev/null; do
    if [ $((SECONDS - start)) -ge "$LIMIT" ]; then
      pkill -KILL -P "$pid"
      break
    fi
    [ -n "$wid" ] || wid="$(xdotool search --name '^Dodgecrater$' 2>/dev/null | head -n1)"
    [ -n "$wid" ] && xdotool key --window "$wid" Escape >/dev/null 2>&1
    sleep 0.1
  done
  wait "$pid" 2>/dev/null
  # With a non-zero status, time writes a line about it first; a signal shows as sigN.
  local signal
  signal="$(sed -n 's/.*terminated by signal \([0-9]*\).*/sig\1/p' time.txt)"
  if [ -n "$signal" ]; then
    tail -n1 time.txt | awk -v s="$signal" '{ print $1, $2, s }'
  else
    tail -n1 time.txt
  fi
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ALL=(default "${CASES[@]}")
for c in "${ALL[@]}"; do prepare "$c"; done
for round in $(seq 1 "$ROUNDS"); do
  for c in "${ALL[@]}"; do
    echo "$(run_once "$c")" >>"$WORK/$c.runs"
    echo "round $round: $c: $(tail -n1 "$WORK/$c.runs")" >&2
  done
done

printf '%-15s %10s %8s %10s %8s  %s\n' case seconds x_time peak_MB x_memory "exit statuses"
base_s="$(awk '{ print $1 }' "$WORK/default.runs" | median)"
base_kb="$(awk '{ print $2 }' "$WORK/default.runs" | median)"
for c in "${ALL[@]}"; do
  s="$(awk '{ print $1 }' "$WORK/$c.runs" | median)"
  kb="$(awk '{ print $2 }' "$WORK/$c.runs" | median)"
  statuses="$(awk '{ print $3 }' "$WORK/$c.runs" | tr '\n' ' ')"
  awk -v c="$c" -v s="$s" -v kb="$kb" -v bs="$base_s" -v bkb="$base_kb" -v st="$statuses" \
    'BEGIN { printf "%-15s %10.2f %8.2f %10.0f %8.2f  %s\n", c, s, s / bs, kb / 1024, kb / bkb, st }'
done
