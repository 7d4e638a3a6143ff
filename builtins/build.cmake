# The builtin rows are data: builtin_tablegen turns the plain-text table into
# constant C++ tables that become part of the front end.  Point
# ZEL_BUILTIN_TABLE at another table (the host's own rows) to build with it.
set(ZEL_BUILTIN_TABLE ${CMAKE_SOURCE_DIR}/builtins/builtins.table
    CACHE FILEPATH "Plain-text table of the builtin functions and variables")

add_executable(builtin_tablegen ${CMAKE_SOURCE_DIR}/builtins/tablegen/main.cpp)
set_target_properties(builtin_tablegen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(ZEL_TABLEGEN builtin_tablegen)

# A cross build (Windows from Linux) cannot run the generator it builds for
# the target: the tables are made by the same source built for the build
# machine, in <build>/host.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(ZEL_HOST_TOOLS ${CMAKE_BINARY_DIR}/host)
  ExternalProject_Add(zel_host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/hosttools
    BINARY_DIR ${ZEL_HOST_TOOLS}
    CMAKE_ARGS -DZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ZEL_HOST_TOOLS}/builtin_tablegen ${ZEL_HOST_TOOLS}/caserunner)
  set(ZEL_TABLEGEN ${ZEL_HOST_TOOLS}/builtin_tablegen)
endif()

set(ZEL_BUILTIN_SOURCES ${CMAKE_BINARY_DIR}/generated/builtin_tables.cpp)
add_custom_command(
  OUTPUT ${ZEL_BUILTIN_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${ZEL_TABLEGEN} ${ZEL_BUILTIN_TABLE} ${ZEL_BUILTIN_SOURCES}
  DEPENDS ${ZEL_TABLEGEN} ${ZEL_BUILTIN_TABLE}
  COMMENT "Generating the builtin tables"
  VERBATIM)
target_sources(zelfront PRIVATE ${ZEL_BUILTIN_SOURCES})
