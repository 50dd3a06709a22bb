#!/usr/bin/env bash
# Installs what is missing, builds the game and its default data, and starts the game.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
# The tests need GoogleTest, which a player does not; test.sh turns them on again.
configure_dir build -DCMAKE_BUILD_TYPE="$PLAIN_BUILD_TYPE" -DDODGECRATER_TESTS=OFF \
  -DDODGECRATER_SANITIZE=OFF
# Only what a player needs: the game and its data, not the tools, the benchmark or the
# fuzz driver.
build_dir build dodgecrater dodgecrater_data
cd "$ROOT/build"
exec ./dodgecrater
