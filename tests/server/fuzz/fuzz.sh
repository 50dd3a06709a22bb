#!/bin/bash
# fuzz.sh -- builds the server's libFuzzer target with clang (address and undefined-behaviour
# sanitizers) and runs it for SECONDS (default 180) from a few seed requests, names and
# verdicts. Run by hand: bash tests/server/fuzz/fuzz.sh [SECONDS] [WORK_FOLDER]
# Needs clang (Debian package clang) and the server's build packages (scripts/common.sh).
# Exit status: 0 when it ran its time with nothing found, 1 when it found something (the
# input is left in WORK_FOLDER as crash-*), 77 when it cannot run here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-180}
work=${2:-$root/build/fuzz}
if ! command -v clang++ >/dev/null; then
    echo "skipped: clang++ is not installed (Debian package clang)" >&2
    exit 77
fi
mkdir -p "$work/corpus"
cd "$work"
version=$(sed -n 's/^project(dodgecrater VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
clang++ -O1 -g -std=c++17 -o fake-game "$root/tests/server/fake_game.cpp"
# shellcheck disable=SC2046
clang++ -O1 -g -std=c++17 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" $(pkg-config --cflags cpp-httplib libpq sqlite3 openssl icu-uc icu-i18n) \
    -DDODGECRATER_VERSION="\"$version\"" -o fuzz-requests \
    "$here/fuzz_requests.cpp" "$root"/server/{options,store,store_sqlite,store_postgres,verdict,verifier,web,page,names,sandbox}.cpp \
    $(pkg-config --libs cpp-httplib libpq sqlite3 openssl icu-uc icu-i18n) -lpthread

# Seeds: the first byte picks the part (0 a request, 1 a name, 2 a verdict).
seed() { printf '%b' "$2" >"corpus/seed-$1"; }
seed get '\000GET /?page=2 HTTP/1.1\r\nHost: x\r\n\r\n'
seed api '\000GET /api/scores?offset=1&limit=5 HTTP/1.1\r\nHost: x\r\n\r\n'
seed one '\000GET /api/scores/1 HTTP/1.1\r\nHost: x\r\n\r\n'
seed replay '\000GET /replays/1.dcr HTTP/1.1\r\nHost: x\r\n\r\n'
body='--b\r\nContent-Disposition: form-data; name="name"\r\n\r\n<b>x</b>\r\n--b\r\nContent-Disposition: form-data; name="replay"; filename="r.dcr"\r\nContent-Type: application/octet-stream\r\n\r\nmatch 5\r\n--b--\r\n'
length=$(printf '%b' "$body" | wc -c)
seed post "\\000POST /api/scores HTTP/1.1\\r\\nHost: x\\r\\nContent-Type: multipart/form-data; boundary=b\\r\\nContent-Length: $length\\r\\n\\r\\n$body"
seed form "\\000POST /submit HTTP/1.1\\r\\nHost: x\\r\\nContent-Type: multipart/form-data; boundary=b\\r\\nContent-Length: $length\\r\\n\\r\\n$body"
seed name '\001  Zoë <b>&</b> '
seed verdict '\002{"verdict":"matched","status":0,"playable":true,"game_id":"'"$(printf 'a%.0s' $(seq 64))"'","game_version":"1.0.0","frames":100,"play_time_ms":2000,"games":[{"final_score":5,"frames":100,"play_time_ms":2000}]}'

# The store and the checks' folders go to a fresh folder in the work folder.
rm -rf "$work/tmp"
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
export DODGECRATER_FUZZ_GAME=$work/fake-game
export ASAN_OPTIONS=detect_leaks=0
if ./fuzz-requests -max_total_time="$seconds" -max_len=4096 -timeout=20 -print_final_stats=1 \
    corpus >fuzz.log 2>&1; then
    tail -n 12 fuzz.log
    echo "fuzz: $seconds s, nothing found; corpus in $work/corpus"
else
    tail -n 40 fuzz.log
    echo "fuzz: found something; see $work/fuzz.log and $work/crash-*" >&2
    exit 1
fi
