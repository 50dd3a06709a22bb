#!/bin/bash
# check_install.sh -- installs the game from a build folder into scratch folders and
# checks what a distribution and a player would get.
#   check_install.sh CMAKE BUILD_DIR layout DATA_LIST  files, desktop entry, metainfo, manual page
#   check_install.sh CMAKE BUILD_DIR launcher          the launcher's folder, link, quoting, status
# DATA_LIST is assets/data-files.txt, the names of the data files.
set -u

cmake_bin=$1
build=$2
mode=$3
data_list=${4:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dodgecrater-install-XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
need() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is not installed (Debian package $2)" >&2; exit 1; }
}

app_id=io.github.dodgecrater.Dodgecrater

check_layout() {
    need desktop-file-validate desktop-file-utils
    need appstreamcli appstream
    need man man-db
    local root=$scratch/stage
    DESTDIR=$root "$cmake_bin" --install "$build" --prefix /usr >"$scratch/log" 2>&1 ||
        { cat "$scratch/log" >&2; fail "cmake --install with DESTDIR failed"; return; }
    local usr=$root/usr
    [ -d "$root/usr" ] && [ -z "$(ls -A "$root" | grep -v '^usr$')" ] ||
        fail "something was installed outside DESTDIR/usr"

    [ -x "$usr/games/dodgecrater" ] || fail "launcher missing or not executable"
    [ -x "$usr/libexec/dodgecrater/dodgecrater" ] || fail "game program missing"
    local data=$usr/share/games/dodgecrater/data f
    # Every file of the data list, as built. The font may be a link to the system's copy
    # (or a copy of it): readable either way, with the same bytes.
    local listed=0
    while read -r f; do
        case $f in '' | '#'*) continue ;; esac
        listed=$((listed + 1))
        [ -f "$build/data/$f" ] || fail "data/$f was not built"
        cmp -s "$data/$f" "$build/data/$f" || fail "data/$f not installed as built"
    done <"$data_list"
    [ $listed -gt 0 ] || fail "the data list $data_list is empty or missing"

    local desktop=$usr/share/applications/$app_id.desktop
    local metainfo=$usr/share/metainfo/$app_id.metainfo.xml
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
    grep -qx 'Categories=Game;ArcadeGame;' "$desktop" || fail "desktop entry categories"
    grep -qx 'Exec=/usr/games/dodgecrater' "$desktop" || fail "desktop entry runs the launcher"
    appstreamcli validate --no-net "$metainfo" >"$scratch/as.log" 2>&1 ||
        { cat "$scratch/as.log" >&2; fail "metainfo does not validate"; }
    grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "metainfo launchable is not the desktop entry"
    local icon_name
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    local icon=$usr/share/icons/hicolor/128x128/apps/$icon_name.png
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
        fail "icon $icon_name.png missing or not a PNG"

    local page=$usr/share/man/man6/dodgecrater.6
    [ -f "$page" ] || fail "manual page missing"
    man --warnings -E UTF-8 -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err" ||
        fail "man could not format the manual page"
    [ -s "$scratch/man.err" ] && { cat "$scratch/man.err" >&2; fail "manual page warnings"; }
    for section in CONTROLS FILES 'EXIT STATUS'; do
        grep -q "^$section" "$scratch/man.txt" || fail "manual page lacks $section"
    done
}

check_launcher() {
    need desktop-file-validate desktop-file-utils
    # A prefix that needs quoting everywhere: a space, a single quote, a dollar sign.
    local prefix="$scratch/it's a \$prefix"
    "$cmake_bin" --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1 ||
        { cat "$scratch/log" >&2; fail "cmake --install to an odd prefix failed"; return; }
    desktop-file-validate "$prefix/share/applications/$app_id.desktop" ||
        fail "desktop entry with a quoted Exec does not validate"

    # The game itself is replaced by a stand-in that reports where and how it was run.
    local program="$prefix/libexec/dodgecrater/dodgecrater"
    cat >"$program" <<'STUB'
#!/bin/sh
{ pwd; readlink data; for a in "$@"; do echo "arg:$a"; done; } > "$REPORT"
exit 7
STUB
    chmod +x "$program"
    local data="$prefix/share/games/dodgecrater/data"
    local config="$scratch/config home"
    local folder="$config/dodgecrater"
    export REPORT="$scratch/report"

    XDG_CONFIG_HOME=$config "$prefix/games/dodgecrater" "one two" three
    local status=$?
    [ $status -eq 7 ] || fail "launcher exit status $status, want the game's 7"
    printf '%s\n' "$folder" "$data" "arg:one two" "arg:three" | cmp -s - "$REPORT" ||
        { cat "$REPORT" >&2; fail "game not run in $folder with data linked and arguments kept"; }

    # A stale link is re-pointed; the player's mod.txt stays.
    rm "$folder/data"
    ln -s /nonexistent "$folder/data"
    printf game >"$folder/mod.txt"
    XDG_CONFIG_HOME=$config "$prefix/games/dodgecrater"
    [ "$(readlink "$folder/data")" = "$data" ] || fail "stale data link not re-pointed"
    [ "$(cat "$folder/mod.txt")" = game ] || fail "mod.txt touched"

    # A real folder in place of the link is the player's own and is kept.
    rm "$folder/data"
    mkdir "$folder/data"
    XDG_CONFIG_HOME=$config "$prefix/games/dodgecrater"
    [ -d "$folder/data" ] && [ ! -L "$folder/data" ] || fail "player's data folder replaced"

    # Without XDG_CONFIG_HOME (or with a relative one) the folder is under ~/.config.
    mkdir "$scratch/home"
    env -u XDG_CONFIG_HOME HOME="$scratch/home" "$prefix/games/dodgecrater"
    [ "$(head -n 1 "$REPORT")" = "$scratch/home/.config/dodgecrater" ] || fail "default ~/.config"
    XDG_CONFIG_HOME=relative HOME="$scratch/home" "$prefix/games/dodgecrater"
    [ "$(head -n 1 "$REPORT")" = "$scratch/home/.config/dodgecrater" ] ||
        fail "relative XDG_CONFIG_HOME not ignored"

    # With no home to keep a folder in, the game runs in the installed data's folder.
    local home
    for home in unset "$scratch/home/a-file"; do
        rm -f "$REPORT"
        touch "$scratch/home/a-file"
        if [ "$home" = unset ]; then
            env -u XDG_CONFIG_HOME -u HOME "$prefix/games/dodgecrater" 2>"$scratch/err"
        else
            env -u XDG_CONFIG_HOME HOME="$home" "$prefix/games/dodgecrater" 2>"$scratch/err"
        fi
        status=$?
        [ $status -eq 7 ] && [ "$(head -n 1 "$REPORT")" = "$prefix/share/games/dodgecrater" ] ||
            fail "HOME $home: status $status, the game not run beside its data: $(cat "$scratch/err")"
    done
}

case $mode in
layout) check_layout ;;
launcher) check_launcher ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install $mode: all checks passed"
