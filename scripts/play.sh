#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game with its default data.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
build_dir build -DCMAKE_BUILD_TYPE=Release -DDODGECRATER_TESTS=OFF
cd "$ROOT/build"
exec ./dodgecrater
