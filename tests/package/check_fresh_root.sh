#!/bin/bash
# check_fresh_root.sh -- installs a built dodgecrater .deb as a user would on a bare
# system: `apt install` of the file on a fresh minimal Debian root made from this
# machine's apt sources, with apt fetching the dependencies from the archive. The
# installed `dodgecrater` is then played there by an unprivileged user on this machine's
# X display, the package's installed tests (debian/tests) are run there as autopkgtest
# would, and the package purged: nothing of it may be left. The dodgecrater-server
# package beside it is installed with it, its server started in the root by the same
# user on a loopback port, asked for its page and scores, and purged too.
#   check_fresh_root.sh DEB
#   check_fresh_root.sh --probe DEB   only whether the root can be made here (no display
#                                     needed): 0, or 77 or 1 with the reason, as below
# Runs as root, on an X display (xvfb-run). The bare root (mmdebstrap, variant minbase)
# is kept as a tarball in $DODGECRATER_ROOT_CACHE (default /var/cache/dodgecrater-tests),
# named after what it is made from, beside the packages that earlier roots downloaded;
# this machine's own downloaded packages are lent to the roots too.
# Where no such root can be made here (no root, a user namespace, a chroot, a container
# without mount namespaces, no package archive) the check says why and exits 77, which
# test.sh counts as skipped; with DODGECRATER_REQUIRE_FRESH_ROOT=1 it fails instead. The
# reason goes to the file named by $DODGECRATER_STEP_NOTE too, when there is one.
set -u

self=$(realpath "${BASH_SOURCE[0]}")
here=$(dirname "$self")
cache=${DODGECRATER_ROOT_CACHE:-/var/cache/dodgecrater-tests}
host_archives=/var/cache/apt/archives
player=player
# The one line the game may print here: the root has no sound device.
no_sound='dodgecrater: no sound device; playing without sound'

note() {
    [ -z "${DODGECRATER_STEP_NOTE:-}" ] || echo "$*" >>"$DODGECRATER_STEP_NOTE"
}
fail() {
    echo "FAIL: $*" >&2
    note "$*"
    exit 1
}
# The fresh root cannot be made here, through no fault of the package.
cannot() {
    if [ "${DODGECRATER_REQUIRE_FRESH_ROOT:-0}" = 1 ]; then
        fail "required (DODGECRATER_REQUIRE_FRESH_ROOT=1), but cannot run: $*"
    fi
    echo "SKIP: fresh-root check: $*" >&2
    note "$*"
    exit 77
}
# apt's words for an archive it cannot reach, in a log.
unreachable() {
    grep -m1 -E "Temporary failure resolving|Could not resolve|Could not connect|Failed to fetch|Connection failed|Network is unreachable|No route to host" "$1"
}
need() {
    command -v "$1" >/dev/null || fail "$1 is not installed (Debian package $2)"
}

# The roots' downloads go to the cache through hard links (on one file system), so that
# a package is fetched once; the seed offers both download caches to a new root.
seed() {
    local into=$1
    mkdir -p "$into"
    find "$cache/archives" "$host_archives" -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$into" {} + \
        2>/dev/null
    return 0
}
# mmdebstrap's setup hook calls this script with --seed ROOT_ARCHIVES.
if [ "${1:-}" = --seed ]; then
    seed "$2"
    exit
fi

# Everything that mounts runs in a mount namespace of its own, so that no mount outlives
# the check however it ends; the scratch folder is removed from outside, once the
# namespace and its mounts are gone.
probe=false
if [ "${1:-}" = --probe ]; then
    probe=true
    shift
fi
if [ "${1:-}" != --in-namespace ]; then
    deb=${1:-}
    [ -f "$deb" ] || fail "no package at '$deb'"
    [ "$(id -u)" -eq 0 ] || cannot "not root (uid $(id -u)): making and entering the root needs root"
    # Root in a user namespace (an unprivileged container, unshare --user) cannot make
    # device files or mount /proc, which the root's packages and the game need.
    if [ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map 2>/dev/null)" != "0 0 4294967295" ]; then
        cannot "in a user namespace (uid map: $(head -n 1 /proc/self/uid_map 2>/dev/null | tr -s ' ' | sed 's/^ //')): not the machine's root"
    fi
    need unshare util-linux
    # In a chroot, / is not a mount point and its propagation cannot be made private;
    # containers may refuse mount namespaces altogether.
    if ! why=$(unshare --mount --propagation private true 2>&1); then
        if ! mountpoint -q / 2>/dev/null; then
            cannot "/ is not a mount point (a chroot?), so no mount namespace of its own: ${why:-unshare failed}"
        fi
        cannot "no mount namespace here (a container?): ${why:-unshare failed}"
    fi
    ! $probe || exit 0
    scratch=$(mktemp -d "${TMPDIR:-/var/tmp}/dodgecrater-root-XXXXXX") || fail "no scratch folder"
    # apt fetches as its own user, who must reach the lists inside.
    chmod 755 "$scratch"
    trap 'rm -rf --one-file-system -- "$scratch"' EXIT
    unshare --mount --propagation private bash "$self" --in-namespace \
        "$(realpath "$deb")" "$scratch"
    exit
