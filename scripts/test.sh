#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test under a virtual
# X display with Mesa's software OpenGL.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TEST_PACKAGES=(
  googletest libgtest-dev xvfb xauth xdotool x11-apps
  desktop-file-utils appstream ccache
  # a bitmap font and zlib for the hostile-data tests
  xfonts-base zlib1g-dev
  # the Debian package, lintian, the manual page check, the runs on sdl12-compat
  build-essential dpkg-dev debhelper lintian man-db libsdl1.2-compat
)
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || exit 1

# ccache, when there, keeps compiled objects between runs and between build folders of
# this tree that compile the same thing; without it the builds are the same, only slower.
CACHE=()
if command -v ccache >/dev/null; then
  CACHE=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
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
# test without one after five minutes.
run_tests() {
  "${XVFB[@]}" ctest --test-dir "$ROOT/$1" --output-on-failure -j 2 --timeout 300
}

# The plain build first: its results come early, and its failures are the easier to read.
status=0
echo "== plain build"
build_dir build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CACHE[@]}" || exit 1
run_tests build || status=1
# The Debian package, built without its test suite (the suites above are the same tests),
# then lintian (no error, no warning; info and pedantic tags are shown), then its tree and
# the installed game played as an unprivileged user.
echo "== Debian package"
package_dir=$ROOT/dist
version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
if DEB_BUILD_OPTIONS="nocheck parallel=2" bash "$ROOT/scripts/package.sh" "$package_dir"; then
  lint_start=$SECONDS
  lintian --fail-on error,warning --display-info --pedantic \
    "$package_dir/dodgecrater_${version}_${arch}.changes" || status=1
  echo "lintian took $((SECONDS - lint_start)) s"
  bash "$ROOT/tests/package/check_package.sh" "$package_dir/dodgecrater_${version}_${arch}.deb" ||
    status=1
else
  status=1
fi

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
build_dir build-asan -DCMAKE_BUILD_TYPE=Debug -DDODGECRATER_SANITIZE=ON "${CACHE[@]}" || exit 1
run_tests build-asan || status=1

exit $status
