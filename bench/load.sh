#!/usr/bin/env bash
# load.sh -- online runs under load: starts leaderboard servers on loopback (by default two
# --role web and two --role check on one PostgreSQL cluster made for the run, as
# tests/server/with_postgres.sh makes it), records a game for the day's seed, then runs
# dodgecrater-load at each size of a list and prints one table: the chunks' latency, the
# page's, the time from a run's last chunk to its verdict, and the verdicts. The last line
# names the largest size whose chunks answered within 50 ms and whose verdicts came within
# 5 s (99th percentiles), every verdict reached.
#   bench/load.sh [--runs-list "10 20 40"] [--readers 100] [--single] [--sqlite]
#                 [--database URL] [--build DIR] [--out DIR] [--interval-ms MS]
#                 [--server-args "ARGS"] [--recording FILE]
# --single: one --role both server (web servers do not share runs yet); --sqlite: that one
# server on an SQLite file; --database: an existing empty PostgreSQL database instead of a
# cluster of its own; --server-args: more options for every server; --recording: that
# recording, made for the day's seed, rather than one made here. --out keeps each size's
# JSON (load-N.json) and the servers' logs.
# Exits 1 when a load run failed (a run without a verdict, a failed request).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs_list="10 20 40"
readers=100
single=0
sqlite=0
database=""
build="$root/build"
out=""
interval_ms=2000
server_args=()
given_recording=""
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
  --runs-list) runs_list=$2; shift 2 ;;
  --readers) readers=$2; shift 2 ;;
  --single) single=1; shift ;;
  --sqlite) sqlite=1; single=1; shift ;;
  --database) database=$2; shift 2 ;;
  --build) build=$2; shift 2 ;;
  --out) out=$2; shift 2 ;;
  --interval-ms) interval_ms=$2; shift 2 ;;
  --recording) given_recording=$(realpath "$2"); shift 2 ;;
  --server-args) read -ra server_args <<<"$2"; shift 2 ;;
  *) sed -n '9,17p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
  esac
done

build=$(cd "$build" && pwd)

# A cluster of its own, unless told where the database is: the script again, under the
# helper that starts PostgreSQL and stops it at the end.
if [ "$sqlite" -eq 0 ] && [ -z "$database" ]; then
  if [ -z "${DODGECRATER_TEST_POSTGRES:-}" ]; then
    exec "$root/tests/server/with_postgres.sh" "${BASH_SOURCE[0]}" "${args[@]}"
  fi
  database=$DODGECRATER_TEST_POSTGRES
fi

for program in dodgecrater-server dodgecrater dodgecrater-bench dodgecrater-load; do
  if [ ! -x "$build/$program" ]; then
    echo "load.sh: no $program in $build (build it first)" >&2
    exit 2
  fi
done

work=$(mktemp -d /tmp/dodgecrater-load-XXXXXX)
[ -n "$out" ] || out=$work
mkdir -p "$out"
[ "$sqlite" -eq 0 ] || database="$work/scores.sqlite"
pids=()
roles=()
# shellcheck disable=SC2317 # called by the trap below
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill -TERM "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do
    wait "$p" 2>/dev/null || true
  done
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# start_server ROLE NAME: one server on a port the system picks; its URL in $url.
start_server() {
  local role=$1 log="$out/server-$2.log"
  "$build/dodgecrater-server" --role "$role" --listen 127.0.0.1:0 --database "$database" \
    --game "$build/dodgecrater" --game-data "$build/data" "${server_args[@]}" 2>"$log" &
  pids+=($!)
  roles+=("$role")
  for _ in $(seq 600); do
    url=$(grep -o 'listening on http://127\.0\.0\.1:[0-9]*' "$log" | head -n 1 | sed 's/listening on //' || true)
    [ -z "$url" ] || return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "load.sh: the $role server did not start:" >&2
  cat "$log" >&2
  exit 1
}

servers=()
if [ "$single" -eq 1 ]; then
  start_server both 1
  servers+=(--server "$url")
  first=$url
else
  start_server web 1
  servers+=(--server "$url")
  first=$url
  start_server web 2
  servers+=(--server "$url")
  start_server check 3
  start_server check 4
fi

# The day's seed, from a daily run asked for and left to expire.
seed=$(curl -sf -X POST -H 'Content-Type: application/json' \
  -d '{"name": "load-seed", "daily": true}' "$first/api/runs" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["seed"])') || {
  echo "load.sh: $first gave no daily run to learn the day's seed from" >&2
  exit 1
}
recording="$work/run.dcr"
if [ -n "$given_recording" ]; then
  recording=$given_recording
else
  "$build/dodgecrater-bench" --record-run "$recording" "$seed" >"$out/recording.txt"
fi

# cpu_ms ROLE: the CPU time (ms) the servers of that role used so far, their ended checks
# included (a check's game is their child, waited for); "postgres": the database's
# processes alive now, which are the servers' pooled connections for the most part.
cpu_ms() {
  local i ticks=0 hz
  hz=$(getconf CLK_TCK)
  if [ "$1" = postgres ]; then
    for i in $(pgrep -x postgres); do
      ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$i/stat" 2>/dev/null || echo 0)))
    done
  else
    for i in "${!pids[@]}"; do
      [ "${roles[$i]}" = "$1" ] || continue
      ticks=$((ticks + $(awk '{print $14 + $15 + $16 + $17}' "/proc/${pids[$i]}/stat")))
    done
  fi
  echo $((ticks * 1000 / hz))
}
cpu_roles=(web check both postgres)

printf '%6s | %-17s | %8s | %13s | %-11s | %s\n' N "chunk p50/p99 ms" "page p99" "check lag p99" "verdicts ok" "CPU cores used: web check both postgres"
status=0
best=none
for n in $runs_list; do
  rc=0
  before=()
  for r in "${cpu_roles[@]}"; do before+=("$(cpu_ms "$r")"); done
  started=$(date +%s%N)
  "$build/dodgecrater-load" "${servers[@]}" --recording "$recording" --runs "$n" \
    --readers "$readers" --interval-ms "$interval_ms" --names "load$n" --json \
    >"$out/load-$n.json" 2>"$out/load-$n.err" || rc=$?
  if [ "$rc" -ne 0 ]; then
    status=1
  fi
  if ! row=$(python3 - "$out/load-$n.json" <<'EOF'
import json, sys
j = json.loads(open(sys.argv[1]).read().strip().splitlines()[-1])
c, p, l = j["chunk_ms"], j["page_ms"], j["check_lag_ms"]
within = j["ok"] and c["p99"] <= 50 and l["p99"] <= 5000
print("%6d | %7.1f / %7.1f | %8.1f | %13.1f | %d/%d%s|%d" % (
    j["runs"], c["median"], c["p99"], p["p99"], l["p99"], j["ranked"] + j["duplicate"],
    j["runs"], "" if j["ok"] else " (failed)", within))
EOF
  ); then
    printf '%6s | dodgecrater-load stopped: %s\n' "$n" "$(tail -n 1 "$out/load-$n.err" | sed "s/^dodgecrater-load: //")"
    status=1
    continue
  fi
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  cores=""
  for i in "${!cpu_roles[@]}"; do
    cores+=$(awk -v a="${before[$i]}" -v b="$(cpu_ms "${cpu_roles[$i]}")" -v t="$elapsed_ms" \
      'BEGIN {printf " %.2f", (b - a) / t}')
  done
  echo "${row%|*} |${cores}"
  [ "${row##*|}" -eq 0 ] || best=$n
done
echo "largest N with chunk p99 <= 50 ms and check lag p99 <= 5000 ms: $best"
exit $status
