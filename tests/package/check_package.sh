#!/bin/bash
# check_package.sh -- checks a built dodgecrater .deb the way a player's machine gets it:
# its control fields, its exact file tree, and the installed launcher starting the game
# for an unprivileged user, playing and quitting on Escape. The package is unpacked into
# a scratch root; the machine's own /usr is left alone. The dodgecrater-server package of
# the same version, beside it, is checked too: its fields, its tree, and its server
# serving the page and the scores from the unpacked tree.
#   check_package.sh DEB
# Runs as root, so that it can start the game as the unprivileged user `nobody`.
set -u

deb=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
runner=$here/../e2e/run_game.sh
player=nobody

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
need() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is not installed (Debian package $2)" >&2; exit 1; }
}
need dpkg-deb dpkg
need dpkg-parsechangelog dpkg-dev
need apt-get apt
need runuser util-linux
need xvfb-run xvfb # the server below starts with -noreset
need xdotool xdotool
need appstreamcli appstream
[ -f "$deb" ] || { echo "FAIL: no package at $deb" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "FAIL: must run as root to start the game as $player" >&2; exit 1; }
id "$player" >/dev/null 2>&1 || { echo "FAIL: no user $player" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dodgecrater-deb-XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
# The player must reach the unpacked tree.
chmod 755 "$scratch"

# Control fields: a game for this machine that pulls its libraries and the font.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dodgecrater ] || fail "package name $(field Package)"
[ "$(field Section)" = games ] || fail "section $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "architecture $(field Architecture)"
depends=$(field Depends)
for dep in fonts-dejavu-core libgl1 libsdl1.2debian libsdl-image1.2 libsdl-mixer1.2 libfreetype6 \
    libglu1-mesa libcurl4; do
    [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] ||
        fail "Depends lacks $dep: $depends"
done

# Every file and link with its mode and owner; every folder root's and 755.
tree=$(dpkg-deb -c "$deb") || { echo "FAIL: dpkg-deb cannot read $deb" >&2; exit 1; }
diff -u --label expected --label package - <(
    awk '$1 !~ /^d/ { line = $6 " " $1 " " $2; if ($7 == "->") line = line " -> " $8; print line }' \
        <<<"$tree" | LC_ALL=C sort
) <<'TREE' || fail "file tree differs"
./usr/games/dodgecrater -rwxr-xr-x root/root
./usr/libexec/dodgecrater/dodgecrater -rwxr-xr-x root/root
./usr/share/applications/io.github.dodgecrater.Dodgecrater.desktop -rw-r--r-- root/root
./usr/share/doc/dodgecrater/changelog.gz -rw-r--r-- root/root
./usr/share/doc/dodgecrater/copyright -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/Boom.wav -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/Heal.wav -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/crate03.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/flammes.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/flammes2.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/font.ttf lrwxrwxrwx root/root -> ../../../fonts/truetype/dejavu/DejaVuSans-Bold.ttf
./usr/share/games/dodgecrater/data/islands_down.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/islands_east.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/islands_north.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/islands_south.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/islands_up.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/islands_west.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/metal091.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/rocket_bottom.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/rocket_middle.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/rocket_motor.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/rocket_top.jpg -rw-r--r-- root/root
./usr/share/games/dodgecrater/data/wall.jpg -rw-r--r-- root/root
./usr/share/icons/hicolor/128x128/apps/dodgecrater.png -rw-r--r-- root/root
./usr/share/man/man6/dodgecrater.6.gz -rw-r--r-- root/root
./usr/share/metainfo/io.github.dodgecrater.Dodgecrater.metainfo.xml -rw-r--r-- root/root
TREE
odd_dirs=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print $6 " " $1 " " $2 }' \
    <<<"$tree")
[ -z "$odd_dirs" ] || fail "folders not root's with mode 755: $odd_dirs"