fi
deb=$2
scratch=$3
server_deb=$(dirname "$deb")/$(basename "$deb" | sed 's/^dodgecrater_/dodgecrater-server_/')
[ -f "$server_deb" ] || fail "no server package at $server_deb"

need mmdebstrap mmdebstrap
need chroot coreutils
need flock util-linux
need xdotool xdotool
need xwd x11-apps
[ -n "${DISPLAY:-}" ] || fail "no X display: run under xvfb-run" # (with -noreset, as test.sh does)
display=${DISPLAY#*:}
display=${display%%.*}
socket=/tmp/.X11-unix/X$display
[ -S "$socket" ] || fail "no socket $socket for the display $DISPLAY"

root=$scratch/root
log=$scratch/log
mkdir -p "$cache/archives" "$root" || fail "cannot make $cache/archives"

# The mounts go with the namespace anyway; unmounting them here keeps a failed check's
# messages free of busy mounts.
cleanup() {
    umount "$root/tmp/.X11-unix/X$display" 2>/dev/null
    umount -R "$root/dev" 2>/dev/null
    umount "$root/proc" 2>/dev/null
}
trap cleanup EXIT

# What the bare root is made from: this system's release and apt sources, the options
# below, and the settings with which this machine reaches the archive. The main suite's
# release date joins them, so a new point release makes a new root.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "/etc/os-release names no release"
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -qE '^[[:space:]]*(deb|Types:)' "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || cannot "this machine has no apt sources to make the root from"
aptopts=('Acquire::Languages "none"')
while IFS= read -r line; do
    aptopts+=("$line")
done < <(apt-config dump Acquire::http::Proxy Acquire::https::Proxy \
    Acquire::Check-Valid-Until Acquire::Check-Date)
# The package lists stay in the root, as they do on an installed system: the root's own
# apt-get update then fetches only what changed in the archive since.
options=(--variant=minbase --mode=root --format=tar --skip=cleanup/apt/lists)
for o in "${aptopts[@]}"; do options+=(--aptopt="$o"); done
key=$(
    {
        echo "$codename" "${options[@]}"
        mmdebstrap --version 2>&1
        cat "${sources[@]}"
        grep -h '^Date:' /var/lib/apt/lists/*_dists_"${codename}"_*Release 2>/dev/null
    } | sha256sum | cut -c1-16
)
tarball=$cache/$codename-minbase-$key.tar

start=$SECONDS
if [ ! -s "$tarball" ]; then
    # Made once for every check that waits on the lock.
    exec 9>"$cache/lock"
    flock 9
    if [ ! -s "$tarball" ]; then
        echo "making a bare $codename root with mmdebstrap (a few minutes, once; kept in $cache)"
        TMPDIR=$scratch mmdebstrap "${options[@]}" \
            --setup-hook="bash $(printf %q "$self") --seed \"\$1/var/cache/apt/archives\"" \
            "$codename" "$tarball.part" "${sources[@]}" >"$log" 2>&1 ||
            {
                tail -n 30 "$log" >&2
                rm -f "$tarball.part"
                if reason=$(unreachable "$log"); then
                    cannot "the package archive cannot be reached: $reason"
                fi
                fail "mmdebstrap could not make a $codename root"
            }
        mv "$tarball.part" "$tarball"
        # The roots made from anything else are of no more use.
        find "$cache" -maxdepth 1 -name '*-minbase-*.tar' ! -name "${tarball##*/}" -delete
        echo "made a bare $codename root in $((SECONDS - start)) s: $tarball"
    fi
    flock -u 9
fi
tar -C "$root" -xf "$tarball" || fail "cannot unpack $tarball"

# The root: this machine's name resolution, /proc, /dev, and the X server's socket.
cp -L /etc/resolv.conf "$root/etc/resolv.conf" || fail "cannot copy /etc/resolv.conf"
mount -t proc proc "$root/proc" || cannot "/proc cannot be mounted in the root here"
mount --rbind /dev "$root/dev" || fail "cannot mount /dev in the root"
mkdir -p "$root/tmp/.X11-unix"
touch "$root/tmp/.X11-unix/X$display"
mount --bind "$socket" "$root/tmp/.X11-unix/X$display" || fail "cannot mount $socket in the root"
in_root() { chroot "$root" "$@"; }

# apt install of the file, the dependencies from the archive; Recommends are left out,
# so that the Depends alone must make the game work.
seed "$root/var/cache/apt/archives"
ls "$root/var/cache/apt/archives" >"$scratch/lent"
cp "$deb" "$server_deb" "$root/tmp/" || fail "cannot copy the packages into the root"
start=$SECONDS
echo "installing the package with apt on the fresh root"
in_root apt-get update -q >"$log" 2>&1 || {
    cat "$log" >&2
    if reason=$(unreachable "$log"); then
        cannot "the package archive cannot be reached: $reason"
    fi
    fail "apt-get update failed in the root"
}
updated=$((SECONDS - start))
# The root is thrown away after the check: dpkg need not sync every file it writes.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o Dpkg::Options::=--force-unsafe-io "/tmp/${deb##*/}" "/tmp/${server_deb##*/}" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "apt could not install ${deb##*/} on a fresh root"; }
echo "apt installed the package on a fresh root in $((SECONDS - start)) s, $updated s of them" \
    "apt-get update: $(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$log")" \
    "$(grep -E '^Need to get' "$log")"
# What this root fetched is kept for the next one.
comm -13 <(sort "$scratch/lent") <(ls "$root/var/cache/apt/archives" | sort) | grep '\.deb$' |
    while IFS= read -r f; do
        cp -l -n "$root/var/cache/apt/archives/$f" "$cache/archives/" 2>/dev/null ||
            cp -n "$root/var/cache/apt/archives/$f" "$cache/archives/"
    done
in_root dpkg-query -L dodgecrater >"$scratch/files" || fail "dpkg knows no dodgecrater after the install"
in_root dpkg-query -L dodgecrater-server >>"$scratch/files" ||
    fail "dpkg knows no dodgecrater-server after the install"

# The player: an account of their own, the display's cookie, the game started by its
# name with nothing of this script's environment. The wrapper execs all the way down, so
# its process is the game's; the game's stderr goes to a file of its own.
in_root useradd --create-home --user-group "$player" || fail "cannot add the user $player"
xauth_env=()
if [ -n "${XAUTHORITY:-}" ]; then
    cp "$XAUTHORITY" "$root/home/$player/.Xauthority"
    in_root chown "$player:" "/home/$player/.Xauthority"
    xauth_env=(XAUTHORITY="/home/$player/.Xauthority")
fi
{
    echo '#!/bin/sh'
    printf 'exec 2>>%q\n' "$scratch/game.err"
    printf 'exec chroot %q setpriv --reuid=%q --regid=%q --init-groups env -i' "$root" "$player" "$player"
    printf ' %q' PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games \
        HOME="/home/$player" DISPLAY="$DISPLAY" "${xauth_env[@]}"
    echo ' dodgecrater "$@"'
} >"$scratch/game"
chmod +x "$scratch/game"
: >"$scratch/game.err"
HOLD_SECONDS=3 bash "$here/../e2e/run_game.sh" "$scratch/game" "" play >"$log" 2>&1 ||
    {
        cat "$log" >&2
        sed 's/^/stderr: /' "$scratch/game.err" >&2
        fail "the installed game did not start, play and quit on Escape on the fresh root"
    }
unexpected=$(grep -vxF "$no_sound" "$scratch/game.err")
[ -z "$unexpected" ] && [ "$(grep -c . "$scratch/game.err")" -le 1 ] ||
    { sed 's/^/stderr: /' "$scratch/game.err" >&2; fail "the game wrote more on stderr than '$no_sound'"; }
[ "$(readlink "$root/home/$player/.config/dodgecrater/data")" = /usr/share/games/dodgecrater/data ] ||
    fail "the player's data link is missing or leads elsewhere"

# Debian's tests of the installed package (debian/tests/control), run in the root as
# autopkgtest runs them: each stanza's Depends installed with apt, then its tests from the
# source tree, as root, with the player above as the test's ordinary user and this
# machine's display.
echo "running the package's installed tests (debian/tests) on the fresh root"
source_tree=$(cd "$here/../.." && pwd)
mkdir -p "$root/tmp/source/tests/replays" || fail "cannot make the source folder in the root"
cp -r "$source_tree/debian" "$root/tmp/source/" && cp -r "$source_tree/tests/e2e" "$root/tmp/source/tests/" &&
    cp "$source_tree"/tests/replays/*.dcr "$root/tmp/source/tests/replays/" ||
    fail "cannot copy the source tree's tests into the root"
test_env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DISPLAY="$DISPLAY"
    AUTOPKGTEST_NORMAL_USER="$player")
if [ -n "${XAUTHORITY:-}" ]; then
    cp "$XAUTHORITY" "$root/tmp/xauthority" && test_env+=(XAUTHORITY=/tmp/xauthority)
fi
ran=0
while IFS='|' read -r tests depends; do
    packages=()
    for d in ${depends//,/ }; do
        case $d in @ | dodgecrater | '(' | ')' | '('* | *')' | '<'* | '>'* | '='*) ;; *) packages+=("$d") ;; esac
    done
    if [ ${#packages[@]} -gt 0 ]; then
        start=$SECONDS
        in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            -o Dpkg::Options::=--force-unsafe-io "${packages[@]}" >"$log" 2>&1 ||
            { cat "$log" >&2; fail "apt could not install the tests' Depends: ${packages[*]}"; }
        echo "  their Depends installed in $((SECONDS - start)) s: ${packages[*]}"
    fi
    for t in $tests; do
        start=$SECONDS
        in_root env -i "${test_env[@]}" sh -c "cd /tmp/source && exec debian/tests/$t" >"$log" 2>&1 ||
            { cat "$log" >&2; fail "the package's installed test $t failed on the fresh root"; }
        echo "  debian/tests/$t passed in $((SECONDS - start)) s: $(tail -n 1 "$log")"
        ran=$((ran + 1))
    done
done < <(awk 'BEGIN { RS = "" }
    {
        t = ""; d = ""; n = split($0, line, "\n")
        for (i = 1; i <= n; i++) {
            if (line[i] ~ /^Tests:/) { sub(/^Tests:[ \t]*/, "", line[i]); t = line[i] }
            if (line[i] ~ /^Depends:/) { sub(/^Depends:[ \t]*/, "", line[i]); d = line[i] }
        }
        if (t != "") print t "|" d
    }' "$source_tree/debian/tests/control")
