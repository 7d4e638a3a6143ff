# Runs one test program and compares what it did with its expectation files.
#
#   cmake -DMODE=zel|host -DPROGRAM=<dir>/<name>.zc -DWORK=<dir> ... -P run.cmake
#
# MODE zel:  compiles the program with zelcc (-i INCLUDE) and runs it with
#            zelrun (ZELCC, ZELRUN).
# MODE host: builds the same source with the host C compiler HOSTCC, long
#            kept at 32 bits by PRELUDE, and runs it; this checks that the
#            expected output is what ordinary C gives.
#
# Files beside <name>.zc, all optional:
#   <name>.out     expected standard output (default: empty)
#   <name>.status  expected exit status (default: 0)
#   <name>.err     a regular expression standard error must match (without
#                  its final newline)
#                  (default: standard error must be empty)
#   <name>.in      standard input
#   <name>.opts    zelrun options, blank-separated (zel mode only)
#   <name>.argv    program arguments, blank-separated
#   <name>.ccopts  zelcc options, blank-separated (zel mode only)
#   <name>.with    more sources (relative to the program), compiled and
#                  loaded as further modules (zel mode only)
# MODE lua:  runs <dir>/<name>.lua with LUA (the benchmark workloads' twins).
# -DEXPECT=<path without extension> takes the expectation files from
# elsewhere (the examples keep theirs here); -DCCOPTS=<list> adds zelcc
# options; -DOBSERVED=1 makes zelrun run the instructions as written, one by
# one, instead of its translated code (ZELRUN_OBSERVED); -DLOCKSTEP=1 runs
# every translated op on both paths and compares them (ZELRUN_LOCKSTEP).

get_filename_component(dir ${PROGRAM} DIRECTORY)
get_filename_component(name ${PROGRAM} NAME_WE)
set(base ${dir}/${name})
if(EXPECT)
  set(base ${EXPECT})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(read_optional file var default)
  if(EXISTS ${file})
    file(READ ${file} text)
    set(${var} "${text}" PARENT_SCOPE)
  else()
    set(${var} "${default}" PARENT_SCOPE)
  endif()
endfunction()

read_optional(${base}.out expected_out "")
read_optional(${base}.status expected_status "0")
string(STRIP "${expected_status}" expected_status)
read_optional(${base}.argv argv_text "")
string(STRIP "${argv_text}" argv_text)
separate_arguments(argv UNIX_COMMAND "${argv_text}")
read_optional(${base}.opts opts_text "")
string(STRIP "${opts_text}" opts_text)
separate_arguments(opts UNIX_COMMAND "${opts_text}")
set(input_args)
if(EXISTS ${base}.in)
  set(input_args INPUT_FILE ${base}.in)
endif()

if(MODE STREQUAL "zel")
  set(sources ${PROGRAM})
  read_optional(${base}.with with_text "")
  string(STRIP "${with_text}" with_text)
  separate_arguments(with UNIX_COMMAND "${with_text}")
  foreach(extra ${with})
    list(APPEND sources ${dir}/${extra})
  endforeach()
  read_optional(${base}.ccopts ccopts_text "")
  string(STRIP "${ccopts_text}" ccopts_text)
  separate_arguments(ccopts UNIX_COMMAND "${ccopts_text}")
  list(APPEND ccopts ${CCOPTS})
  set(modules)
  foreach(src ${sources})
    get_filename_component(mod ${src} NAME_WE)
    execute_process(COMMAND ${ZELCC} ${ccopts} -i ${INCLUDE} -o ${WORK}/${mod}.zo ${src}
                    WORKING_DIRECTORY ${WORK}
                    OUTPUT_VARIABLE cc_out ERROR_VARIABLE cc_err RESULT_VARIABLE cc_rc)
    if(NOT cc_rc EQUAL 0)
      message(FATAL_ERROR "zelcc failed on ${src} (${cc_rc}):\n${cc_out}${cc_err}")
    endif()
    list(APPEND modules ${WORK}/${mod}.zo)
  endforeach()
  set(run_command ${ZELRUN} ${opts} ${modules} -- ${argv})
  if(OBSERVED)
    set(run_command ${CMAKE_COMMAND} -E env ZELRUN_OBSERVED=1 ${run_command})
  elseif(LOCKSTEP)
    set(run_command ${CMAKE_COMMAND} -E env ZELRUN_LOCKSTEP=1 ZELRUN_NO_FALLBACK=1 ${run_command})
  else()
    # The translated code falls back to the original instructions only for
    # a fault or a damaged function; zelrun fails the run otherwise.
    set(run_command ${CMAKE_COMMAND} -E env ZELRUN_NO_FALLBACK=1 ${run_command})
  endif()
elseif(MODE STREQUAL "lua")
  set(run_command ${LUA} ${dir}/${name}.lua ${argv})
elseif(MODE STREQUAL "host")
  execute_process(COMMAND ${HOSTCC} -std=gnu89 -fwrapv -w -include ${PRELUDE}
                          -o ${WORK}/${name} -x c ${PROGRAM} -x none -lm
                  WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE cc_out ERROR_VARIABLE cc_err RESULT_VARIABLE cc_rc)
  if(NOT cc_rc EQUAL 0)
    message(FATAL_ERROR "host compiler failed (${cc_rc}):\n${cc_out}${cc_err}")
  endif()
  set(run_command ${WORK}/${name} ${argv})
else()
  message(FATAL_ERROR "MODE must be zel, lua or host")
endif()

execute_process(COMMAND ${run_command} ${input_args}
                WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
                TIMEOUT 120)

set(failures "")
if(NOT "${out}" STREQUAL "${expected_out}")
  file(WRITE ${WORK}/expected.out "${expected_out}")
  file(WRITE ${WORK}/actual.out "${out}")
  execute_process(COMMAND diff -u ${WORK}/expected.out ${WORK}/actual.out OUTPUT_VARIABLE diff_text)
  string(APPEND failures "standard output differs:\n${diff_text}\n")
endif()
if(NOT "${status}" STREQUAL "${expected_status}")
  string(APPEND failures "exit status ${status}, expected ${expected_status}\n")
endif()
if(MODE STREQUAL "zel")
  if(EXISTS ${base}.err)
    file(READ ${base}.err err_pattern)
    string(STRIP "${err_pattern}" err_pattern)
    string(REGEX REPLACE "\n$" "" err_line "${err}")
    if(NOT "${err_line}" MATCHES "${err_pattern}")
      string(APPEND failures "standard error does not match /${err_pattern}/:\n${err}\n")
    endif()
  elseif(NOT "${err}" STREQUAL "")
    string(APPEND failures "unexpected standard error:\n${err}\n")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${name} (${MODE}):\n${failures}")
endif()
