#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test under a virtual
# X display with Mesa's software OpenGL; between the two, checks play.sh and builds and
# checks the Debian package, installed on a fresh minimal Debian root too.
#   test.sh                    all of it
#   test.sh --configure-only   only configures the two builds, as the full run does
# It ends with a summary: one line per step, passed, failed or skipped (with the reason)
# and its time, then one line that says whether the run passed and, if not, which steps
# failed. The exit status is 1 exactly when a step failed.
# DODGECRATER_REQUIRE_FRESH_ROOT=1 (CI sets it) fails the fresh-root check where it would
# otherwise be skipped: in a chroot, a container without mount namespaces, without root,
# or without the package archive.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure_only=false
case "${1:-}" in
"") ;;
--configure-only) configure_only=true ;;
*)
  echo "usage: test.sh [--configure-only]" >&2
  exit 2
  ;;
esac

TEST_PACKAGES=(
  googletest libgtest-dev xvfb xauth xdotool x11-apps x11-utils
  desktop-file-utils appstream ccache
  # a bitmap font and zlib for the hostile-data tests
  xfonts-base zlib1g-dev
  # the Debian package, lintian, the manual page check, the runs on sdl12-compat
  build-essential dpkg-dev debhelper lintian man-db libsdl1.2-compat
  # the fresh Debian root the package is installed on
  mmdebstrap
  # the leaderboard server's tests: a PostgreSQL cluster of their own, a headless browser;
  # the stand-in leaderboard that --submit is tested against
  postgresql chromium python3
  # the online end-to-end runs ask the server with it
  curl
)

# The two builds, each with its tests on whatever its cache holds: play.sh configures
# build/ with them off, and a build without tests would have nothing to run.
configure_plain() {
  configure_dir build -DCMAKE_BUILD_TYPE="$PLAIN_BUILD_TYPE" -DDODGECRATER_TESTS=ON \
    -DDODGECRATER_SANITIZE=OFF
}
configure_asan() {
  configure_dir build-asan -DCMAKE_BUILD_TYPE=Debug -DDODGECRATER_TESTS=ON \
    -DDODGECRATER_SANITIZE=ON
}
if $configure_only; then
  install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || exit 1
  configure_plain && configure_asan
  exit
fi

# The same screen for every run: big enough for the 1280 x 1024 full-screen mode.
# -noreset: otherwise Xvfb resets whenever its last client leaves, and SDL 1.2's second
# connection at start-up can arrive during the reset and be refused.
XVFB=(xvfb-run -a -s "-noreset -screen 0 1280x1024x24")
export SDL_AUDIODRIVER=dummy
# Any sanitizer report fails the run. Leak checking is off: the X, SDL and Mesa
# libraries keep memory to the end by design, some of it from modules unloaded by then.
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each step is a function run by `step`, which times it and keeps a line for the summary.
# A step returns 0 when it passed, 77 when it was skipped and anything else when it
# failed; it may leave its reason (why it failed or was skipped) in the file named by
# $DODGECRATER_STEP_NOTE, whose last line the summary shows. The checks this script calls
# write their skip reasons there too.
steps_log=$(mktemp -d "${TMPDIR:-/tmp}/dodgecrater-test-XXXXXX") || exit 1
trap 'rm -rf -- "$steps_log"' EXIT
export DODGECRATER_STEP_NOTE=$steps_log/note
summary=()
failed=()
skipped=()
note() { echo "$*" >>"$DODGECRATER_STEP_NOTE"; }
duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}
step() {
  local name=$1 start=$SECONDS rc reason=
  shift
  : >"$DODGECRATER_STEP_NOTE"
  echo "== $name"
  "$@"
  rc=$?
  reason=$(grep . "$DODGECRATER_STEP_NOTE" | tail -n 1)
  local took
  took=$(duration $((SECONDS - start)))
  case $rc in
  0) summary+=("$(printf '%-28s passed   %s' "$name" "$took")") ;;
  77)
    skipped+=("$name")
    summary+=("$(printf '%-28s skipped  %s: %s' "$name" "$took" "${reason:-no reason given}")")
    ;;
  *)
    failed+=("$name")
    summary+=("$(printf '%-28s FAILED   %s%s' "$name" "$took" "${reason:+: $reason}")")
    ;;
  esac
  echo "== $name: took $took"
}
# A step that cannot run because an earlier one failed: skipped, with that reason.
skip_step() {
  skipped+=("$1")
  summary+=("$(printf '%-28s skipped  %s' "$1" "$2")")
}

