# Runs xpm-from-image and xpm-cursor-check on a small picture and on bad input, checking
# exit codes, what they print and the files they leave.
# Inputs: FROM_IMAGE, CURSOR_CHECK (the two programs), FIXTURES (folder), WORK (scratch).

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${FIXTURES}/pointer.xpm DESTINATION ${WORK})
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
check(from-image 0 "wrote cursor.xpm" "^$" ${FROM_IMAGE} pointer.xpm cursor.xpm)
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
check(from-image-no-folder nonzero "^$" "cannot create" ${FROM_IMAGE} pointer.xpm no/such/out3.xpm)
foreach(left out1.xpm out2.xpm no)
  if(EXISTS ${WORK}/${left})
    message(SEND_ERROR "a failed run left ${left} behind")
  endif()
endforeach()
