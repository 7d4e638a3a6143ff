# A Windows build made on Linux runs its tests under wine (the toolchain
# file finds it).  Every Windows program is started through wine-run, which
# keeps wine's own files in the build directory and turns the CR LF line
# ends of Windows text output into LF.  The case scripts and the test
# programs' runs find the programs under their plain names in wine/bin (and
# the table generator in wine/tools, as tools/ beside bin/).
if(NOT ZEL_WINE64)
  message(FATAL_ERROR "the tests of a Windows build run under wine64: install it (sh scripts/setup.sh mingw64), or configure with -DZEL_BUILD_TESTS=OFF")
endif()
set(ZEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(ZEL_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
set(zel_exec_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${ZEL_WINE_RUN} @ONLY ${zel_exec_permissions})
set(zel_wine_programs bin/zelcc bin/structgen bin/zeldump bin/zelrun bin/zelrsc tools/builtin_tablegen)
foreach(target ${ZEL_PLAIN_FUZZ_TARGETS})
  list(APPEND zel_wine_programs bin/fuzz-${target})
endforeach()
foreach(ZEL_WINE_PROGRAM ${zel_wine_programs})
  set(ZEL_WINE_EXE ${CMAKE_BINARY_DIR}/${ZEL_WINE_PROGRAM}.exe)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/program.in ${CMAKE_BINARY_DIR}/wine/${ZEL_WINE_PROGRAM} @ONLY
                 ${zel_exec_permissions})
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_WINE_RUN})
set(zel_case_bin ${CMAKE_BINARY_DIR}/wine/bin)
set(zel_case_runner ${ZEL_HOST_TOOLS}/caserunner)
set(zel_zelcc ${zel_case_bin}/zelcc)
set(zel_zelrun ${zel_case_bin}/zelrun)

# Cases and programs whose expectations cannot hold on Windows: a signal
# sent from outside (Windows programs get none); text files that the cases
# read back (-P output, a program's fopen "w"), which have CR LF line ends
# there; the include search, whose paths are joined with "\" there; the
# depth of self-inclusion, where the C runtime's own limit of 512 open
# streams comes first, and gives no reason text.
set(zel_cases_not_on_windows driver/signal_removes_output lexer/fast_scanner lexer/preprocess
    lexer/includes lexer/include_depth lexer/installed_headers)
# structgen writes its resource source as a text file, which the cases
# read back (CR LF there too); the translation table search joins its
# directories with "\" there.
file(GLOB zel_structgen_cases RELATIVE ${CMAKE_SOURCE_DIR}/tests/cases CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/tests/cases/structgen/*.case)
foreach(case ${zel_structgen_cases})
  string(REGEX REPLACE "\\.case$" "" case ${case})
  list(APPEND zel_cases_not_on_windows ${case})
endforeach()
list(APPEND zel_cases_not_on_windows pragma/translate_search)
# A FIFO and /dev/zero are POSIX's.
list(APPEND zel_cases_not_on_windows resource/named_files)
set(zel_programs_not_on_windows files)
# The corrupted-modules run checks the loader and interpreter, which are
# the same code on every system and run it natively (64-bit, 32-bit and
# under the sanitizers); under wine it takes minutes.
set(zel_skip_corrupt_modules ON)

# Cases of Windows behaviour alone (paths with "\" and drive letters).
file(GLOB zel_windows_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cases/*.case)
foreach(case ${zel_windows_cases})
  get_filename_component(name ${case} NAME_WE)
  add_test(NAME case/windows/${name}
           COMMAND ${zel_case_runner} --bin ${zel_case_bin} --src ${CMAKE_SOURCE_DIR} ${case})
endforeach()
