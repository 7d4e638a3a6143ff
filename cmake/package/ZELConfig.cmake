# find_package(ZEL): the ZEL tool chain installed around this file
# (<prefix>/lib/cmake/ZEL).
#
#   ZEL_COMPILER      zelcc
#   ZEL_DUMP          zeldump
#   ZEL_RUN           zelrun
#   ZEL_INCLUDE_DIR   the C library headers of the virtual machine
#
#   zel_add_modules(<target> SOURCES <file.zc>...
#                   [INCLUDE_DIRS <dir>...] [OPTIONS <zelcc option>...]
#                   [OUTPUT_DIR <dir>])
#
# compiles each source into a module <OUTPUT_DIR>/<name>.zo (by default in
# the current binary directory) and makes <target> build them all.  A
# module is compiled again when its source or any file it includes
# changes: the compile runs zelcc with -pi, whose include trace becomes the
# dependency file.  ZEL_INCLUDE_DIR is searched after the INCLUDE_DIRS.  The
# target's property ZEL_MODULES lists the modules, in the order of SOURCES.
# Every source's arguments also go into the compile database
# <top binary directory>/zel_commands.json, which the language server zells
# reads: a JSON array of {"directory", "file", "arguments"} entries.
get_filename_component(_zel_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

find_program(ZEL_COMPILER zelcc PATHS ${_zel_prefix}/bin NO_DEFAULT_PATH)
find_program(ZEL_DUMP zeldump PATHS ${_zel_prefix}/bin NO_DEFAULT_PATH)
find_program(ZEL_RUN zelrun PATHS ${_zel_prefix}/bin NO_DEFAULT_PATH)
set(ZEL_INCLUDE_DIR ${_zel_prefix}/share/zel/include)
set(ZEL_COMPILE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZELCompile.cmake)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ZEL REQUIRED_VARS ZEL_COMPILER ZEL_INCLUDE_DIR
                                  VERSION_VAR ZEL_VERSION)

function(zel_add_modules target)
  cmake_parse_arguments(PARSE_ARGV 1 ZEL "" "OUTPUT_DIR" "SOURCES;INCLUDE_DIRS;OPTIONS")
  if(NOT ZEL_SOURCES)
    message(FATAL_ERROR "zel_add_modules(${target}): no SOURCES")
  endif()
  if(NOT ZEL_OUTPUT_DIR)
    set(ZEL_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(options ${ZEL_OPTIONS})
  foreach(dir ${ZEL_INCLUDE_DIRS} ${ZEL_INCLUDE_DIR})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND options -i ${dir})
  endforeach()
  set(modules)
  foreach(source ${ZEL_SOURCES})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(name ${source} NAME_WE)
    set(module ${ZEL_OUTPUT_DIR}/${name}.zo)
    if(module IN_LIST modules)
      message(FATAL_ERROR "zel_add_modules(${target}): two sources make ${name}.zo")
    endif()
    add_custom_command(
      OUTPUT ${module}
      COMMAND ${CMAKE_COMMAND} -DZELCC=${ZEL_COMPILER} -DSOURCE=${source} -DMODULE=${module}
              -DDEPFILE=${module}.d "-DOPTIONS=${options}" -P ${ZEL_COMPILE_SCRIPT}
      MAIN_DEPENDENCY ${source}
      DEPENDS ${ZEL_COMPILE_SCRIPT}
      DEPFILE ${module}.d
      COMMENT "Compiling ZEL module ${name}.zo"
      VERBATIM)
    list(APPEND modules ${module})
    set(entry "{\"directory\": \"${CMAKE_CURRENT_SOURCE_DIR}\", \"file\": \"${source}\", \"arguments\": [\"-c\"")
    foreach(arg ${options} ${source})
      string(REPLACE "\\" "\\\\" arg "${arg}")
      string(REPLACE "\"" "\\\"" arg "${arg}")
      string(APPEND entry ", \"${arg}\"")
    endforeach()
    string(APPEND entry "]}")
    set_property(GLOBAL APPEND PROPERTY ZEL_COMPILE_COMMANDS "${entry}")
  endforeach()
  get_property(entries GLOBAL PROPERTY ZEL_COMPILE_COMMANDS)
  list(JOIN entries ",\n  " text)
  file(WRITE ${CMAKE_BINARY_DIR}/zel_commands.json "[\n  ${text}\n]\n")
  add_custom_target(${target} ALL DEPENDS ${modules})
  set_property(TARGET ${target} PROPERTY ZEL_MODULES ${modules})
endfunction()
