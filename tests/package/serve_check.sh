# serve_check.sh -- sourced by the package checks: starts an installed dodgecrater-server
# on a free loopback port with a fresh database and asks it for its page and its scores.
# shellcheck shell=bash

# http_get PORT PATH: the answer of 127.0.0.1:PORT to GET PATH (HTTP/1.0, so that the
# server closes the connection after it), headers and body, within 10 seconds.
http_get() {
    local port=$1 path=$2
    timeout 10 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
        printf "GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" "$2" >&3
        cat <&3' _ "$port" "$path"
}

# serve_check LOG COMMAND...: COMMAND starts the server (it must exec it, so that its
# process is the server's) with `--listen 127.0.0.1:0`, its stderr going to LOG; the port
# it says it listens on is asked for / and /api/scores, and the server stopped with
# SIGTERM. Prints what failed and returns non-zero on any failure.
serve_check() {
    local log=$1 port='' pid answer status=0
    shift
    "$@" 2>"$log" &
    pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log")
        [ -n "$port" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$port" ]; then
        echo "FAIL: the server did not start listening:" >&2
        sed 's/^/  /' "$log" >&2
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return 1
    fi
    answer=$(http_get "$port" / | tr -d '\r')
    if ! grep -q '^HTTP/1\.[01] 200' <<<"$answer" ||
        ! grep -qi '^Content-Type: text/html' <<<"$answer" ||
        ! grep -qi '^Content-Security-Policy: ' <<<"$answer" || ! grep -qi '<table' <<<"$answer"; then
        echo "FAIL: GET / did not give the page with its table and policy:" >&2
        head -n 20 <<<"$answer" | sed 's/^/  /' >&2
        status=1
    fi
    answer=$(http_get "$port" /api/scores | tr -d '\r')
    if ! grep -q '^HTTP/1\.[01] 200' <<<"$answer" ||
        ! grep -qi '^Content-Type: application/json' <<<"$answer" ||
        ! grep -q '"scores":\[\]' <<<"$answer"; then
        echo "FAIL: GET /api/scores did not give an empty list of scores:" >&2
        head -n 20 <<<"$answer" | sed 's/^/  /' >&2
        status=1
    fi
    kill -TERM "$pid"
    wait "$pid" || { echo "FAIL: the server did not stop cleanly on SIGTERM" >&2; status=1; }
    return $status
}
