#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test under a virtual
# X display with Mesa's software OpenGL; between the two, checks play.sh and builds and
# checks the Debian package, installed on a fresh minimal Debian root too.
#   test.sh                    all of it
#   test.sh --configure-only   only configures the two builds, as the full run does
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
)
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || exit 1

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

# Two tests at a time (two cores); a test that hangs fails at its own timeout, and any
# test without one after five minutes. A build that lists no tests fails.
run_tests() {
  "${XVFB[@]}" ctest --test-dir "$ROOT/$1" --output-on-failure --no-tests=error -j 2 \
    --timeout 300
}

# The plain build first: its results come early, and its failures are the easier to read.
status=0
echo "== plain build"
{ configure_plain && build_dir build; } || exit 1
run_tests build || status=1

# The README's two commands in their order, on a copy of this tree: play.sh (its game
# quit with Escape), then this script's configure step, which must bring back every
# test of the plain build above.
echo "== play.sh, then the test command's configure step"
start=$SECONDS
"${XVFB[@]}" bash "$ROOT/tests/scripts/check_play_then_test.sh" "$ROOT/build" || status=1
echo "play.sh check took $((SECONDS - start)) s"

# The Debian package, built without its test suite (the suites above are the same tests),
# then lintian (no error, no warning; info and pedantic tags are shown), then its tree and
# the unpacked game played as an unprivileged user, then the package installed with apt
# on a fresh minimal Debian root, played there and purged.
echo "== Debian package"
package_dir=$ROOT/dist
version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$package_dir/dodgecrater_${version}_${arch}.deb
if DEB_BUILD_OPTIONS="nocheck parallel=2" bash "$ROOT/scripts/package.sh" "$package_dir"; then
  start=$SECONDS
  lintian --fail-on error,warning --display-info --pedantic \
    "$package_dir/dodgecrater_${version}_${arch}.changes" || status=1
  echo "lintian took $((SECONDS - start)) s"
  bash "$ROOT/tests/package/check_package.sh" "$deb" || status=1
  start=$SECONDS
  "${XVFB[@]}" bash "$ROOT/tests/package/check_fresh_root.sh" "$deb" || status=1
  echo "fresh root check took $((SECONDS - start)) s"
else
  status=1
fi

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
{ configure_asan && build_dir build-asan; } || exit 1
run_tests build-asan || status=1

exit $status
