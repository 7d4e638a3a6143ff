# The installed tool chain, used as a user would, with only the installed
# files (tests/install/install.cmake, run by ctest):
#
#   -DSTEP=prefix  installs the build into PREFIX (a fresh folder)
#   -DSTEP=hello   compiles and runs the installed examples/hello.zc with the
#                  installed programs, which find the installed headers
#                  themselves (structgen too); the manual pages name PREFIX
#   -DSTEP=cmake   builds the installed example project with find_package(ZEL)
#   -DSTEP=make    builds it with its Makefile
#
# The project steps also check the dependencies: after shapes.h changes,
# both modules are compiled again; after shapes.zc changes, only its own.
# EMULATOR (wine for a Windows build) starts the installed programs.
set(docs ${PREFIX}/share/doc/zel)
set(exe "")
if(EMULATOR)
  set(exe .exe)
endif()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_output want)
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "output:\n${out}\nexpected:\n${want}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

if(STEP STREQUAL "prefix")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
  foreach(f bin/zelcc${exe} bin/zeldump${exe} bin/zelrun${exe} bin/structgen${exe} bin/zelrsc${exe}
            share/zel/include/stdio.h share/man/man1/zelcc.1 share/man/man1/zeldump.1
            share/man/man1/zelrun.1 share/man/man1/structgen.1 share/man/man1/zelrsc.1
            share/doc/zel/README.md share/doc/zel/dialect.md share/doc/zel/editors.md
            share/doc/zel/editors/zel.vim share/doc/zel/zelrun.md share/doc/zel/examples/hello.zc
            lib/cmake/ZEL/ZELConfig.cmake)
    if(NOT EXISTS ${PREFIX}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  # The manual pages are read by man: groff, which man runs, finds nothing
  # to warn about in them.  A line that cannot be adjusted is left out: the
  # pages name the install prefix, and a long one (a build in a deep
  # folder) fills a line on its own.
  find_program(GROFF groff)
  if(GROFF)
    file(GLOB pages ${PREFIX}/share/man/man1/*.1)
    foreach(page ${pages})
      execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -Wbreak -z ${page} ERROR_VARIABLE warnings)
      if(NOT warnings STREQUAL "")
        message(FATAL_ERROR "${page}:\n${warnings}")
      endif()
    endforeach()
  endif()
elseif(STEP STREQUAL "hello")
  # The installed programs find the installed headers by themselves (no -i,
  # no ZEL_COMP), after every -i directory.
  unset(ENV{ZEL_COMP})
  file(COPY ${docs}/examples/hello.zc DESTINATION ${WORK})
  run(${EMULATOR} ${PREFIX}/bin/zelcc${exe} -c hello.zc)
  run(${EMULATOR} ${PREFIX}/bin/zelrun${exe} hello.zo -- installer)
  expect_output("hello, installer\n")
  run(${EMULATOR} ${PREFIX}/bin/zelcc${exe} -c -pi hello.zc)
  if(NOT out MATCHES "file ([^\n]*)[/\\]stdio.h included from hello.zc")
    message(FATAL_ERROR "the installed stdio.h was not read:\n${out}")
  endif()
  # (a Windows program under wine names the folder Z:\...: Z: is /)
  string(REGEX REPLACE "^[Zz]:" "" found "${CMAKE_MATCH_1}")
  string(REPLACE "\\" "/" found "${found}")
  file(REAL_PATH "${found}" found)
  file(REAL_PATH "${PREFIX}/share/zel/include" want)
  if(NOT found STREQUAL want)
    message(FATAL_ERROR "stdio.h read from ${found}, not from ${want}")
  endif()
  file(WRITE ${WORK}/own/stdio.h "int printf(char *format, ...);\n")
  run(${EMULATOR} ${PREFIX}/bin/zelcc${exe} -c -pi -i own hello.zc)
  if(NOT out MATCHES "file own[/\\]stdio.h included from hello.zc")
    message(FATAL_ERROR "an -i directory does not come first:\n${out}")
  endif()
  file(WRITE ${WORK}/size.zt "#include <stddef.h>\ntypedef struct sz { size_t n; } sz;\ncreateDataDef(sz, 'Size');\n")
  run(${EMULATOR} ${PREFIX}/bin/structgen${exe} size.zt)
  file(READ ${WORK}/size.r generated)
  if(NOT generated MATCHES "DataDefBlock")
    message(FATAL_ERROR "structgen wrote no data definition:\n${generated}")
  endif()
  # The manual pages name the prefix they were installed under.
  file(READ ${PREFIX}/share/man/man1/zelcc.1 page)
  string(FIND "${page}" "${PREFIX}/share/zel/include" at)
  if(at LESS 0 OR page MATCHES "[@]PREFIX[@]")
    message(FATAL_ERROR "zelcc.1 does not name ${PREFIX}")
  endif()
elseif(STEP STREQUAL "cmake" OR STEP STREQUAL "make")
  file(COPY ${docs}/examples/project DESTINATION ${WORK})
  set(src ${WORK}/project)
  if(STEP STREQUAL "cmake")
    set(bin ${WORK}/build)
    run(${CMAKE_COMMAND} -S ${src} -B ${bin} -G Ninja -DCMAKE_PREFIX_PATH=${PREFIX})
    set(build ${CMAKE_COMMAND} --build ${bin})
  else()
    set(bin ${src})
    set(build make -C ${src} ZELCC=${PREFIX}/bin/zelcc ZELINCLUDE=${PREFIX}/share/zel/include)
  endif()
  run(${build})
  run(${PREFIX}/bin/zelrun ${bin}/main.zo ${bin}/shapes.zo)
  expect_output("4 sides, area 12, perimeter 14\n")

  # Which modules a change compiles again: a module older than the change
  # must be newer after the build.
  function(rebuilt_after changed want)
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
    file(TOUCH ${src}/${changed})
    run(${build})
    set(got "")
    foreach(m main shapes)
      if(${bin}/${m}.zo IS_NEWER_THAN ${src}/${changed})
        list(APPEND got ${m})
      endif()
    endforeach()
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "after ${changed} changed, compiled again: '${got}', expected '${want}'")
    endif()
  endfunction()
  rebuilt_after(shapes.h "main;shapes")
  rebuilt_after(shapes.zc "shapes")

  # A header the build does not know yet: the dependency file names it once
  # the source includes it.
  file(WRITE ${src}/extra.h "#define EXTRA 1\n")
  file(APPEND ${src}/main.zc "#include \"extra.h\"\n")
  run(${build})
  rebuilt_after(extra.h "main")

  # A compile error: the message is shown, the build fails, no module is left.
  file(APPEND ${src}/shapes.zc "long broken = ;\n")
  execute_process(COMMAND ${build} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "shapes.zc\\(13\\): ")
    message(FATAL_ERROR "a broken source built (${rc}):\n${out}${err}")
  endif()
  if(EXISTS ${bin}/shapes.zo)
    message(FATAL_ERROR "a failed compile left shapes.zo")
  endif()
else()
  message(FATAL_ERROR "STEP is prefix, hello, cmake or make")
endif()