# apt takes it as it is, dependencies and all (a dry run: nothing is installed).
apt-get install -s -q "$(realpath "$deb")" >"$scratch/apt.log" 2>&1 &&
    grep -q '^Inst dodgecrater ' "$scratch/apt.log" ||
    { cat "$scratch/apt.log" >&2; fail "apt would not install the package"; }

root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb cannot unpack $deb" >&2; exit 1; }
usr=$root/usr
launcher=$usr/games/dodgecrater

# Installed paths inside what the player runs.
grep -qx "game='/usr/libexec/dodgecrater/dodgecrater'" "$launcher" ||
    fail "the launcher does not start /usr/libexec/dodgecrater/dodgecrater"
grep -qx "data='/usr/share/games/dodgecrater/data'" "$launcher" ||
    fail "the launcher does not link /usr/share/games/dodgecrater/data"
desktop=$usr/share/applications/io.github.dodgecrater.Dodgecrater.desktop
grep -qx 'Exec=/usr/games/dodgecrater' "$desktop" && grep -qx 'TryExec=/usr/games/dodgecrater' "$desktop" ||
    fail "the desktop entry does not run /usr/games/dodgecrater"
metainfo=$usr/share/metainfo/io.github.dodgecrater.Dodgecrater.metainfo.xml
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo licence"
# AppStream's strictest reading: no issue at all, pedantic hints included, but the capital
# letter in the id, which stays: the id also names the desktop entry, and a new one would
# lose the launchers that desktops have pinned.
appstreamcli validate --strict --pedantic --no-net --format=yaml "$metainfo" >"$scratch/as.yaml" 2>&1 ||
    { cat "$scratch/as.yaml" >&2; fail "the metainfo does not validate"; }
as_issues=$(sed -n 's/^- tag: //p' "$scratch/as.yaml" | grep -vx cid-contains-uppercase-letter)
[ -z "$as_issues" ] || { cat "$scratch/as.yaml" >&2; fail "AppStream reports: $as_issues"; }
# Its newest release is this package's, on the date of the package's changelog entry.
zcat "$usr/share/doc/dodgecrater/changelog.gz" >"$scratch/changelog"
release_date=$(date -u -d "$(dpkg-parsechangelog -l "$scratch/changelog" -S Date)" +%F)
newest=$(grep -m1 -o '<release [^>]*>' "$metainfo")
[ "$newest" = "<release version=\"$(field Version)\" date=\"$release_date\"/>" ] ||
    fail "the metainfo's newest release is '$newest', not $(field Version) of $release_date"

# The font link must land on the file that the font package, a dependency, installs.
font=$(realpath -m "/usr/share/games/dodgecrater/data/$(readlink "$usr/share/games/dodgecrater/data/font.ttf")")
[ "$(dpkg-query -S "$font" 2>/dev/null | cut -d: -f1)" = fonts-dejavu-core ] ||
    fail "data/font.ttf leads to $font, which fonts-dejavu-core does not install"

# The unpacked launcher names the installed paths, which lie under the scratch root here:
# those two lines are rebased, and the fonts folder leads to the system's, as installing
# the dependencies would make it.
sed -i "s|^game='/usr/|game='$root/usr/|; s|^data='/usr/|data='$root/usr/|" "$launcher"
ln -s /usr/share/fonts "$usr/share/fonts"

# The player: their own home, a clean environment, their own X server.
home=$scratch/home
mkdir "$home"
chown "$player:" "$home"
cp "$runner" "$(dirname "$runner")/xdo.sh" "$(dirname "$runner")/sdl.sh" "$scratch/"
chmod 644 "$scratch/run_game.sh" "$scratch/xdo.sh" "$scratch/sdl.sh"
if ! runuser -u "$player" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" \
    SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
    bash "$scratch/run_game.sh" "$launcher" "" play >"$scratch/run.log" 2>&1; then
    cat "$scratch/run.log" >&2
    fail "the installed game did not start, play and quit on Escape as $player"
