# sdl.sh -- sourced by the end-to-end scripts: runs the game on the SDL 1.2 asked for.
# use_sdl GAME SDL: "classic" leaves the system's library; "compat" puts sdl12-compat (SDL 1.2
# over SDL 2, what current distributions ship) first on LD_LIBRARY_PATH. The caller's
# fail() ends the run when the game would not load the library asked for.
use_sdl() {
  local game="$1" sdl="$2" compat_lib
  case "$sdl" in
  classic) ;;
  compat)
    # sdl12-compat lives in a folder of its own so that it can sit beside the classic
    # library; the game must really load it, or the run proves nothing.
    compat_lib="$(dpkg -L libsdl1.2-compat 2>/dev/null | grep '/libSDL-1\.2\.so\.0$' | head -n1)"
    [ -n "$compat_lib" ] || fail "sdl12-compat is not installed (Debian package libsdl1.2-compat)"
    LD_LIBRARY_PATH="$(dirname "$compat_lib")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export LD_LIBRARY_PATH
    ldd "$game" | grep -q "libSDL-1\.2\.so\.0 => $compat_lib " ||
      fail "the game does not load $compat_lib: $(ldd "$game" | grep libSDL)"
    ;;
  *)
    fail "unknown SDL $sdl"
    ;;
  esac
}
