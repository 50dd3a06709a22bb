#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test under a virtual
# X display with Mesa's software OpenGL.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TEST_PACKAGES=(
  googletest libgtest-dev xvfb xauth xdotool x11-apps
  desktop-file-utils appstream
  # the Debian package, lintian, the manual page check, the runs on sdl12-compat
  build-essential dpkg-dev debhelper ccache lintian man-db libsdl1.2-compat
)
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || exit 1

set -e
build_dir build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_dir build-asan -DCMAKE_BUILD_TYPE=Debug -DDODGECRATER_SANITIZE=ON
set +e

# The same screen for every run: big enough for the 1280 x 1024 full-screen mode.
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")
export SDL_AUDIODRIVER=dummy
# Any sanitizer report fails the run. Leak checking is off: the X, SDL and Mesa
# libraries keep memory to the end by design, some of it from modules unloaded by then.
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
"${XVFB[@]}" ctest --test-dir "$ROOT/build-asan" --output-on-failure -j 2 || status=1
echo "== plain build"
"${XVFB[@]}" ctest --test-dir "$ROOT/build" --output-on-failure -j 2 || status=1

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
exit $status