fi
folder=$home/.config/dodgecrater
[ "$(stat -c %U "$folder" 2>/dev/null)" = "$player" ] || fail "no player's folder $folder"
[ "$(readlink "$folder/data")" = "$usr/share/games/dodgecrater/data" ] ||
    fail "the player's data link leads to '$(readlink "$folder/data")'"

# The leaderboard server's package, built from the same source.
server_deb=$(dirname "$deb")/dodgecrater-server_$(field Version)_$(field Architecture).deb
if [ ! -f "$server_deb" ]; then
    fail "no server package at $server_deb"
else
    sfield() { dpkg-deb -f "$server_deb" "$1"; }
    [ "$(sfield Package)" = dodgecrater-server ] || fail "server package name $(sfield Package)"
    sdepends=$(sfield Depends)
    for dep in "dodgecrater (= $(field Version))" libsqlite3-0 libpq5 libssl3; do
        [[ ", $sdepends," == *", $dep "* || ", $sdepends," == *", $dep,"* ]] ||
            fail "the server's Depends lacks $dep: $sdepends"
    done
    stree=$(dpkg-deb -c "$server_deb") || fail "dpkg-deb cannot read $server_deb"
    diff -u --label expected --label package - <(
        awk '$1 !~ /^d/ { print $6 " " $1 " " $2 }' <<<"$stree" | LC_ALL=C sort
    ) <<'TREE' || fail "the server's file tree differs"
./lib/systemd/system/dodgecrater-server-check.service -rw-r--r-- root/root
./lib/systemd/system/dodgecrater-server.service -rw-r--r-- root/root
./usr/bin/dodgecrater-server -rwxr-xr-x root/root
./usr/share/doc/dodgecrater-server/changelog.gz -rw-r--r-- root/root
./usr/share/doc/dodgecrater-server/copyright -rw-r--r-- root/root
./usr/share/doc/dodgecrater-server/server.md.gz -rw-r--r-- root/root
./usr/share/man/man8/dodgecrater-server.8.gz -rw-r--r-- root/root
TREE
    dpkg-deb -x "$server_deb" "$root" || fail "dpkg-deb cannot unpack $server_deb"
    # The unit, as systemd reads it (when this machine has systemd's tools): not a word
    # of it ignored, its programs there, and its sandbox's exposure as systemd rates it.
    if command -v systemd-analyze >/dev/null; then
        unit=$scratch/dodgecrater-server.service
        # Its programs are looked for where they are unpacked.
        sed "s|/usr/|$root/usr/|g" "$root/lib/systemd/system/dodgecrater-server.service" >"$unit"
        if ! systemd-analyze verify --man=no "$unit" >"$scratch/unit.log" 2>&1 ||
            [ -s "$scratch/unit.log" ]; then
            cat "$scratch/unit.log" >&2
            fail "systemd-analyze finds fault with the unit"
        fi
        exposure=$(systemd-analyze security --offline=true "$unit" 2>/dev/null |
            sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
        echo "server unit: systemd rates its exposure ${exposure:-(not rated)} (0 best, 10 worst)"
    else
        echo "skipped: systemd-analyze is not installed (Debian package systemd): the unit is not verified"
    fi
    # The unpacked server, as an unprivileged user, on a free loopback port, with a fresh
    # database, checking replays with the unpacked game.
    source "$here/serve_check.sh"
    mkdir "$scratch/state"
    chown "$player:" "$scratch/state"
    serve_check "$scratch/server.log" setpriv --reuid="$player" --regid="$(id -g "$player")" \
        --clear-groups "$root/usr/bin/dodgecrater-server" \
        --listen 127.0.0.1:0 --database "$scratch/state/scores.sqlite" \
        --game "$root/usr/libexec/dodgecrater/dodgecrater" ||
        fail "the unpacked server did not serve its page and scores"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package: all checks passed ($(stat -c %s "$deb") bytes, $(grep -c -v '/$' <<<"$(awk '{print $6}' <<<"$tree")") files and links)"
