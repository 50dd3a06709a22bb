#!/usr/bin/env bash
# Installs what is missing, builds the game and its tests twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test under a virtual
# X display with Mesa's software OpenGL.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TEST_PACKAGES=(
  googletest libgtest-dev xvfb xauth xdotool
  desktop-file-utils appstream ccache
  xfonts-base zlib1g-dev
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
echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
build_dir build-asan -DCMAKE_BUILD_TYPE=Debug -DDODGECRATER_SANITIZE=ON "${CACHE[@]}" || exit 1
run_tests build-asan || status=1
exit $status
