# common.sh -- shared by play.sh, test.sh and package.sh: install what is missing,
# configure, build, copy the tree. Sourced, not run.
# shellcheck shell=bash disable=SC2034 # the variables are for the scripts that source this

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian 12 packages the build needs.
BUILD_PACKAGES=(
  g++ cmake make pkg-config
  libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libfreetype-dev libjpeg-dev libpng-dev fonts-dejavu-core libasound2-dev
  nettle-dev libx11-dev
  # --submit in the game
  libcurl4-openssl-dev
  # the leaderboard server
  libcpp-httplib-dev libsqlite3-dev libpq-dev libssl-dev nlohmann-json3-dev
  # its player names: ICU's normaliser and confusable skeletons
  libicu-dev
)

# build/ is configured the same way by play.sh and by test.sh (which turns the tests on),
# so that the test command after the play command compiles nothing of the game again.
PLAIN_BUILD_TYPE=RelWithDebInfo

# Installs the packages given that are not installed yet (sudo when not root).
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures one build directory: configure_dir DIR [cmake options...]
# ccache, when there, keeps compiled objects between runs and between the build folders
# and copies of this tree that compile the same thing; without it the builds are the
# same, only slower. (Looked for here, not when this file is sourced: the scripts may
# have just installed it.)
configure_dir() {
  local dir="$1"
  shift
  local cache=()
  if command -v ccache >/dev/null; then
    cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
  fi
  cmake -S "$ROOT" -B "$ROOT/$dir" "${cache[@]}" "$@"
}

# Builds one configured build directory, all of it or the targets given:
# build_dir DIR [TARGET...]
build_dir() {
  local dir="$1"
  shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$ROOT/$dir" -j "$(nproc)" "${targets[@]}"
}

# Copies the tree's files into DEST (under git: tracked files and new ones that are not
# ignored; otherwise everything but the build results), so that what is built there is
# what a clean clone would build: copy_tree DEST
copy_tree() {
  local dest="$1"
  mkdir -p "$dest"
  if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Deleted files that git still tracks are left out.
    git -C "$ROOT" ls-files -z -co --exclude-standard |
      while IFS= read -r -d '' f; do
        if [ -e "$ROOT/$f" ] || [ -L "$ROOT/$f" ]; then printf '%s\0' "$f"; fi
      done |
      tar -C "$ROOT" --null -T - -cf - | tar -C "$dest" -xf -
  else
    tar -C "$ROOT" --exclude='./build*' --exclude=./dist --exclude=./.git --exclude='./obj-*' \
      -cf - . |
      tar -C "$dest" -xf -
  fi
}
