# The editor settings of docs/editors read real compiler output: zelcc
# compiles source.zc (a warning, a redeclaration with its "Previous
# declaration" line, a syntax error) with the default message formats and
# with the GNU-style ones of docs/editors.md; the VS Code problem matchers
# (through the matchers program) and, where vim is installed, the Vim
# error formats must find every message with its file, line and kind.
#
#   cmake -DZELCC=... -DMATCHERS=... -DSRC=<source tree> -DWORK=<dir> -P editors.cmake
set(here ${SRC}/tests/editors)
set(editors ${SRC}/docs/editors)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${here}/source.zc DESTINATION ${WORK})

function(compile output)
  execute_process(COMMAND ${ZELCC} -c source.zc WORKING_DIRECTORY ${WORK}
                  OUTPUT_FILE ${WORK}/${output})
endfunction()

function(expect what got want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${what}:\n${got}\nexpected:\n${want}")
  endif()
endfunction()

set(ENV{VADADERA_ERROR})
set(ENV{VADADERA_WARN})
compile(plain.txt)
set(ENV{VADADERA_ERROR} "%s:%d: error: %s")
set(ENV{VADADERA_WARN} "%s:%d: warning: %s")
compile(gnu.txt)
unset(ENV{VADADERA_ERROR})
unset(ENV{VADADERA_WARN})

execute_process(COMMAND ${MATCHERS} ${editors}/vscode-tasks.json ${WORK}/plain.txt
                OUTPUT_VARIABLE got RESULT_VARIABLE rc)
expect("VS Code problem matchers" "${got}" "source.zc|2|warning|macro LIMIT previously defined as 1.
source.zc|4|error|identifier count redeclared incompatibly
source.zc|3|info|Previous declaration
source.zc|5|error|expected expression.
")

find_program(VIM vim)
if(NOT VIM)
  message(STATUS "vim is not installed: its error formats are not checked")
  return()
endif()
foreach(pair "zel.vim;plain.txt" "zel-gnu.vim;gnu.txt")
  list(GET pair 0 settings)
  list(GET pair 1 output)
  file(REMOVE ${WORK}/qf.txt)
  execute_process(COMMAND ${VIM} -u NONE -i NONE -es -N -c "edit source.zc"
                          -c "source ${editors}/${settings}" -c "cgetfile ${output}"
                          -c "source ${here}/qflist.vim"
                  WORKING_DIRECTORY ${WORK} TIMEOUT 60)
  file(READ ${WORK}/qf.txt got)
  set(want "source.zc|2|w|macro LIMIT previously defined as 1.
source.zc|4|e|identifier count redeclared incompatibly
source.zc|3||Previous declaration: source.zc line 3
source.zc|5|e|expected expression.
")
  if(settings STREQUAL "zel.vim")
    # (the default formats have no word for an error: the type stays empty)
    string(REPLACE "|e|" "||" want "${want}")
  endif()
  expect("Vim with ${settings}" "${got}" "${want}")
endforeach()