[ "$ran" -gt 0 ] || fail "debian/tests/control names no test"

# The installed server, started directly (no systemd in the root) by the player, on a free
# loopback port with a fresh database; this script asks it from outside the root, on the
# loopback they share.
source "$here/serve_check.sh"
serve_check "$scratch/server.log" chroot "$root" setpriv --reuid="$player" --regid="$player" \
    --init-groups dodgecrater-server --listen 127.0.0.1:0 --database /tmp/scores.sqlite \
    --game /usr/libexec/dodgecrater/dodgecrater ||
    fail "the installed server did not serve its page and scores on the fresh root"

# apt purge, then nothing of the package: none of its files and folders (but folders
# that other packages own too), no dpkg record, no alternative, nothing by its name
# outside the player's home.
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q dodgecrater dodgecrater-server \
    >"$log" 2>&1 || { cat "$log" >&2; fail "apt could not purge dodgecrater"; }
left=()
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    # (/lib is a link to usr/lib on a merged /usr: a folder all the same.)
    [ -d "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
done <"$scratch/files"
[ ${#left[@]} -eq 0 ] || fail "the purge left: ${left[*]}"
for p in dodgecrater dodgecrater-server; do
    status=$(in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null)
    case $status in '' | *not-installed) ;; *) fail "dpkg still records $p: $status" ;; esac
done
alternatives=$(in_root update-alternatives --get-selections | awk '{ print $3 }' |
    grep -xF -f "$scratch/files")
[ -z "$alternatives" ] || fail "alternatives still lead to the package's files: $alternatives"
named=$(cd "$root" && find . -xdev \( -path ./home -o -path ./tmp -o -path ./proc -o -path ./dev \
    -o -path ./var/cache/apt/archives \) -prune \
    -o -iname '*dodgecrater*' -print)
[ -z "$named" ] || fail "left after the purge: $named"

echo "fresh root: installed with apt ($(grep -c -v '/\.$' "$scratch/files") paths), played by" \
    "$player, its $ran installed tests passed, the server served, purged with nothing left"