# Two tests at a time (two cores); a test that hangs fails at its own timeout, and any
# test without one after five minutes. A build that lists no tests fails. CTest's output
# is shown as it comes; its count of failures becomes the step's reason.
run_tests() {
  local log=$steps_log/ctest.log
  "${XVFB[@]}" ctest --test-dir "$ROOT/$1" --output-on-failure --no-tests=error -j 2 \
    --timeout 300 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] && return 0
  note "$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1 ||
    echo "ctest exited with status $rc")"
  return 1
}
build_and_test() {
  local dir=$1 configure=$2
  "$configure" || { note "cmake could not configure $dir/"; return 1; }
  build_dir "$dir" || { note "the build in $dir/ failed"; return 1; }
  run_tests "$dir"
}

install_step() {
  install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" ||
    { note "apt could not install the packages the build and tests need"; return 1; }
}

# The README's two commands in their order, on a copy of this tree: play.sh (its game
# quit with Escape), then this script's configure step, which must bring back every
# test of the plain build above.
play_then_test_step() {
  "${XVFB[@]}" bash "$ROOT/tests/scripts/check_play_then_test.sh" "$ROOT/build" ||
    { note "play.sh, then test.sh --configure-only, did not give back the plain build"; return 1; }
}

# The Debian package, built without its test suite (the suites above are the same tests),
# then lintian (no error, no warning; info and pedantic tags are shown), then its tree and
# the unpacked game played as an unprivileged user.
package_dir=$ROOT/dist
version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$package_dir/dodgecrater_${version}_${arch}.deb
package_step() {
  rm -f -- "$deb"
  DEB_BUILD_OPTIONS="nocheck parallel=2" bash "$ROOT/scripts/package.sh" "$package_dir" ||
    { note "the package did not build"; return 1; }
  local start=$SECONDS ok=0
  echo "-- lintian"
  lintian --fail-on error,warning --display-info --pedantic \
    "$package_dir/dodgecrater_${version}_${arch}.changes" || { note "lintian"; ok=1; }
  echo "lintian took $((SECONDS - start)) s"
  echo "-- the package's tree, and its game played"
  bash "$ROOT/tests/package/check_package.sh" "$deb" || { note "check_package.sh"; ok=1; }
  [ "$ok" -eq 0 ] || note "failed: $(grep -v '^failed: ' "$DODGECRATER_STEP_NOTE" | paste -sd, -)"
  return "$ok"
}

# The package installed with apt on a fresh minimal Debian root, its installed tests run
# there, and purged. Where such a root cannot be made here the check says why and is
# skipped, or fails when DODGECRATER_REQUIRE_FRESH_ROOT=1.
fresh_root_step() {
  # Whether the root can be made here is known before any display is started.
  bash "$ROOT/tests/package/check_fresh_root.sh" --probe "$deb" || return
  "${XVFB[@]}" bash "$ROOT/tests/package/check_fresh_root.sh" "$deb"
}

# The plain build first: its results come early, and its failures are the easier to read.
step "packages" install_step
if [ ${#failed[@]} -eq 0 ]; then
  step "plain tests" build_and_test build configure_plain
  step "play-then-test check" play_then_test_step
  step "package build and checks" package_step
  if [ -f "$deb" ]; then
    step "fresh-root check" fresh_root_step
  elif [ "${DODGECRATER_REQUIRE_FRESH_ROOT:-0}" = 1 ]; then
    failed+=("fresh-root check")
    summary+=("$(printf '%-28s FAILED   required, but there is no package to install' \
      "fresh-root check")")
  else
    skip_step "fresh-root check" "no package to install"
  fi
  step "sanitizer tests" build_and_test build-asan configure_asan
else
  for name in "plain tests" "play-then-test check" "package build and checks" \
    "fresh-root check" "sanitizer tests"; do
    skip_step "$name" "the packages they need are missing"
  done
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: FAILED: $(printf '%s, ' "${failed[@]}" | sed 's/, $//')" \
    "($(duration "$SECONDS") in all)"
  exit 1
fi
echo "test.sh: passed${skipped[0]:+, skipped: $(printf '%s, ' "${skipped[@]}" | sed 's/, $//')}" \
  "($(duration "$SECONDS") in all)"
exit 0
