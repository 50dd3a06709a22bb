# install-launcher.cmake -- run by `cmake --install`: writes the launcher and the desktop
# entry with the paths of this installation, and links the system font into the data.

# A configured directory as a full path under the prefix being installed to.
function(full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

full_path(games_dir "${DODGECRATER_GAMESDIR}")
full_path(program_dir "${DODGECRATER_PROGRAMDIR}")
full_path(data_dir "${DODGECRATER_DATADIR}")
full_path(apps_dir "${DODGECRATER_APPSDIR}")

# The launcher holds its paths in single quotes: a quote inside becomes '\''.
string(REPLACE "'" "'\\''" LAUNCH_GAME "${program_dir}/dodgecrater")
string(REPLACE "'" "'\\''" LAUNCH_DATA "${data_dir}")
configure_file("${DODGECRATER_SOURCE_DIR}/dodgecrater.in" "${DODGECRATER_WORK_DIR}/dodgecrater"
               @ONLY)
file(INSTALL DESTINATION "${games_dir}" TYPE PROGRAM FILES "${DODGECRATER_WORK_DIR}/dodgecrater")

# Desktop entry values: backslashes are escaped in every string; Exec quotes its
# program when needed, escaping the characters that keep a meaning inside the quotes,
# and doubles percent signs, which introduce field codes.
set(launcher "${games_dir}/dodgecrater")
string(REPLACE "\\" "\\\\" DESKTOP_TRYEXEC "${launcher}")
if(launcher MATCHES "^[A-Za-z0-9_./+-]+$")
  set(DESKTOP_EXEC "${launcher}")
else()
  set(quoted "${launcher}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(DESKTOP_EXEC "\"${quoted}\"")
endif()
string(REPLACE "%" "%%" DESKTOP_EXEC "${DESKTOP_EXEC}")
configure_file("${DODGECRATER_SOURCE_DIR}/${DODGECRATER_APP_ID}.desktop.in"
               "${DODGECRATER_WORK_DIR}/${DODGECRATER_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${apps_dir}" TYPE FILE
     FILES "${DODGECRATER_WORK_DIR}/${DODGECRATER_APP_ID}.desktop")

# The font as a link to the system's copy, as Debian packages do with fonts they use.
if(DODGECRATER_SYSTEM_FONT)
  set(link "$ENV{DESTDIR}${data_dir}/font.ttf")
  message(STATUS "Installing: ${link} -> ${DODGECRATER_SYSTEM_FONT}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${data_dir}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${DODGECRATER_SYSTEM_FONT}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${data_dir}/font.ttf")
endif()
