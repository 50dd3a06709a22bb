#!/usr/bin/env bash
# with_postgres.sh COMMAND... -- runs COMMAND with DODGECRATER_TEST_POSTGRES set to the URL of
# a PostgreSQL cluster made for it: initdb into a temporary folder, served by pg_ctl on a
# socket folder of its own (no TCP port at all), as an unprivileged user (initdb refuses
# root: as root, the cluster belongs to "nobody"), stopped and removed at the end.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "with_postgres.sh: PostgreSQL's server (Debian package postgresql) is not installed" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/dodgecrater-pg-XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$dir"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf -- "$dir"
}
trap stop EXIT

start=$SECONDS
(cd "$dir" && "${as[@]}" "$bin/initdb" -D "$dir/data" -U dodgecrater --auth=trust \
  --no-sync -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1) || {
  cat "$dir/initdb.log" >&2
  exit 1
}
(cd "$dir" && "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=on" start \
  >/dev/null) || {
  cat "$dir/server.log" >&2
  exit 1
}
echo "with_postgres.sh: PostgreSQL up in $((SECONDS - start)) s" >&2
export DODGECRATER_TEST_POSTGRES="postgresql:///postgres?host=$dir&user=dodgecrater"
status=0
"$@" || status=$?
exit $status
