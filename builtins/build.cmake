# The builtin rows are data: builtin_tablegen turns the plain-text table into
# constant C++ tables that become part of the front end.  Point
# ZEL_BUILTIN_TABLE at another table (the host's own rows) to build with it.
set(ZEL_BUILTIN_TABLE ${CMAKE_SOURCE_DIR}/builtins/builtins.table
    CACHE FILEPATH "Plain-text table of the builtin functions and variables")

add_executable(builtin_tablegen ${CMAKE_SOURCE_DIR}/builtins/tablegen/main.cpp)
set_target_properties(builtin_tablegen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(ZEL_BUILTIN_SOURCES ${CMAKE_BINARY_DIR}/generated/builtin_tables.cpp)
add_custom_command(
  OUTPUT ${ZEL_BUILTIN_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND builtin_tablegen ${ZEL_BUILTIN_TABLE} ${ZEL_BUILTIN_SOURCES}
  DEPENDS builtin_tablegen ${ZEL_BUILTIN_TABLE}
  COMMENT "Generating the builtin tables"
  VERBATIM)
target_sources(zelfront PRIVATE ${ZEL_BUILTIN_SOURCES})
