# The editor settings of docs/editors read real compiler output: zelcc
# compiles source.zc (a warning, a redeclaration with its "Previous
# declaration" line, a syntax error) with the default message formats and
# with the GNU-style ones of docs/editors.md; the VS Code problem matchers
# (through the matchers program) and the Vim files, with :make, :cfile and
# :cexpr, must find every message with its file, line and kind.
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
# Each Vim file is read the two ways a user has: sourced (the global values)
# and as a compiler plugin (":compiler NAME" for the buffer, ":compiler!
# NAME" globally); the messages are read with :make, :cfile and :cexpr,
# each with the value it takes (a buffer's own one is not read by :cexpr).
get_filename_component(bindir ${ZELCC} DIRECTORY)
set(ENV{PATH} "${bindir}:$ENV{PATH}")
file(MAKE_DIRECTORY ${WORK}/runtime/compiler)
file(COPY ${editors}/zel.vim ${editors}/zel-gnu.vim DESTINATION ${WORK}/runtime/compiler)
set(ways
  "source SETTINGS|make!"
  "source SETTINGS|cfile OUTPUT"
  "source SETTINGS|cexpr system('zelcc -c source.zc')"
  "compiler NAME|make!"
  "compiler NAME|cgetfile OUTPUT"
  "compiler! NAME|cgetexpr system('zelcc -c source.zc')")
foreach(pair "zel.vim;plain.txt" "zel-gnu.vim;gnu.txt")
  list(GET pair 0 settings)
  list(GET pair 1 output)
  string(REGEX REPLACE "\\.vim$" "" name ${settings})
  set(want "source.zc|2|w|macro LIMIT previously defined as 1.
source.zc|4|e|identifier count redeclared incompatibly
source.zc|3||Previous declaration: source.zc line 3
source.zc|5|e|expected expression.
")
  if(settings STREQUAL "zel.vim")
    # (the default formats have no word for an error: the type stays empty)
    string(REPLACE "|e|" "||" want "${want}")
  else()
    set(ENV{VADADERA_ERROR} "%s:%d: error: %s")
    set(ENV{VADADERA_WARN} "%s:%d: warning: %s")
  endif()
  foreach(way ${ways})
    string(REPLACE "|" ";" way "${way}")
    list(GET way 0 load)
    list(GET way 1 read)
    string(REPLACE "SETTINGS" "${editors}/${settings}" load "${load}")
    string(REPLACE "NAME" "${name}" load "${load}")
    string(REPLACE "OUTPUT" "${output}" read "${read}")
    file(REMOVE ${WORK}/qf.txt)
    execute_process(COMMAND ${VIM} -u NONE -i NONE -es -N -c "set runtimepath^=${WORK}/runtime"
                            -c "edit source.zc" -c "${load}" -c "${read}"
                            -c "source ${here}/qflist.vim"
                    WORKING_DIRECTORY ${WORK} TIMEOUT 60 OUTPUT_QUIET ERROR_QUIET)
    set(got "")
    if(EXISTS ${WORK}/qf.txt)
      file(READ ${WORK}/qf.txt got)
    endif()
    expect("Vim, ${load} then ${read}" "${got}" "${want}")
  endforeach()
  unset(ENV{VADADERA_ERROR})
  unset(ENV{VADADERA_WARN})
endforeach()
