# xdo.sh -- sourced by the end-to-end scripts: xdotool with a few retries.
# Every test server runs with -noreset, so a refused connection is not expected; the
# retries are a safety net for a server that is still starting or is busy.
xdo() {
  local i out
  for i in $(seq 1 30); do
    if out="$(xdotool "$@" 2>/dev/null)"; then
      printf '%s' "$out"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
