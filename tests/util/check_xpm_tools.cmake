# Runs xpm-from-image and xpm-cursor-check on a small picture and on bad input, checking
# exit codes, what they print and the files they leave.
# Inputs: FROM_IMAGE, CURSOR_CHECK (the two programs), FIXTURES (folder), WORK (scratch).

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${FIXTURES}/pointer.xpm ${FIXTURES}/pointer.png DESTINATION ${WORK})
file(WRITE ${WORK}/notxpm.c "int x = 3;\n")

# SEND_ERROR reports and carries on, and makes the script exit non-zero at the end.
# check(<name> <expected exit: 0 or nonzero> <stdout regex> <stderr regex> command...)
# A failing run must say why in exactly one line on stderr.
function(check name expect out_regex err_regex)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(bad "")
  if(expect STREQUAL "0" AND NOT rc STREQUAL "0")
    set(bad "exit ${rc}, expected 0")
  elseif(expect STREQUAL "nonzero" AND (rc STREQUAL "0" OR NOT rc MATCHES "^[0-9]+$"))
    set(bad "exit ${rc}, expected a failure status")
  elseif(NOT out MATCHES "${out_regex}")
    set(bad "stdout does not match ${out_regex}")
  elseif(NOT err MATCHES "${err_regex}")
    set(bad "stderr does not match ${err_regex}")
  elseif(expect STREQUAL "nonzero")
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
      set(bad "stderr has ${count} lines, expected one")
    endif()
  endif()
  if(bad)
    message(SEND_ERROR "${name}: ${bad}\n  stdout: ${out}\n  stderr: ${err}")
  else()
    message(STATUS "${name}: ok")
  endif()
endfunction()

check(from-image-help 0 "^usage: xpm-from-image IMAGE OUTPUT.xpm\n" "^$" ${FROM_IMAGE} --help)
check(cursor-check-help 0 "^usage: xpm-cursor-check FILE.xpm\n" "^$" ${CURSOR_CHECK} --help)
check(from-image-no-args nonzero "^$" "see --help" ${FROM_IMAGE})
check(cursor-check-two-args nonzero "^$" "see --help" ${CURSOR_CHECK} a.xpm b.xpm)

# The picture becomes the expected text, and that text a 16 x 4 cursor.
check(from-image 0 "wrote cursor.xpm" "^$" ${FROM_IMAGE} pointer.png cursor.xpm)
file(READ ${WORK}/cursor.xpm written)
file(READ ${FIXTURES}/pointer-cursor.xpm expected)
if(NOT written STREQUAL expected)
  message(SEND_ERROR "cursor.xpm differs from pointer-cursor.xpm:\n${written}")
endif()
check(cursor-check 0 "^cursor 16x4, hotspot \\(0,0\\)\n$" "^$" ${CURSOR_CHECK} cursor.xpm)

# Bad input: a one-line reason, a failure status, no file.
check(cursor-check-width nonzero "^$" "width 12 is not a positive multiple of 8"
      ${CURSOR_CHECK} pointer.xpm)
check(cursor-check-missing nonzero "^$" "cannot read missing.xpm" ${CURSOR_CHECK} missing.xpm)
check(cursor-check-not-xpm nonzero "^$" "not XPM source" ${CURSOR_CHECK} notxpm.c)
check(from-image-missing nonzero "^$" "cannot read missing.png" ${FROM_IMAGE} missing.png out1.xpm)
check(from-image-not-image nonzero "^$" "cannot read notxpm.c" ${FROM_IMAGE} notxpm.c out2.xpm)
check(from-image-no-folder nonzero "^$" "cannot create" ${FROM_IMAGE} pointer.png no/such/out3.xpm)
foreach(left out1.xpm out2.xpm no)
  if(EXISTS ${WORK}/${left})
    message(SEND_ERROR "a failed run left ${left} behind")
  endif()
endforeach()

# Outputs that are not the tool's to replace: a FIFO, a link, a read-only file, the picture
# itself. Each is refused in one line and left as it was.
execute_process(COMMAND mkfifo ${WORK}/fifo.xpm RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "cannot make a FIFO for the test")
endif()
file(WRITE ${WORK}/target.xpm "kept")
file(CREATE_LINK ${WORK}/target.xpm ${WORK}/link.xpm SYMBOLIC)
file(WRITE ${WORK}/readonly.xpm "kept")
execute_process(COMMAND chmod 0444 ${WORK}/readonly.xpm)
check(from-image-fifo nonzero "^$" "fifo.xpm: it exists and is not a regular file"
      ${FROM_IMAGE} pointer.png fifo.xpm)
check(from-image-link nonzero "^$" "link.xpm: it exists and is not a regular file"
      ${FROM_IMAGE} pointer.png link.xpm)
check(from-image-readonly nonzero "^$" "readonly.xpm: it is read-only"
      ${FROM_IMAGE} pointer.png readonly.xpm)
check(from-image-itself nonzero "^$" "pointer.png: it is the picture being read"
      ${FROM_IMAGE} pointer.png pointer.png)
file(CREATE_LINK ${WORK}/pointer.png ${WORK}/hard.png)
check(from-image-itself-hard-link nonzero "^$" "hard.png: it is the picture being read"
      ${FROM_IMAGE} pointer.png hard.png)
execute_process(COMMAND test -p ${WORK}/fifo.xpm RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT IS_SYMLINK ${WORK}/link.xpm)
  message(SEND_ERROR "the FIFO or the link was replaced")
endif()
foreach(name target.xpm readonly.xpm)
  file(READ ${WORK}/${name} content)
  if(NOT content STREQUAL "kept")
    message(SEND_ERROR "${name} was replaced")
  endif()
endforeach()
file(SIZE ${WORK}/pointer.png size)
if(NOT size EQUAL 91)
  message(SEND_ERROR "the picture was replaced by its own XPM")
endif()

# A file name of 254 characters, which the file system allows, with room for nothing more.
string(REPEAT "n" 250 long)
check(from-image-long-name 0 "wrote ${long}.xpm" "^$" ${FROM_IMAGE} pointer.png ${long}.xpm)
if(NOT EXISTS ${WORK}/${long}.xpm)
  message(SEND_ERROR "the output with a 254-character name is missing")
endif()

# Input that never ends is cut off at a size no cursor text reaches.
check(cursor-check-endless nonzero "^$" "cannot read /dev/zero: larger than 8 MB"
      ${CURSOR_CHECK} /dev/zero)

# Standard output that cannot be written: a failure, said on stderr in one line.
function(check_full name)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} OUTPUT_FILE /dev/full
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(rc STREQUAL "0" OR NOT err MATCHES "cannot write to standard output" OR NOT count EQUAL 1)
    message(SEND_ERROR "${name} with stdout on /dev/full: exit ${rc}, stderr: ${err}")
  else()
    message(STATUS "${name} on /dev/full: ok")
  endif()
endfunction()
check_full(from-image-help ${FROM_IMAGE} --help)
check_full(cursor-check-help ${CURSOR_CHECK} --help)
check_full(from-image ${FROM_IMAGE} pointer.png full.xpm)
check_full(cursor-check ${CURSOR_CHECK} cursor.xpm)
