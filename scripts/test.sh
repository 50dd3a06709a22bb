#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test under a virtual
# X display with Mesa's software OpenGL.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TEST_PACKAGES=(
  googletest libgtest-dev xvfb xauth xdotool
  desktop-file-utils appstream
)
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" || exit 1

set -e
build_dir build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_dir build-asan -DCMAKE_BUILD_TYPE=Debug -DDODGECRATER_SANITIZE=ON
set +e

# The same screen for every run: big enough for the 1280 x 1024 full-screen mode.
# -noreset: otherwise Xvfb resets whenever its last client leaves, and SDL 1.2's second
# connection at start-up can arrive during the reset and be refused.
XVFB=(xvfb-run -a -s "-noreset -screen 0 1280x1024x24")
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
exit $status
