#!/usr/bin/env bash
# load_smoke.sh BUILD [--sanitized] -- the load run at its smallest: one server alone on
# SQLite, five runs of one game sent at their pace by dodgecrater-load from bench/load.sh,
# two readers. Five, one more than an address may have under way: the fifth is only made
# because the runs come from addresses of their own. The first run ranks, the other four are
# the same game and are refused as its duplicates after their checks, every slice of every
# run is answered, no request fails.
# Then a recording made for another seed than the day's: the load run stops at its first
# run, saying so. Latencies are printed, never judged here.
set -euo pipefail

build=$1
server_args=""
[ "${2:-}" != --sanitized ] || server_args="--verify-memory 0" # the sanitizers reserve terabytes
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(mktemp -d /tmp/dodgecrater-load-smoke-XXXXXX)
trap 'rm -rf -- "$out"' EXIT

status=0
"$root/bench/load.sh" --sqlite --runs-list 5 --readers 2 --build "$build" --out "$out" \
  --server-args "$server_args" || status=$?
if [ ! -s "$out/load-5.json" ]; then
  echo "load_smoke.sh: no summary from dodgecrater-load (status $status)" >&2
  cat "$out"/*.err "$out"/server-*.log >&2 2>/dev/null || true
  exit 1
fi
python3 - "$out/load-5.json" <<'PY' || { cat "$out/load-5.err" "$out"/server-*.log >&2; exit 1; }
import json, sys
j = json.loads(open(sys.argv[1]).read())
# A chunk at each interval while the game is played, then the whole file at its end.
slices = len(range(0, j["play_ms"], j["interval_ms"])) + 1
want = {"ok": True, "failed_requests": 0, "no_verdict": 0, "ranked": 1, "duplicate": 4,
        "refused": 0, "chunks": 5 * slices, "verdicts timed": 5}
got = dict(j, chunks=j["chunk_ms"]["count"], **{"verdicts timed": j["check_lag_ms"]["count"]})
wrong = {k: got[k] for k in want if got[k] != want[k]}
if j["page_ms"]["count"] < 2:
    wrong["pages read"] = j["page_ms"]["count"]
if wrong:
    sys.exit("load_smoke.sh: expected %s, got %s\n%s" % (
        {k: want.get(k, ">= 2") for k in wrong}, wrong, json.dumps(j)))
print(json.dumps(j))
PY
[ "$status" -eq 0 ] || { echo "load_smoke.sh: load.sh exited $status" >&2; exit 1; }

# Seed 7 is not the day's seed but once in four billion days.
"$build/dodgecrater-bench" --record-run "$out/other-seed.dcr" 7 >/dev/null
status=0
table=$("$root/bench/load.sh" --sqlite --runs-list 2 --readers 1 --build "$build" \
  --out "$out/other" --server-args "$server_args" --recording "$out/other-seed.dcr") || status=$?
echo "$table"
if [ "$status" -eq 0 ] ||
  ! grep -q "dodgecrater-load stopped: the recording was made for seed 7 but" <<<"$table"; then
  echo "load_smoke.sh: a recording for another seed was not stopped at once (status $status)" >&2
  exit 1
fi
