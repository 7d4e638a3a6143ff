# Compiles one ZEL source into a module and writes the dependency file of
# the files it included (run by zel_add_modules as cmake -P):
#
#   cmake -DZELCC=zelcc -DSOURCE=a.zc -DMODULE=a.zo -DDEPFILE=a.zo.d
#         -DOPTIONS=<list> -P ZELCompile.cmake
#
# zelcc's -pi option traces every file it reads, "file <path> included
# from <file>", to standard output; those lines become the dependency file
# (make's format: "<module>: <source> <header>..."), and the rest of the
# output, the diagnostics, is passed on without the banner.
get_filename_component(workdir ${MODULE} DIRECTORY)
execute_process(COMMAND ${ZELCC} -c -pi ${OPTIONS} -o ${MODULE} ${SOURCE}
                WORKING_DIRECTORY ${workdir}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" out "${out}")
string(REGEX REPLACE "\n$" "" out "${out}")

function(depfile_escape path var)
  string(REPLACE "\\" "/" path "${path}")
  string(REPLACE " " "\\ " path "${path}")
  string(REPLACE "#" "\\#" path "${path}")
  string(REPLACE "$" "$$" path "${path}")
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

depfile_escape("${MODULE}" target)
depfile_escape("${SOURCE}" dep)
set(deps "${target}: ${dep}")
set(shown "")
if(NOT out STREQUAL "")
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(first TRUE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^file (.+) included from ")
      get_filename_component(header "${CMAKE_MATCH_1}" ABSOLUTE BASE_DIR ${workdir})
      depfile_escape("${header}" dep)
      string(APPEND deps " \\\n  ${dep}")
    elseif(first AND line MATCHES "^Tessellarium Development Language Compiler ")
      # the banner
    else()
      string(APPEND shown "${line}\n")
    endif()
    set(first FALSE)
  endforeach()
endif()
if(NOT shown STREQUAL "" OR NOT err STREQUAL "")
  message("${shown}${err}")
endif()
if(NOT status EQUAL 0)
  file(REMOVE ${DEPFILE})
  message(FATAL_ERROR "zelcc failed on ${SOURCE}")
endif()
file(WRITE ${DEPFILE} "${deps}\n")
