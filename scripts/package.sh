#!/usr/bin/env bash
# Builds the Debian package of Dodgecrater from this tree:
#   package.sh [OUTPUT_DIR]      (default: dist/ at the root of the tree)
# The tree's files are copied to build-deb/ first (under git: tracked files and new ones
# that are not ignored), so the build leaves the tree as it was and builds only what a
# clean clone would. The .deb, .buildinfo and .changes end up in OUTPUT_DIR.
# DEB_BUILD_OPTIONS is passed on (nocheck: the test suite is neither built nor run);
# parallel=2 is the default.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out=${1:-$ROOT/dist}
install_missing build-essential dpkg-dev debhelper ccache

# Always the same folder, so that ccache finds the objects of the previous build (the
# build path is part of the compiler flags).
work=$ROOT/build-deb
rm -rf -- "$work"
src=$work/dodgecrater
copy_tree "$src"

cd "$src"
options=${DEB_BUILD_OPTIONS-parallel=2}
# The nocheck option comes with the build profile of the same name, which leaves the
# test tools out of the build dependencies.
deps_args=()
build_args=()
case " $options " in
*" nocheck "*)
  deps_args=(-P nocheck)
  build_args=(--build-profiles=nocheck)
  ;;
esac
if ! dpkg-checkbuilddeps "${deps_args[@]}" 2>/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q \
    --no-install-recommends "${deps_args[@]}" ./
fi

# debhelper gives the build a HOME of its own, which would hide ccache's usual folder.
export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
start=$SECONDS
# The build's output goes to its log; what it is doing is shown a line at a time: each
# debhelper stage as it starts, and the compiler's progress at most every 30 s.
log=$work/build.log
echo "Building the package (its log: $log)"
PATH=/usr/lib/ccache:$PATH DEB_BUILD_OPTIONS=$options \
  dpkg-buildpackage -us -uc -b "${build_args[@]}" >"$log" 2>&1 &
builder=$!
shown_stage='' shown_percent='' shown_at=$SECONDS
while kill -0 "$builder" 2>/dev/null; do
  sleep 5
  stage=$(grep -oE '^[[:space:]]+(debian/rules override_)?dh_[a-z0-9_]+' "$log" | tail -n 1 |
    sed 's/.*override_//; s/[[:space:]]//g' || true)
  percent=$(grep -oE '^\[ *[0-9]+%\]' "$log" | tail -n 1 | tr -dc '0-9' || true)
  if [ -n "$stage" ] && [ "$stage" != "$shown_stage" ]; then
    echo "  $(printf '%4d' $((SECONDS - start))) s  $stage${percent:+ (compiled: $percent%)}"
    shown_stage=$stage shown_percent=$percent shown_at=$SECONDS
  elif [ -n "$percent" ] && [ "$percent" != "$shown_percent" ] &&
    [ $((SECONDS - shown_at)) -ge 30 ]; then
    echo "  $(printf '%4d' $((SECONDS - start))) s  $stage: compiled $percent%"
    shown_percent=$percent shown_at=$SECONDS
  fi
done
wait "$builder" ||
  { tail -n 60 "$log" >&2; echo "package build failed" >&2; exit 1; }

version=$(dpkg-parsechangelog -S Version)
mkdir -p "$out"
# The game's package, its debug symbols, and the .buildinfo and .changes.
for f in "$work"/dodgecrater*_"$version"_*; do
  mv -f -- "$f" "$out/"
done
echo "Built in $((SECONDS - start)) s:"
ls -l "$out"/dodgecrater*_"$version"_*
